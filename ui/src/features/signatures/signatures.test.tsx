import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AccountConfig, SignatureSettings } from '../../bridge';
import { LINE_DIRECTIONS_CLASS } from '../../lib/line_directions';
import { SignatureLibraryEditor } from './SignatureLibraryEditor';
// @ts-expect-error: the page's build has no Node types; the tests run in Node.
import { readFileSync } from 'node:fs';
import { add_signature, delete_signature, imported_name, link_address, signature_preview_text, writing_font_label } from './model';

afterEach(cleanup);

const lib = (n: number, defaults: Record<string, string> = {}): SignatureSettings => ({
  signatures: Array.from({ length: n }, (_, i) => ({ id: `s${i + 1}`, name: `Sig ${i + 1}`, html: '' })),
  accountDefaults: defaults,
  placeAboveQuote: true,
  matchFont: false,
});

describe('library changes', () => {
  it('a new signature is named by the count plus one, even when that repeats a name', () => {
    expect(add_signature(lib(2), 'n').signatures[2]).toEqual({ id: 'n', name: 'Signature 3', html: '' });
    const after = delete_signature(add_signature(lib(2), 'x', 'Signature 3'), 's1').lib;
    expect(add_signature(after, 'y').signatures.map((s) => s.name)).toEqual(['Sig 2', 'Signature 3', 'Signature 3']);
  });
  it.each([
    ['s2', 's3', { a: 's1' }],
    ['s3', 's2', { a: 's1' }],
  ])('deleting %s selects %s and clears the defaults naming it', (id, next, left) => {
    const r = delete_signature(lib(3, { a: 's1', b: 's2', c: 's2', d: 's3' }), id);
    expect(r.selected).toBe(next);
    expect(Object.values(r.lib.accountDefaults)).not.toContain(id);
    expect(r.lib.accountDefaults).toMatchObject(left);
  });
  it('deleting the only signature selects none', () => {
    expect(delete_signature(lib(1), 's1').selected).toBeNull();
  });
  it.each([
    ['Work.HTM', 'Work'],
    ['team.sig.html', 'team.sig'],
    ['.html', 'Imported signature'],
    ['notes.txt', 'notes.txt'],
  ])('importing %j names it %j', (file, name) => {
    expect(imported_name(file)).toBe(name);
  });
  it.each([
    ['<br><br/><BR />', ''],
    ['<div>Mia</div><div>Sales</div>', 'Mia Sales'],
    ['<p>A</p><ul><li>x</li><li>y</li></ul>', 'A x y'],
    ['  Mia&nbsp;&amp; co  ', 'Mia & co'],
  ])('preview of %j is %j', (html, text) => {
    expect(signature_preview_text(html)).toBe(text);
  });
  it.each([
    [{ family: 'georgia', size: 15 }, 'Georgia 15'],
    [{ family: 'custom', size: 13, custom: 'IBM Plex Sans' }, 'IBM Plex Sans 13'],
    [{ family: 'custom', size: 13, custom: '' }, 'Custom 13'],
    [{ family: 'gone', size: 14 }, 'System 14'],
  ])('writing font label %#', (font, label) => {
    expect(writing_font_label(font)).toBe(label);
  });
  it.each([
    ['https://example.com', 'https://example.com'],
    [' MAILTO:a@b.c ', 'MAILTO:a@b.c'],
    ['tel:+49123', 'tel:+49123'],
    ['javascript:alert(1)', null],
    ['example.com', null],
    [null, null],
  ])('link address %j', (answer, url) => {
    expect(link_address(answer)).toBe(url);
  });
});

const ACCOUNTS: AccountConfig[] = [
  { id: 'a', kind: 'gmail', name: 'Mail', email: 'm@example.com', displayName: 'Mia' },
  { id: 'b', kind: 'imap', name: 'Lab', email: 'l@example.org', displayName: 'Mia' },
];

