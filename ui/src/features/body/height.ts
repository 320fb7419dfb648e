// The height a body frame takes, from successive measurements of one
// document. A run of equal growth steps (content sized to the frame's own
// viewport) is followed three times and then stops; a height that swings
// between values stops shrinking, so it settles on the larger.
export class HeightTracker {
  private applied = 0;
  private lastChange: number | null = null;
  private repeats = 0;
  private oscillating = false;
  private history: number[] = [];

  // The height to apply for measured height h, or null to leave it.
  measure(h: number): number | null {
    const d = h - this.applied;
    if (d === 0) return null;
    if (this.oscillating && d < 0) return null;
    if (!this.oscillating && this.history.includes(h)) {
      this.oscillating = true;
      if (d < 0) return null;
    }
    if (d > 0 && d === this.lastChange) {
      this.repeats++;
      if (this.repeats >= 3) return null;
    } else if (d !== this.lastChange) {
      this.repeats = 0;
    }
    this.lastChange = d;
    this.history.push(this.applied);
    if (this.history.length > 4) this.history.shift();
    this.applied = h;
    return h;
  }
}

// The content's height in whole pixels.
export function content_height(body: HTMLElement): number {
  return Math.ceil(Math.max(body.scrollHeight, body.getBoundingClientRect().height));
}
