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
