import { act, createRef } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FONT_FAMILIES, FONT_SIZES } from '../../lib/settings';
import { FormatBar } from './FormatBar';
import { LINK_ERROR } from './format_commands';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

function mount(html: string, opts: { ask?: (m: string, v: string) => string | null; tell?: (m: string) => void } = {}) {
  const editor = document.createElement('div');
  editor.contentEditable = 'true';
  editor.innerHTML = html;
  document.body.append(editor);
  const ref = createRef<HTMLDivElement>() as { current: HTMLDivElement | null };
  ref.current = editor;
  const host = document.createElement('div');
  document.body.append(host);
  act(() => {
    root = createRoot(host);
    root.render(<FormatBar editor={ref} families={FONT_FAMILIES} sizes={FONT_SIZES} {...opts} />);
  });
  const calls: [string, string | undefined][] = [];
  document.execCommand = vi.fn((cmd: string, _ui?: boolean, value?: string) => {
    calls.push([cmd, value]);
    // What the engine does for size 7: wraps the selection in a font element.
    if (cmd === 'fontSize') editor.innerHTML = editor.innerHTML.replace('hello', '<font size="7">hello</font>');
    return true;
  }) as never;
  document.queryCommandState = vi.fn(() => false) as never;
  return { editor, host, calls };
}

const press = (el: Element) => {
  const e = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
  act(() => void el.dispatchEvent(e));
  return e;
};
const button = (host: Element, label: string) => host.querySelector(`button[aria-label="${label}"]`)!;

describe('FormatBar', () => {
  it('acts on the press and keeps the focus in the editor', () => {
    const { host, calls } = mount('hello');
    const e = press(button(host, 'Bold (Ctrl+B)'));
    expect(e.defaultPrevented).toBe(true);
    expect(calls).toEqual([
      ['styleWithCSS', 'true'],
      ['bold', undefined],
    ]);
  });

  it('a chosen size becomes spans with the pixel size, never font elements', () => {
    const { host, editor, calls } = mount('say hello');
    const select = host.querySelector<HTMLSelectElement>('select.format-size')!;
    act(() => {
      select.value = '18';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(calls).toEqual([
      ['styleWithCSS', 'false'],
      ['fontSize', '7'],
    ]);
    expect(editor.innerHTML).toBe('say <span style="font-size: 18px;">hello</span>');
  });

  it.each([
    ['https://x.test', [['styleWithCSS', 'true'], ['createLink', 'https://x.test']], null],
    ['ftp://x.test', [], LINK_ERROR],
    [null, [], null],
  ])('Add Link with %j', (answer, want, alert) => {
    const tell = vi.fn();
    const ask = vi.fn(() => answer as string | null);
    const { host, calls } = mount('hello', { ask, tell });
    press(button(host, 'Add Link'));
    expect(ask).toHaveBeenCalledWith('Link address', 'https://');
    expect(calls).toEqual(want);
    if (alert) expect(tell).toHaveBeenCalledWith(alert);
    else expect(tell).not.toHaveBeenCalled();
  });

  it('the colour palette runs foreColor and closes; Auto inherits', () => {
    const { host, calls } = mount('hello');
    press(button(host, 'Text Color'));
    expect([...host.querySelectorAll('.color-palette button')].map((b) => b.getAttribute('title'))).toEqual([
      'Red', 'Orange', 'Green', 'Teal', 'Blue', 'Purple', 'Pink', 'Gray', 'Automatic',
    ]);
    press(button(host, 'Teal'));
    expect(calls.at(-1)).toEqual(['foreColor', '#159a9c']);
    expect(host.querySelector('.color-palette')).toBeNull();
    press(button(host, 'Text Color'));
    press(button(host, 'Automatic'));
    expect(calls.at(-1)).toEqual(['foreColor', 'inherit']);
  });

  it('Clear Formatting removes formatting and links', () => {
    const { host, calls } = mount('hello');
    press(button(host, 'Clear Formatting'));
    expect(calls.map((c) => c[0]).filter((c) => c !== 'styleWithCSS')).toEqual(['removeFormat', 'unlink']);
  });
});

describe('FormatBar from the keyboard', () => {
  // Enter and Space on a button reached with Tab make a click with no press
  // before it; the engine has dropped the editor's selection by then.
  const keyed = (el: Element) => act(() => void el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, detail: 0 })));
  function select_hello(editor: HTMLElement) {
    editor.setAttribute('contenteditable', 'true'); // focusable, as in the engine
    const r = document.createRange();
    r.setStart(editor.firstChild!, 4);
    r.setEnd(editor.firstChild!, 9);
    editor.focus();
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(r);
    act(() => void document.dispatchEvent(new Event('selectionchange')));
  }

  it.each([
    ['Bold (Ctrl+B)', ['bold', undefined]],
    ['Strikethrough', ['strikeThrough', undefined]],
    ['Bulleted List', ['insertUnorderedList', undefined]],
    ['Align Left', ['justifyLeft', undefined]],
    ['Clear Formatting', ['unlink', undefined]],
  ])('%s acts on Enter or Space, on the selection the editor had', (label, last) => {
    const { host, editor, calls } = mount('say hello');
    select_hello(editor);
    const b = button(host, label);
    (b as HTMLElement).focus();
    document.getSelection()!.removeAllRanges();
    let held = '';
    const exec = document.execCommand;
    document.execCommand = ((...a: Parameters<typeof exec>) => ((held = document.getSelection()!.toString()), exec(...a))) as typeof exec;
    keyed(b);
    expect(calls.at(-1)).toEqual(last);
    expect(held).toBe('hello');
    expect(document.activeElement).toBe(editor);
  });

  it('a colour chosen from the keyboard colours the selection; a mouse press and its click act once', () => {
    const { host, editor, calls } = mount('say hello');
    select_hello(editor);
    keyed(button(host, 'Text Color'));
    keyed(button(host, 'Red'));
    expect(calls.filter((c) => c[0] === 'foreColor')).toEqual([['foreColor', '#e0352b']]);
    const before = calls.length;
    press(button(host, 'Bold (Ctrl+B)'));
    act(() => void button(host, 'Bold (Ctrl+B)').dispatchEvent(new MouseEvent('click', { bubbles: true, detail: 1 })));
    expect(calls.slice(before).filter((c) => c[0] === 'bold')).toHaveLength(1);
  });
});
