import { act, render } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { use_effective_theme, use_window_theme } from './theme';
import type { ThemeChoice } from './settings';

// A system appearance that a test can switch.
function fake_system(dark: boolean) {
  const listeners = new Set<() => void>();
  const mq = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  window.matchMedia = vi.fn().mockReturnValue(mq);
  return {
    set(next: boolean) {
      dark = next;
      act(() => listeners.forEach((fn) => fn()));
    },
    listeners,
  };
}

afterEach(() => document.documentElement.removeAttribute('data-theme'));

function Probe({ choice }: { choice: ThemeChoice }) {
  return <span data-testid="t">{use_effective_theme(choice)}</span>;
}

it('with "system" the theme follows the system without any event between windows', () => {
  const sys = fake_system(false);
  const { getByTestId, rerender, unmount } = render(<Probe choice="system" />);
  expect(getByTestId('t').textContent).toBe('light');
  sys.set(true);
  expect(getByTestId('t').textContent).toBe('dark');
  rerender(<Probe choice="light" />);
  expect(getByTestId('t').textContent).toBe('light');
  sys.set(false);
  sys.set(true);
  expect(getByTestId('t').textContent).toBe('light');
  unmount();
  expect(sys.listeners.size).toBe(0);
});

it('a root keeps the document attribute in step', () => {
  const sys = fake_system(true);
  function Root({ choice }: { choice: ThemeChoice }) {
    use_window_theme(choice);
    return null;
  }
  const { rerender } = render(<Root choice="system" />);
  expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  sys.set(false);
  expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  rerender(<Root choice="dark" />);
  expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
});
