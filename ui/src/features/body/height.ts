// The height a body frame takes, from successive measurements of one
// document. Content whose height follows the frame's (a block sized in
// viewport units, a percentage of the frame, `calc()` or `min-height` over
// them) grows again each time the frame does, by steps of any shape: equal,
// growing, shrinking. The frame learns which content does so from the
// content itself: right after it takes a height, it reads the content again
// (`answered`), before anything else can change. Content that stood still
// is whole at that height, and its next change is its own (the frame
// narrowed and the text wraps anew, a style arrived), followed whatever the
// window did. Content that moved with the frame is answering it: its next
// growth is an echo (unless a picture or font arrived since). Three echoes
// in a row, each no larger than the step before, are followed, and then the
// frame stops; a height that swings between values stops shrinking, so it
// settles on the larger. Where no answer was read, every change is taken as
// one that may follow the frame.
//
// A step measured after a picture or a font arrived is the content's own
// growth, however equal to the last one (pictures of one size arriving one
// after another), and is always followed. When the frame has stopped with
// content below it, `cutOff` says so, and the frame lets its document
// scroll inside, so that nothing of the message is out of reach.
export class HeightTracker {
  cutOff = false;
  private applied = 0;
  private lastChange: number | null = null;
  private repeats = 0;
  private oscillating = false;
  private history: number[] = [];
  private arrived = 0;
  // Whether the content stood still at the height last applied.
  private still = false;

  // The height to apply for measured height h, or null to leave it.
  // `arrived` counts the document's pictures and fonts that had arrived
  // when h was measured (see `arrived_resources`).
  measure(h: number, arrived = this.arrived): number | null {
    const fresh = arrived !== this.arrived;
    this.arrived = arrived;
    const d = h - this.applied;
    if (d === 0) return null;
    // Content that was whole at the frame's height changed by itself: a new
    // layout, whose heights say nothing of the frame's.
    const own = this.still;
    if (own) {
      this.oscillating = false;
      this.history = [];
    }
    if (this.oscillating && d < 0) return null;
    if (!this.oscillating && this.history.includes(h)) {
      this.oscillating = true;
      if (d < 0) return null;
    }
    // An echo: a growth right after a growth applied, which the content
    // moved with, nothing new arrived. One larger than the step before it
    // outgrows the frame, each step more than the last (a block of 150vh),
    // and would run on to the engine's limit: the frame stops at once.
    if (d > 0 && !fresh && !own && this.lastChange !== null && this.lastChange > 0) {
      this.repeats++;
      if (this.repeats > 3 || d > this.lastChange) {
        this.cutOff = true;
        return null;
      }
    } else {
      this.repeats = 0;
    }
    this.lastChange = d;
    this.history.push(this.applied);
    if (this.history.length > 4) this.history.shift();
    this.applied = h;
    this.still = false;
    return h;
  }

  // The content's height read again right after the frame took the height
  // `measure` gave: equal to it, the content stood still.
  answered(h: number): void {
    this.still = h === this.applied;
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
