import { describe, expect, it } from 'vitest';
import { arrived_resources, HeightTracker } from './height';

// Each step: the measured content height, and how many of the document's
// pictures and fonts had arrived when it was measured.
type Step = readonly [number, number];

describe('automatic height', () => {
  it.each<[string, Step[], (number | null)[], boolean]>([
    ['ordinary growth and shrinking', [[480, 0], [480, 0], [900, 0], [1300, 0], [1250, 0]], [480, null, 900, 1300, 1250], false],
    // The same 100 px step each time the frame grew, nothing new arrived.
    ['content that grows with the frame is followed three times, then stops',
      [[300, 0], [400, 0], [500, 0], [600, 0], [700, 0], [700, 0]], [300, 400, 500, 600, null, null], true],
    ['the loop still stops when a picture arrived before it',
      [[184, 0], [334, 1], [434, 1], [534, 1], [634, 1], [734, 1]], [184, 334, 434, 534, 634, null], true],
    ['a height that swings between two values settles on the larger',
      [[300, 0], [250, 0], [300, 0], [250, 0], [300, 0], [250, 0]], [300, 250, 300, null, null, null], false],
    ['pictures of equal height arriving one after another',
      [[184, 0], [334, 1], [484, 2], [634, 3], [784, 4], [834, 4]], [184, 334, 484, 634, 784, 834], false],
    ['web fonts arriving one face at a time',
      [[400, 0], [420, 1], [440, 2], [460, 3], [480, 4]], [400, 420, 440, 460, 480], false],
    ['a picture arriving after the loop stopped is followed, and so is its echo, three times again',
      [[300, 0], [400, 0], [500, 0], [600, 0], [700, 0], [800, 1], [900, 1], [1000, 1], [1100, 1], [1200, 1]],
      [300, 400, 500, 600, null, 800, 900, 1000, 1100, null], true],
  ])('%s', (_name, steps, want, cutOff) => {
    const t = new HeightTracker();
    expect(steps.map(([h, arrived]) => t.measure(h, arrived))).toEqual(want);
    expect(t.cutOff).toBe(cutOff);
  });

  // The frame and its content in a loop, as the resize observer drives
  // them: `content` gives the content's height for a frame of the given
  // height; the frame starts 200 px high and reads the content again as it
  // takes each height.
  function settle(content: (frame: number) => number) {
    const t = new HeightTracker();
    const applied: number[] = [];
    let frame = 200;
    for (let i = 0; i < 60; i++) {
      const h = t.measure(Math.ceil(content(frame)), 0);
      if (h === null) break;
      applied.push(h);
      frame = h;
      t.answered(Math.ceil(content(frame)));
    }
    return { applied, frame, cutOff: t.cutOff, below: Math.ceil(content(frame)) - frame };
  }

  // Content that follows the frame stops it after three echoes whatever the
  // step's shape, and the rest scrolls inside; content that does not settles.
  it.each<[string, (f: number) => number, number[], boolean]>([
    ['a block of 150vh above a closing line', (f) => 1.5 * f + 92, [392, 680], true],
    ['an absolutely placed block of 250% of the frame', (f) => 2.5 * f + 40, [540], true],
    ['a block of 10000vh', (f) => 100 * f, [20000], true],
    ['calc(100vh + 40px): equal steps', (f) => f + 40 + 300, [540, 880, 1220, 1560], true],
    ['min-height: 100vh on the body, padding outside it', (f) => Math.max(f, 600) + 40, [640, 680, 720, 760], true],
    ['a block of 50vh above 600 px of text', (f) => 0.5 * f + 600, [700, 950, 1075, 1138], true],
    ['text only: one height whatever the frame', () => 900, [900], false],
    ['min-height: 100vh over taller content', (f) => Math.max(f, 1400), [1400], false],
  ])('%s', (_name, content, applied, cutOff) => {
    const r = settle(content);
    expect(r.applied).toEqual(applied);
    expect(r.cutOff).toBe(cutOff);
    // Every line stays within reach: below the frame only when it scrolls.
    expect(r.below > 0).toBe(cutOff);
  });

  it('a change after the content stood still at the frame\'s height is its own', () => {
    const t = new HeightTracker();
    // A frame made narrower step by step: the text wraps longer each time,
    // and stands still at each height the frame takes.
    const got = [800, 900, 1000, 1100, 1200, 1300, 800].map((h) => {
      const r = t.measure(h, 0);
      t.answered(h);
      return r;
    });
    expect(got).toEqual([800, 900, 1000, 1100, 1200, 1300, 800]);
    expect(t.cutOff).toBe(false);
  });

  it('a change while the content moves with the frame counts as its echo', () => {
    const t = new HeightTracker();
    // Each height taken, the content grew past it: the frame narrowing
    // meanwhile does not start the count again.
    const got = [300, 400, 500, 600, 700, 800].map((h) => {
      const r = t.measure(h, 0);
      t.answered(h + 100);
      return r;
    });
    expect(got).toEqual([300, 400, 500, 600, null, null]);
    expect(t.cutOff).toBe(true);
  });

  it('counts the pictures whose size is known and the fonts that finished', () => {
    const doc = document.implementation.createHTMLDocument('');
    doc.body.innerHTML = '<img id="a"><img id="b"><img id="c">';
    const [a, b, c] = Array.from(doc.images);
    Object.defineProperty(a, 'complete', { value: true });
    Object.defineProperty(b, 'complete', { value: false });
    Object.defineProperty(b, 'naturalWidth', { value: 20 });
    Object.defineProperty(c, 'complete', { value: false });
    Object.defineProperty(doc, 'fonts', { value: [{ status: 'loaded' }, { status: 'loading' }, { status: 'error' }] });
    expect(arrived_resources(doc)).toBe(4);
  });
});
