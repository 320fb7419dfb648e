// The height a body frame takes, from successive measurements of one
// document. A run of equal growth steps (content sized to the frame's own
// viewport, which grows again each time the frame does) is followed three
// times and then stops; a height that swings between values stops
// shrinking, so it settles on the larger.
//
// Only the frame's own echo may be cut short. A step measured after a
// picture or a font arrived is the content's own growth, however equal to
// the last one (pictures of one size arriving one after another), and is
// always followed. When the frame has stopped with content below it,
// `cutOff` says so, and the frame lets its document scroll inside, so that
// nothing of the message is out of reach.
export class HeightTracker {
  cutOff = false;
  private applied = 0;
  private lastChange: number | null = null;
  private repeats = 0;
  private oscillating = false;
  private history: number[] = [];
  private arrived = 0;

  // The height to apply for measured height h, or null to leave it.
  // `arrived` counts the document's pictures and fonts that had arrived
  // when h was measured (see `arrived_resources`).
  measure(h: number, arrived = this.arrived): number | null {
    const fresh = arrived !== this.arrived;
    this.arrived = arrived;
    const d = h - this.applied;
    if (d === 0) return null;
    if (this.oscillating && d < 0) return null;
    if (!this.oscillating && this.history.includes(h)) {
      this.oscillating = true;
      if (d < 0) return null;
    }
    if (d > 0 && d === this.lastChange && !fresh) {
      this.repeats++;
      if (this.repeats >= 3) {
        this.cutOff = true;
        return null;
      }
    } else if (d !== this.lastChange || fresh) {
      this.repeats = 0;
    }
    this.lastChange = d;
    this.history.push(this.applied);
    if (this.history.length > 4) this.history.shift();
    this.applied = h;
    return h;
  }
}

// How many of the document's pictures have their size known (loaded, or
// failed and drawn as broken) and how many of its fonts finished loading:
// what can grow a message without the frame having grown.
export function arrived_resources(doc: Document): number {
  let n = 0;
  for (const img of Array.from(doc.images)) if (img.complete || img.naturalWidth > 0) n++;
  const fonts = (doc as { fonts?: Iterable<{ status: string }> }).fonts;
  if (fonts) for (const face of fonts) if (face.status === 'loaded' || face.status === 'error') n++;
  return n;
}

// The content's height in whole pixels.
export function content_height(body: HTMLElement): number {
  return Math.ceil(Math.max(body.scrollHeight, body.getBoundingClientRect().height));
}
