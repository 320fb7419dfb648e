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
const key = (input: HTMLInputElement, k: string) => {
  const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true });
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
});