function Harness({ start, onChange, confirm }: { start: SignatureSettings; onChange?: (l: SignatureSettings) => void; confirm?: () => Promise<boolean> }) {
  const [value, setValue] = useState(start);
  let n = 0;
  return (
    <SignatureLibraryEditor
      value={value}
      accounts={ACCOUNTS}
      writingFont={{ family: 'system', size: 14 }}
      onChange={(l) => {
        setValue(l);
        onChange?.(l);
      }}
      sanitize={(h) => h.replace(/<script[\s\S]*?<\/script>/gi, '')}
      confirm={confirm}
      newId={() => `new${++n}`}
    />
  );
}

describe('the editor', () => {
  it('an empty library offers to create one; adding selects it and focuses its name', () => {
    render(<Harness start={lib(0)} />);
    fireEvent.click(screen.getByText('Create a Signature'));
    const name = screen.getByLabelText('Signature name') as HTMLInputElement;
    expect(name.value).toBe('Signature 1');
    expect(document.activeElement).toBe(name);
    expect(screen.getByText('Empty signature')).toBeTruthy();
  });

  it('typing in the body stores the sanitised HTML; the list shows its preview and the accounts using it', () => {
    const onChange = vi.fn();
    render(<Harness start={lib(1, { a: 's1' })} onChange={onChange} />);
    const box = screen.getByLabelText('Signature') as HTMLDivElement;
    box.innerHTML = '<div>Mia</div><script>x()</script><div>Sales</div>';
    fireEvent.input(box);
    expect(onChange.mock.calls.at(-1)![0].signatures[0].html).toBe('<div>Mia</div><div>Sales</div>');
    expect(screen.getByText('Mia Sales')).toBeTruthy();
    expect(document.querySelector('.sig-item-users')?.textContent?.trim()).toBe('Mail');
  });

  // "مع التحيات، محمد!" reads right to left with the "!" at its left end,
  // each paragraph in the direction of its own text, as the compose editor
  // draws it: by the same rule (its class), and the element's own direction
  // taken from its text.
  it('the body draws each paragraph in the direction of its own text, by the compose editor\'s rule', () => {
    const start = lib(1);
    start.signatures[0].html = '<div>مع التحيات، محمد!</div><div>Sales, Acme</div>';
    render(<Harness start={start} />);
    const box = screen.getByLabelText('Signature') as HTMLDivElement;
    expect(box.classList.contains(LINE_DIRECTIONS_CLASS)).toBe(true);
    expect(box.getAttribute('dir')).toBe('auto');
  });

  it('a stored body with markup the sanitiser drops never reaches the editor, and the next change stores it clean', () => {
    const onChange = vi.fn();
    const start = lib(1);
    start.signatures[0].html = '<p>Mia</p><script>steal()</script>';
    render(<Harness start={start} onChange={onChange} />);
    expect((screen.getByLabelText('Signature') as HTMLDivElement).innerHTML).toBe('<p>Mia</p>');
    fireEvent.change(screen.getByLabelText('Signature name'), { target: { value: 'Work' } });
    expect(onChange.mock.calls.at(-1)![0].signatures[0]).toEqual({ id: 's1', name: 'Work', html: '<p>Mia</p>' });
  });

  it('delete asks first, clears the defaults and moves the selection', async () => {
    const onChange = vi.fn();
    const confirm = vi.fn(async () => true);
    render(<Harness start={lib(2, { a: 's1', b: 's1' })} onChange={onChange} confirm={confirm} />);
    await act(async () => {
      fireEvent.click(screen.getByLabelText('Delete signature'));
    });
    expect(confirm).toHaveBeenCalledWith('Delete the signature "Sig 1"?', 'Delete');
    expect(onChange.mock.calls.at(-1)![0].accountDefaults).toEqual({});
    expect((screen.getByLabelText('Signature name') as HTMLInputElement).value).toBe('Sig 2');
  });

  it('account defaults: None deletes the entry', () => {
    const onChange = vi.fn();
    render(<Harness start={lib(2, { a: 's2' })} onChange={onChange} />);
    const pick = screen.getByLabelText('Default signature for Mail') as HTMLSelectElement;
    expect(pick.value).toBe('s2');
    fireEvent.change(pick, { target: { value: '' } });
    expect(onChange.mock.calls.at(-1)![0].accountDefaults).toEqual({});
  });

  it('import makes a new signature from the file body, named after the file', async () => {
    const onChange = vi.fn();
    render(<Harness start={lib(1)} onChange={onChange} />);
    const input = screen.getByTestId('sig-file') as HTMLInputElement;
    const file = new File(['<html><body> <b>Mia</b><script>bad()</script> </body></html>'], 'Team.HTM', { type: 'text/html' });
    await act(async () => {
      fireEvent.change(input, { target: { files: [file] } });
      await new Promise((r) => setTimeout(r, 20));
    });
    const added = onChange.mock.calls.at(-1)![0].signatures[1];
    expect([added.name, added.html]).toEqual(['Team', '<b>Mia</b>']);
  });

  it('a file that cannot be read shows why, and the next import clears it', async () => {
    const onChange = vi.fn();
    render(<Harness start={lib(1)} onChange={onChange} />);
    const input = screen.getByTestId('sig-file') as HTMLInputElement;
    const unreadable = new File(['x'], 'Gone.html', { type: 'text/html' });
    unreadable.text = () => Promise.reject(new DOMException('The requested file could not be read.', 'NotReadableError'));
    await act(async () => {
      fireEvent.change(input, { target: { files: [unreadable] } });
      await new Promise((r) => setTimeout(r, 20));
    });
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe("Couldn't read the file: The requested file could not be read.");
    await act(async () => {
      fireEvent.change(input, { target: { files: [new File(['<p>Mia</p>'], 'Mia.html')] } });
      await new Promise((r) => setTimeout(r, 20));
    });
    expect(onChange.mock.calls.at(-1)![0].signatures[1].html).toBe('<p>Mia</p>');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});

describe('the list from the keyboard', () => {
  const options = () => screen.getAllByRole('option');
  const tabStops = () => options().filter((o) => o.tabIndex === 0).map((o) => o.querySelector('.sig-item-name')!.textContent);
  const shown = () => (screen.getByLabelText('Signature name') as HTMLInputElement).value;

  it('the selected signature is the list\'s one tab stop', () => {
    render(<Harness start={lib(3)} />);
    expect(tabStops()).toEqual(['Sig 1']);
    fireEvent.click(options()[2]);
    expect(tabStops()).toEqual(['Sig 3']);
  });

  it.each([
    ['ArrowDown', 0, 'Sig 2'],
    ['ArrowDown', 2, 'Sig 3'],
    ['ArrowUp', 2, 'Sig 2'],
    ['ArrowUp', 0, 'Sig 1'],
    ['End', 0, 'Sig 3'],
    ['Home', 2, 'Sig 1'],
  ])('%s on entry %i selects %s, shows it and keeps the focus on it', (key, from, to) => {
    render(<Harness start={lib(3)} />);
    fireEvent.click(options()[from]);
    options()[from].focus();
    fireEvent.keyDown(options()[from], { key });
    expect(shown()).toBe(to);
    expect(tabStops()).toEqual([to]);
    expect((document.activeElement as HTMLElement).querySelector('.sig-item-name')?.textContent).toBe(to);
  });

  it.each([['Enter'], [' ']])('%j chooses the entry that has the focus, and does not scroll the list', (key) => {
    render(<Harness start={lib(3)} />);
    options()[1].focus();
    const e = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
    act(() => void options()[1].dispatchEvent(e));
    expect(e.defaultPrevented).toBe(true);
    expect(shown()).toBe('Sig 2');
  });

  it('other keys are left to the page', () => {
    render(<Harness start={lib(2)} />);
    const e = new KeyboardEvent('keydown', { key: 'a', bubbles: true, cancelable: true });
    options()[0].dispatchEvent(e);
    expect(e.defaultPrevented).toBe(false);
    expect(shown()).toBe('Sig 1');
  });
});

describe('the toolbar from the keyboard and the mouse', () => {
  // The engine's side: every command run, with what the editor held then.
  function engine(box: HTMLElement) {
    const calls: [string, string | undefined, string, boolean][] = [];
    document.execCommand = vi.fn((cmd: string, _ui?: boolean, value?: string) => {
      calls.push([cmd, value, document.getSelection()!.toString(), document.activeElement === box]);
      return true;
    }) as never;
    return calls;
  }
  // A word selected in the editor, as a person's drag leaves it.
  function select_word(box: HTMLElement) {
    const text = box.firstChild!.firstChild!;
    const r = document.createRange();
    r.setStart(text, 0);
    r.setEnd(text, 3);
    box.focus();
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(r);
    document.dispatchEvent(new Event('selectionchange'));
  }
  const start = () => {
    const l = lib(1);
    l.signatures[0].html = '<b>Mia</b> Reader';
    return l;
  };

  it.each([
    ['Bold', 'bold', undefined],
    ['Italic', 'italic', undefined],
    ['Underline', 'underline', undefined],
    ['Add link', 'createLink', 'https://example.com'],
    ['Remove formatting', 'removeFormat', undefined],
  ])('%s: Enter or Space acts on the word the editor had selected', (label, command, value) => {
    render(<Harness start={start()} />);
    const box = screen.getByLabelText('Signature') as HTMLDivElement;
    const calls = engine(box);
    const prompt = vi.spyOn(window, 'prompt').mockReturnValue(value ?? null);
    select_word(box);
    // Tab to the button: the engine drops the editor's selection as the
    // focus leaves it.
    const button = screen.getByTitle(new RegExp(`^${label}`));
    button.focus();
    document.getSelection()!.removeAllRanges();
    document.dispatchEvent(new Event('selectionchange'));
    // Enter and Space reach a button as a click with no press before it.
    fireEvent.click(button, { detail: 0 });
    expect(calls).toEqual([[command, value, 'Mia', true]]);
    expect(document.getSelection()!.toString()).toBe('Mia');
    prompt.mockRestore();
  });

  it.each([
    ['Bold', 'bold'],
    ['Remove formatting', 'removeFormat'],
  ])('%s: a mouse press acts once, keeping the focus and the selection in the editor', (label, command) => {
    render(<Harness start={start()} />);
    const box = screen.getByLabelText('Signature') as HTMLDivElement;
    const calls = engine(box);
    select_word(box);
    const button = screen.getByTitle(new RegExp(`^${label}`));
    const down = new MouseEvent('mousedown', { bubbles: true, cancelable: true });
    button.dispatchEvent(down);
    fireEvent.click(button, { detail: 1 });
    expect(down.defaultPrevented).toBe(true);
    expect(calls).toEqual([[command, undefined, 'Mia', true]]);
  });
});

// Every box that shows or edits a signature's markup (a paste, an import, a
// stored body) paints only inside itself and is the box its fixed-position
// elements are placed in, so a pasted full-window block, or the engine's
// own rewrite of a copied message's fixed block, covers none of the
// window's controls, while editing or after the settings reopen.
describe('a signature\'s markup stays in its box', () => {
  const rules = (css: string) => [...css.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/([^{}]+)\{([^{}]*)\}/g)].map((m) => ({
    selectors: m[1].split(',').map((x) => x.trim()),
    body: m[2],
  }));
  it.each([
    ['the signature editor', '.sig-editor'],
    ['the list of signatures with their previews', '.sig-list'],
  ])('%s', (_n, selector) => {
    const own = rules(readFileSync('src/features/signatures/signatures.css', 'utf8') as string).filter((r) => r.selectors.includes(selector));
    expect(own.some((r) => /(^|;)\s*contain:\s*(strict|content|[^;]*\bpaint\b)/.test(r.body))).toBe(true);
  });
});
