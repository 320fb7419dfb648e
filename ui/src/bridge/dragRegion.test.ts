// The drag attribute the interface writes is the one the shell's page script
// reads: the script is run as the shell injects it, and every spelling of a
// drag attribute in the interface's sources must be that one.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import source from '../../../host/src/shell/page/plugins.js?raw';
import { DRAG_REGION, DRAG_REGION_ATTRIBUTE } from './drag_region';

const invoke = vi.fn(() => Promise.resolve(null));
let saved: unknown;

beforeAll(() => {
  saved = (window as any).__QUORVANE__;
  (window as any).__QUORVANE__ = { invoke };
  new Function(source)();
});
afterAll(() => {
  (window as any).__QUORVANE__ = saved;
});

function press(el: Element) {
  invoke.mockClear();
  el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
  return invoke.mock.calls.filter((c) => (c as unknown[])[0] === 'plugin:window|start_dragging').length;
}

describe('window drag regions', () => {
  it('an element given DRAG_REGION starts a window drag; one without it does not', () => {
    const bar = document.createElement('header');
    for (const [k, v] of Object.entries(DRAG_REGION)) bar.setAttribute(k, v);
    const button = document.createElement('button');
    bar.appendChild(button);
    document.body.appendChild(bar);
    expect(press(bar)).toBe(1);
    expect(press(button)).toBe(0);
    bar.remove();
  });

  it('no source of the interface spells a drag attribute another way', () => {
    const files = import.meta.glob(['../**/*.{ts,tsx}', '!../**/*.test.{ts,tsx}'], { query: '?raw', import: 'default', eager: true }) as Record<string, string>;
    expect(Object.keys(files).length).toBeGreaterThan(20);
    const others = Object.entries(files).flatMap(([path, text]) =>
      [...text.matchAll(/data-[\w-]*drag[\w-]*/g)].map((m) => m[0]).filter((name) => name !== DRAG_REGION_ATTRIBUTE).map((name) => `${path}: ${name}`),
    );
    expect(others).toEqual([]);
  });
});
