import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { SearchBox } from './SearchBox';

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function box(query = '') {
  const onQuery = vi.fn();
  const view = render(<SearchBox query={query} onQuery={onQuery} />);
  return { onQuery, input: screen.getByPlaceholderText('Search Names, Topics, and More') as HTMLInputElement, view };
}

it('typing searches once, 350 ms after the last key, with the text as typed', () => {
  const { onQuery, input } = box();
  fireEvent.change(input, { target: { value: 'a' } });
  act(() => vi.advanceTimersByTime(200));
  fireEvent.change(input, { target: { value: 'ann ' } });
  act(() => vi.advanceTimersByTime(349));
  expect(onQuery).not.toHaveBeenCalled();
  act(() => vi.advanceTimersByTime(1));
  expect(onQuery.mock.calls).toEqual([['ann ']]);
});

it('Enter searches at once; Escape clears at once and no late search follows', () => {
  const { onQuery, input } = box();
  fireEvent.change(input, { target: { value: 'bob' } });
  fireEvent.keyDown(input, { key: 'Enter' });
  expect(onQuery.mock.calls).toEqual([['bob']]);
  fireEvent.change(input, { target: { value: 'bobby' } });
  fireEvent.keyDown(input, { key: 'Escape' });
  act(() => vi.advanceTimersByTime(1000));
  expect(onQuery.mock.calls).toEqual([['bob'], ['']]);
  expect(input.value).toBe('');
});

it('takes the window search text when it changes (a sidebar view switch clears it)', () => {
  const { input, view } = box('old');
  expect(input.value).toBe('old');
  view.rerender(<SearchBox query="" onQuery={() => {}} />);
  expect(input.value).toBe('');
});
