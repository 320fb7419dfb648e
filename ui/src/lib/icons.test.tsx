import { render } from '@testing-library/react';
import { expect, it } from 'vitest';
import { Icon, ICONS, PinIcon } from './icons';

it('has the 48 drawings, each a 24-unit line drawing hidden from assistive technology', () => {
  expect(Object.keys(ICONS).length).toBe(48);
  for (const Draw of Object.values(ICONS)) {
    const { container, unmount } = render(<Draw />);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(svg.getAttribute('aria-hidden')).toBe('true');
    expect(svg.getAttribute('width')).toBe('18');
    expect(svg.childElementCount).toBeGreaterThan(0);
    unmount();
  }
});

it('given attributes override the defaults; filled drawings fill', () => {
  const { container } = render(
    <>
      <Icon size={12} strokeWidth={2} className="x" />
      <PinIcon filled />
    </>,
  );
  const [a, b] = container.querySelectorAll('svg');
  expect(a.getAttribute('width')).toBe('12');
  expect(a.getAttribute('stroke-width')).toBe('2');
  expect(b.getAttribute('fill')).toBe('currentColor');
});
