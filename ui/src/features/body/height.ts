// The height a body frame takes, from successive measurements of one
// document. Content whose height follows the frame's (a block sized in
// viewport units, a percentage of the frame, `calc()` or `min-height` over
// them) grows again each time the frame does, by steps of any shape: equal,
// growing, shrinking. Such an echo is a growth measured when nothing but the
// frame's own height changed since the last growth applied: no picture or
// font arrived and the window's width is the same. Three echoes in a row,
// each no larger than the step before, are followed, and then the frame
// stops; a height that swings between values stops shrinking, so it settles
// on the larger.
//
// A step measured after a picture or a font arrived is the content's own
// growth, however equal to the last one (pictures of one size arriving one
// after another), and is always followed; so is one after the window's
// width changed (the text wraps anew), which counts neither way. When the
// frame has stopped with content below it, `cutOff` says so, and the frame
// lets its document scroll inside, so that nothing of the message is out of
// reach.
export class HeightTracker {
  cutOff = false;
  private applied = 0;
  private lastChange: number | null = null;
  private repeats = 0;
  private oscillating = false;
  private history: number[] = [];
  private arrived = 0;
  private width: number | null = null;

  // The height to apply for measured height h, or null to leave it.
  // `arrived` counts the document's pictures and fonts that had arrived
  // when h was measured (see `arrived_resources`), `width` is the window's
  // width then.
  measure(h: number, arrived = this.arrived, width = this.width): number | null {
    const fresh = arrived !== this.arrived;
    const resized = !fresh && width !== this.width;
    this.arrived = arrived;
    this.width = width;
    const d = h - this.applied;
    if (d === 0) return null;
    if (this.oscillating && d < 0) return null;
    if (!this.oscillating && this.history.includes(h)) {
      this.oscillating = true;
      if (d < 0) return null;
    }
    // An echo: a growth right after a growth applied, with nothing new. One
    // larger than the step before it outgrows the frame, each step more
    // than the last (a block of 150vh), and would run on to the engine's
    // limit: the frame stops at once.
    // A step after the window's width changed is followed and leaves the
    // count as it was: the text wrapped anew.
    if (d > 0 && !fresh && !resized && this.lastChange !== null && this.lastChange > 0) {
      this.repeats++;
      if (this.repeats > 3 || d > this.lastChange) {
        this.cutOff = true;
        return null;
      }
    } else if (!resized) {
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
