import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MessageBodyFrame } from './MessageBodyFrame';

const font = { family: 'system', size: 15 };
const colors = ['#c84fe0', '#3fb6ec', '#4fc56a'] as const;

function frame(container: HTMLElement) {
  return container.querySelector('iframe')!;
}

describe('MessageBodyFrame', () => {
  it('is a sandboxed frame without scripts or referrer, hidden at 200 px until measured', () => {
    const { container } = render(
      <MessageBodyFrame message={{ html: '<p onclick="x()">Hi</p><script>x()</script>' }} dark={false} font={font} quoteColors={colors} onOpenLink={() => {}} />,
    );
    const f = frame(container);
    expect(f.getAttribute('sandbox')).toBe('allow-same-origin allow-popups');
    expect(f.getAttribute('referrerpolicy')).toBe('no-referrer');
    expect(f.getAttribute('title')).toBe('Message body');
    expect(f.className).toBe('mail-frame html');
    expect(f.style.height).toBe('200px');
    expect(f.style.visibility).toBe('hidden');
    const doc = f.getAttribute('srcdoc')!;
    expect(doc).toMatch(/^<!doctype html><html data-doc="[0-9a-z]+"><head><meta charset="utf-8"><base href="about:srcdoc" target="_blank"><style>/);
    expect(doc).toContain('<p>Hi</p>');
    expect(doc).not.toContain('script');
    expect(doc).not.toContain('onclick');
  });

  it('a new document only when the content or the style changes', () => {
    const onOpen = vi.fn();
    const message = { html: '<p style="color:#333">Hi</p>' };
    const { container, rerender } = render(<MessageBodyFrame message={message} dark={false} font={font} quoteColors={colors} onOpenLink={onOpen} />);
    const first = frame(container).getAttribute('srcdoc');
    rerender(<MessageBodyFrame message={{ ...message }} dark={false} font={{ ...font }} quoteColors={[...colors]} onOpenLink={() => {}} />);
    expect(frame(container).getAttribute('srcdoc')).toBe(first);
    // The dark palette: this message qualifies, so it is shown dark, with a new token.
    rerender(<MessageBodyFrame message={message} dark={true} font={font} quoteColors={colors} onOpenLink={onOpen} />);
    const dark = frame(container).getAttribute('srcdoc')!;
    expect(dark).not.toBe(first);
    expect(dark).toContain(':root,:root *{color-scheme:dark !important}');
    expect(frame(container).className).toBe('mail-frame');
  });

  it('plain text in a preformatted block with quote classes', () => {
    const { container } = render(
      <MessageBodyFrame message={{ html: null, text: 'Hi <you>\n> quoted' }} dark={true} font={font} quoteColors={colors} onOpenLink={() => {}} />,
    );
    expect(frame(container).getAttribute('srcdoc')).toContain('<pre dir="ltr">Hi &lt;you&gt;\n<span class="q1">&gt; quoted</span></pre>');
    expect(frame(container).className).toBe('mail-frame');
  });
});

// The frame over a model of its document, driven as the engine drives it:
// each rendering frame the frame's width is what `widths` gives for that
// frame (the list's separator dragged; the window keeps its width), and the
// resize observer reports the body whenever its size changed. `content`
// gives the document's height for the frame's height and width.
function drive(content: (height: number, width: number) => number, widths: (i: number, height: number) => number) {
  let report: (() => void) | null = null;
  vi.stubGlobal('ResizeObserver', class {
    constructor(cb: () => void) {
      report = cb;
    }
    observe() {}
    disconnect() {}
  });
  const { container } = render(
    <MessageBodyFrame message={{ html: '<p>Text</p>' }} dark={false} font={font} quoteColors={colors} onOpenLink={() => {}} />,
  );
  const f = frame(container);
  const doc = f.contentDocument!;
  doc.documentElement.setAttribute('data-doc', /data-doc="([^"]+)"/.exec(f.getAttribute('srcdoc')!)![1]);
  Object.defineProperty(doc, 'readyState', { get: () => 'complete' });
  let width = widths(0, 200);
  const height = () => parseFloat(f.style.height);
  Object.defineProperty(doc.body, 'scrollHeight', { get: () => Math.ceil(content(height(), width)) });
  act(() => {
    f.dispatchEvent(new Event('load'));
  });
  const heights = [height()];
  // The observer reports the body's size once when it starts observing.
  let seen = [-1, -1];
  for (let i = 1; i < 200; i++) {
    width = widths(i, height());
    const now = [doc.body.scrollHeight, width];
    if (now[0] === seen[0] && now[1] === seen[1]) continue;
    act(() => report?.());
    if (heights.at(-1) !== height()) heights.push(height());
    seen = [doc.body.scrollHeight, width];
  }
  return {
    frame: height(),
    content: doc.body.scrollHeight,
    heights,
    scrolls: doc.documentElement.style.getPropertyValue('overflow-y') === 'auto',
  };
}

// 40 paragraphs of text: 5,148 px in a frame 900 px wide, longer as it
// narrows, whatever the frame's height.
const text = (_h: number, w: number) => Math.ceil((5148 * 900) / w);
// The separator dragged 300 px in steps of 10, one each rendering frame,
// then held.
const narrowing = (i: number) => 900 - 10 * Math.min(i, 30);
const steady = () => 900;

describe('the frame\'s height as its width changes', () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each<[string, (h: number, w: number) => number, (i: number, h: number) => number, 'whole' | 'stops']>([
    ['40 paragraphs, the frame as it was', text, steady, 'whole'],
    ['40 paragraphs, the frame narrowed 300 px, the window as it was', text, narrowing, 'whole'],
    ['40 paragraphs, the frame narrowed and widened back', text, (i) => 900 - 10 * Math.min(i, 60 - Math.min(i, 60), 30), 'whole'],
    ['40 paragraphs, narrowed once by 300 px', text, (i) => (i < 5 ? 900 : 600), 'whole'],
    ['a block of 150vh above them, the frame narrowing', (h, w) => 1.5 * h + text(h, w), narrowing, 'stops'],
    ['a block of 250% of the frame, the frame narrowing', (h, w) => 2.5 * h + 40 + text(h, w) / 100, narrowing, 'stops'],
    ['calc(100vh + 40px) above them, the frame narrowing', (h, w) => h + 40 + text(h, w) / 100, narrowing, 'stops'],
    ['a block of 10000vh, the frame narrowing', (h) => 100 * h, narrowing, 'stops'],
    // The reader pane's scroll bar, which the frame's own growth brings,
    // narrows it once.
    ['a block of 150vh, the pane\'s scroll bar narrowing the frame', (h, w) => 1.5 * h + 92 + (900 - w) * 10, (_i, h) => (h > 600 ? 885 : 900), 'stops'],
  ])('%s', (_name, content, widths, want) => {
    const r = drive(content, widths);
    if (want === 'whole') {
      expect(r.frame).toBe(r.content);
      expect(r.scrolls).toBe(false);
    } else {
      // Stopped within a few steps, the rest within reach inside the frame.
      expect(r.heights.length).toBeLessThanOrEqual(5);
      expect(r.frame).toBeLessThan(r.content);
      expect(r.frame).toBeLessThanOrEqual(20000);
      expect(r.scrolls).toBe(true);
    }
  });
});
