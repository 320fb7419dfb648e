import { act, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AddressField, LOOKUP_DELAY_MS } from './AddressField';
import type { Suggestion } from './token';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  vi.useRealTimers();
});

function mount(suggest: (t: string) => Promise<Suggestion[]>, start = '') {
  let value = start;
  function Host() {
    const [v, setV] = useState(start);
    value = v;
    return <AddressField value={v} onChange={setV} suggest={suggest} label="To" />;
  }
  const el = document.createElement('div');
  document.body.append(el);
  act(() => {
    root = createRoot(el);
    root.render(<Host />);
  });
  const input = el.querySelector('input')!;
  return { el, input, value: () => value };
}

function type(input: HTMLInputElement, text: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    set.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const key = (input: HTMLInputElement, k: string, mods: KeyboardEventInit = {}) => {
  const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...mods });
  act(() => void input.dispatchEvent(e));
  return e;
};
const settle = () => act(async () => {
  vi.advanceTimersByTime(LOOKUP_DELAY_MS);
  await Promise.resolve();
  await Promise.resolve();
});

describe('AddressField', () => {
  const people = [
    { name: 'Ann Lee', email: 'ann@y.test' },
    { name: 'Bo Li', email: 'bo@y.test' },
    { name: null, email: 'anna@y.test' },
  ];

  it('looks up only the partial name, after the pause, without the finished address', async () => {
    const suggest = vi.fn(async () => people);
    const f = mount(suggest);
    type(f.input, 'Bo Li <bo@y.test>, a');
    type(f.input, 'Bo Li <bo@y.test>, an');
    expect(suggest).not.toHaveBeenCalled();
    await settle();
    expect(suggest).toHaveBeenCalledTimes(1);
    expect(suggest).toHaveBeenCalledWith('an');
    const options = [...f.el.querySelectorAll('[role="option"]')].map((o) => o.textContent);
    expect(options).toEqual(['Ann Lee ann@y.test', 'anna@y.test']);
    expect(f.el.querySelector('[role="listbox"]')!.getAttribute('aria-label')).toBe('To suggestions');
  });

  // However many recipients are listed under the field, the list hangs from
  // the line being typed: it shares its box with the input, and the
  // recipients come after them both. A suggestion's name keeps its
  // direction controls to itself.
  it('opens next to the text being typed, above the recipients listed', async () => {
    const width = vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockImplementation(function (this: HTMLElement) {
      return this instanceof HTMLInputElement ? this.value.length * 8 : 0;
    });
    const many = Array.from({ length: 30 }, (_, i) => `P${i} <p${i}@y.test>`).join(', ');
    const f = mount(async () => [{ name: '\u202etroppuS knaB', email: 'bo@y.test' }], many);
    type(f.input, many + ', bo');
    await settle();
    const list = f.el.querySelector('[role="listbox"]')!;
    expect(f.el.querySelectorAll('[aria-label="To recipients"] .address-entry')).toHaveLength(31);
    expect(list.parentElement).toBe(f.input.parentElement);
    expect(list.parentElement!.contains(f.el.querySelector('[aria-label="To recipients"]'))).toBe(false);
    expect(list.querySelector('.address-name')!.textContent).toBe('\u2068\u202etroppuS knaB\u2069');
    width.mockRestore();
  });

  it('arrow keys wrap, Enter takes the selected one and readies the field', async () => {
    const f = mount(async () => people);
    type(f.input, 'Bo Li <bo@y.test>,  an');
    await settle();
    key(f.input, 'ArrowUp');
    expect(f.el.querySelector('[aria-selected="true"]')!.textContent).toBe('anna@y.test');
    key(f.input, 'ArrowDown');
    const e = key(f.input, 'Enter');
    expect(e.defaultPrevented).toBe(true);
    expect(f.value()).toBe('Bo Li <bo@y.test>, Ann Lee <ann@y.test>, ');
    expect(f.el.querySelector('[role="listbox"]')).toBeNull();
  });

  it('asks nothing for a finished entry or a trailing separator', async () => {
    const suggest = vi.fn(async () => people);
    const f = mount(suggest);
    type(f.input, 'Ann <ann@y.test>');
    await settle();
    type(f.input, 'ann@y.test,   ');
    await settle();
    expect(suggest).not.toHaveBeenCalled();
  });

  it('drops the answer of an older lookup', async () => {
    const pending: ((s: Suggestion[]) => void)[] = [];
    const f = mount(() => new Promise((r) => pending.push(r)));
    type(f.input, 'a');
    await settle();
    type(f.input, 'bo');
    await settle();
    await act(async () => pending[1]([people[1]]));
    await act(async () => pending[0]([people[0]]));
    expect([...f.el.querySelectorAll('[role="option"]')].map((o) => o.textContent)).toEqual(['Bo Li bo@y.test']);
  });

  it('Escape closes an open list and goes no further; with the list closed it is left alone', async () => {
    const f = mount(async () => people);
    const outside = vi.fn();
    window.addEventListener('keydown', outside);
    type(f.input, 'an');
    await settle();
    const e = key(f.input, 'Escape');
    expect(f.el.querySelector('[role="listbox"]')).toBeNull();
    expect(outside).not.toHaveBeenCalled();
    const again = key(f.input, 'Escape');
    expect(again.defaultPrevented).toBe(false);
    expect(outside).toHaveBeenCalledTimes(1);
    window.removeEventListener('keydown', outside);
    expect(e.defaultPrevented).toBe(true);
  });

  it('a mouse press on an entry takes it without leaving the field', async () => {
    const f = mount(async () => people);
    type(f.input, 'bo');
    await settle();
    const opt = f.el.querySelectorAll('[role="option"]')[1];
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    act(() => void opt.dispatchEvent(press));
    expect(press.defaultPrevented).toBe(true);
    expect(f.value()).toBe('Bo Li <bo@y.test>, ');
  });

  // A key pressed within the pause after the last keystroke: the lookup that
  // was pending must neither reopen the list nor work on the text it was
  // started with, or a second Enter or Tab takes the same person again.
  const within = () => act(async () => {
    vi.advanceTimersByTime(LOOKUP_DELAY_MS - 20);
    await Promise.resolve();
  });
  // (Typed back to the text the list was looked up for, so it may be taken.)
  it.each([
    ['taking a suggestion while a lookup is pending', ['ann', 'an'], ['Enter', 'Tab'], 'Ann Lee <ann@y.test>, '],
    ['Escape while a lookup is pending', ['ann'], ['Escape', 'Tab'], 'ann'],
  ])('%s', async (_n, typed, keys, value) => {
    const suggest = vi.fn(async () => people);
    const f = mount(suggest);
    type(f.input, 'an');
    await settle();
    expect(f.el.querySelector('[role="listbox"]')).not.toBeNull();
    for (const t of typed) type(f.input, t);
    await within();
    key(f.input, keys[0]);
    await settle();
    await settle();
    expect(f.el.querySelector('[role="listbox"]')).toBeNull();
    const last = key(f.input, keys[1]);
    expect(last.defaultPrevented).toBe(false);
    expect(f.value()).toBe(value);
    expect(suggest).toHaveBeenCalledTimes(1);
  });

  it('a lookup looks up the value as it is when it runs', async () => {
    const suggest = vi.fn(async () => people);
    function Outer() {
      const [v, setV] = useState('');
      return (
        <>
          <AddressField value={v} onChange={setV} suggest={suggest} label="To" />
          <button type="button" onClick={() => setV('Bo Li <bo@y.test>, b')} />
        </>
      );
    }
    const el = document.createElement('div');
    document.body.append(el);
    act(() => {
      root = createRoot(el);
      root.render(<Outer />);
    });
    type(el.querySelector('input')!, 'an');
    // The value changes from outside the field before the pause ends.
    act(() => el.querySelector('button')!.click());
    await settle();
    expect(suggest).toHaveBeenCalledWith('b');
    expect([...el.querySelectorAll('[role="option"]')].map((o) => o.textContent)).toEqual(['Ann Lee ann@y.test', 'anna@y.test']);
  });

  it('typing after taking a suggestion looks up only the new entry', async () => {
    const suggest = vi.fn(async () => people);
    const f = mount(suggest);
    type(f.input, 'an');
    await settle();
    key(f.input, 'Enter');
    type(f.input, 'Ann Lee <ann@y.test>, b');
    await settle();
    expect(suggest).toHaveBeenLastCalledWith('b');
    key(f.input, 'Enter');
    expect(f.value()).toBe('Ann Lee <ann@y.test>, Bo Li <bo@y.test>, ');
  });

  // Enter or Tab takes a suggestion only from a list looked up for the text
  // now in the field, and never with a modifier held (Ctrl+Enter sends,
  // Shift+Tab moves the focus back): the typed text stays, and the key goes
  // on to the window.
  it.each<[string, string[], string, KeyboardEventInit, string]>([
    ['Enter on the list for the text takes the suggestion', ['ann'], 'Enter', {}, 'Annabel <annabel@z.test>, '],
    ['Ctrl+Enter', ['ann'], 'Enter', { ctrlKey: true }, 'ann'],
    ['Meta+Enter', ['ann'], 'Enter', { metaKey: true }, 'ann'],
    ['Shift+Enter', ['ann'], 'Enter', { shiftKey: true }, 'ann'],
    ['Alt+Enter', ['ann'], 'Enter', { altKey: true }, 'ann'],
    ['Tab on the list for the text takes the suggestion', ['ann'], 'Tab', {}, 'Annabel <annabel@z.test>, '],
    ['Shift+Tab', ['ann'], 'Tab', { shiftKey: true }, 'ann'],
    ['Ctrl+Tab', ['ann'], 'Tab', { ctrlKey: true }, 'ann'],
    ['Alt+Tab', ['ann'], 'Tab', { altKey: true }, 'ann'],
    ['Tab just after the text grew, the shorter text\'s list still open', ['ann', 'ann@y.test'], 'Tab', {}, 'ann@y.test'],
    ['Enter just after the text grew', ['ann', 'ann@y.test'], 'Enter', {}, 'ann@y.test'],
    ['Ctrl+Enter just after the text grew', ['ann', 'ann@y.test'], 'Enter', { ctrlKey: true }, 'ann@y.test'],
  ])('%s', async (_n, typed, k, mods, value) => {
    const found = [{ name: 'Annabel', email: 'annabel@z.test' }];
    const f = mount(async (t) => found.filter((s) => s.email.startsWith(t)));
    for (const [i, t] of typed.entries()) {
      type(f.input, t);
      if (i === 0) await settle();
    }
    expect(f.el.querySelector('[role="listbox"]')).not.toBeNull();
    const e = key(f.input, k, mods);
    const took = value !== typed.at(-1);
    expect([f.value(), e.defaultPrevented]).toEqual([value, took]);
    expect(f.el.querySelector('[role="listbox"]')).toBeNull();
    await settle();
    expect(f.el.querySelector('[role="listbox"]')).toBeNull();
  });

  // Leaving the field ends its list: a lookup still waiting for its pause,
  // or for its answer, never opens the list over the form afterwards.
  it.each<[string, 'pause' | 'answer' | 'shown']>([
    ['while the lookup waits for its pause', 'pause'],
    ['while the answer is on its way', 'answer'],
    ['with the list open', 'shown'],
  ])('leaving the field %s', async (_n, when) => {
    const pending: ((s: Suggestion[]) => void)[] = [];
    const suggest = vi.fn(() => new Promise<Suggestion[]>((r) => pending.push(r)));
    const f = mount(suggest);
    act(() => f.input.focus());
    type(f.input, 'an');
    if (when !== 'pause') await settle();
    if (when === 'shown') await act(async () => pending[0](people));
    act(() => f.input.blur());
    await settle();
    await act(async () => pending.forEach((r) => r(people)));
    expect(f.el.querySelector('[role="listbox"]')).toBeNull();
    expect(f.value()).toBe('an');
  });
});
