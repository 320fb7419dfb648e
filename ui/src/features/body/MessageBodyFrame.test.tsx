import { render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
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
