// What the person wrote is sent as they wrote it: once, and with the
// direction each line had on screen. The editor draws every line in the
// direction of its own text (lib/line_directions.css: `unicode-bidi: plaintext` on the
// editor and its blocks); the reader draws a sent message by the HTML
// direction rules of its `dir` attributes. The first table writes editor
// content as the engine keeps it, sends it, opens the sent HTML as the
// reader's document, and compares the direction of every line on both
// sides. The second pastes into a compose window's editor as the engine
// does, sends, and reads what the host was given.
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import { body_document, plan_body } from '../../features/body/document';
import { outgoing_bodies, parse_fragment } from '../../features/editor/convert';
import { flush, mount, setup, type, unmount } from './compose_test_mount';

type Dir = 'ltr' | 'rtl';
type Line = [string, Dir];

// Letters of the right-to-left scripts (Hebrew, Arabic and their
// presentation forms) and of the left-to-right ones the fixtures use.
const RTL = /[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc]/;
const LTR = /[A-Za-z\u00c0-\u02af\u0370-\u052f]/;
function first_strong(text: string): Dir | null {
  for (const ch of text) {
    if (RTL.test(ch)) return 'rtl';
    if (LTR.test(ch)) return 'ltr';
  }
  return null;
}

const BREAKS = new Set(['div', 'p', 'li', 'ul', 'ol', 'blockquote', 'pre', 'table', 'tbody', 'tr', 'td', 'th', 'h1', 'h2', 'h3']);

// Every line: an inline run between block boundaries and <br> elements
// (a <br> inside inline formatting ends a line too), with the block that
// holds it.
function lines_of(root: Element): { text: string; holder: Element }[] {
  const out: { text: string; holder: Element }[] = [];
  const walk = (el: Element) => {
    let run = '';
    const flush = () => {
      if (run.trim()) out.push({ text: run.trim().replace(/\s+/g, ' '), holder: el });
      run = '';
    };
    const inline = (node: Node) => {
      for (const child of Array.from(node.childNodes)) {
        if (child.nodeType === Node.TEXT_NODE) run += child.nodeValue;
        else if (child instanceof Element && child.localName === 'br') flush();
        else if (child instanceof Element && BREAKS.has(child.localName)) {
          flush();
          walk(child);
        } else if (child instanceof Element) inline(child);
      }
    };
    inline(el);
    flush();
  };
  walk(root);
  return out;
}

// On screen: each line from its own first strong letter.
function on_screen(editor: Element): Line[] {
  return lines_of(editor).map(({ text }) => [text, first_strong(text) ?? 'ltr']);
}

// HTML's directionality: an explicit dir, dir="auto" from the first strong
// letter of the text not inside a descendant with its own dir, else the
// parent's.
function auto_dir(el: Element): Dir | null {
  for (const child of Array.from(el.childNodes)) {
    if (child.nodeType === Node.TEXT_NODE) {
      const d = first_strong(child.nodeValue ?? '');
      if (d) return d;
    } else if (child instanceof Element && !child.hasAttribute('dir') && !['bdi', 'script', 'style'].includes(child.localName)) {
      const d = auto_dir(child);
      if (d) return d;
    }
  }
  return null;
}
function directionality(el: Element | null): Dir {
  if (!el) return 'ltr';
  const d = (el.getAttribute('dir') ?? '').toLowerCase();
  if (d === 'ltr' || d === 'rtl') return d;
  if (d === 'auto') return auto_dir(el) ?? 'ltr';
  return directionality(el.parentElement);
}

// In the reader: the sent HTML as the reader's frame document holds it.
function in_reader(html: string): Line[] {
  const plan = plan_body({ html }, false, null, null);
  const doc = new DOMParser().parseFromString(body_document('t', plan.style, plan.content.html), 'text/html');
  return lines_of(doc.body).map(({ text, holder }) => [text, directionality(holder)]);
}

const font = { stack: 'Arial', size: 15 };
const HEADER = 'On Mon, 2 Mar 2026 at 10:00, Ines &lt;ines@example.test&gt; wrote:';
const QUOTE = 'type="cite" style="margin:8px 0 0 4px;padding-left:12px;border-left:2px solid #8a8af0"';

describe('compose to reader: every line keeps the direction it had on screen', () => {
  it.each<[string, string, Line[]]>([
    ['a left-to-right message', 'Just English.', [['Just English.', 'ltr']]],
    ['a right-to-left message', 'שלום לכולם', [['שלום לכולם', 'rtl']]],
    [
      'a Hebrew line, then an English line with Hebrew inside',
      'שלום לכולם<div>Plain English line, with עברית inside.</div>',
      [['שלום לכולם', 'rtl'], ['Plain English line, with עברית inside.', 'ltr']],
    ],
    [
      'an English line, then a Hebrew line with English inside',
      'Hello there<div>עברית עם English בפנים</div><div><br></div><div>Bye</div>',
      [['Hello there', 'ltr'], ['עברית עם English בפנים', 'rtl'], ['Bye', 'ltr']],
    ],
    [
      'lines split by <br> in one block',
      '<div>שורה ראשונה<br>Plain English line, with עברית inside.<br><br>שורה אחרונה<br></div>',
      [['שורה ראשונה', 'rtl'], ['Plain English line, with עברית inside.', 'ltr'], ['שורה אחרונה', 'rtl']],
    ],
    [
      'formatting inside a line',
      '<b>עברית</b> and English<br>English <i>only</i>',
      [['עברית and English', 'rtl'], ['English only', 'ltr']],
    ],
    [
      'an Arabic reply above an English quote header and quote',
      `مرحبا، شكرا لك<br><br><div data-quote-header="">${HEADER}</div><blockquote ${QUOTE}><div>The original English text.</div></blockquote>`,
      [['مرحبا، شكرا لك', 'rtl'], ['On Mon, 2 Mar 2026 at 10:00, Ines <ines@example.test> wrote:', 'ltr'], ['The original English text.', 'ltr']],
    ],
    [
      'a quote that keeps the quoted body direction, its lines mixed',
      `Thanks!<br><br><div data-quote-header="">${HEADER}</div><blockquote ${QUOTE} dir="rtl">English first line<br>سطر عربي<div>Another English line</div></blockquote>`,
      [['Thanks!', 'ltr'], ['On Mon, 2 Mar 2026 at 10:00, Ines <ines@example.test> wrote:', 'ltr'], ['English first line', 'ltr'], ['سطر عربي', 'rtl'], ['Another English line', 'ltr']],
    ],
    [
      'a bold run across a line break, Hebrew first',
      '<div><b>שלום לכולם<br>Hello, world!</b></div>',
      [['שלום לכולם', 'rtl'], ['Hello, world!', 'ltr']],
    ],
    [
      'a bold run across a line break, English first',
      '<b>Hello, world!<br>שלום לכולם</b>',
      [['Hello, world!', 'ltr'], ['שלום לכולם', 'rtl']],
    ],
    [
      'nested formatting across line breaks, with text after it',
      '<div><span style="color:#e0352b"><i>Hello<br>שלום</i> עולם<br></span>again</div>',
      [['Hello', 'ltr'], ['שלום עולם', 'rtl'], ['again', 'ltr']],
    ],
    [
      'list items',
      '<ul><li>פריט ראשון</li><li>Second item</li></ul><ol><li>Third</li></ol>',
      [['פריט ראשון', 'rtl'], ['Second item', 'ltr'], ['Third', 'ltr']],
    ],
  ])('%s', (_name, editorHtml, lines) => {
    const editor = parse_fragment(editorHtml);
    expect(on_screen(editor)).toEqual(lines);
    const sent = outgoing_bodies(editor, 'html', font);
    expect(in_reader(sent.html)).toEqual(lines);
    // Sending does not change the editor's own content.
    expect(editor.innerHTML).toBe(parse_fragment(editorHtml).innerHTML);
  });
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
vi.setConfig({ testTimeout: 30_000 });

// The window's own page as the X primary selection's HTML flavour holds it
// when a word of the Subject is selected (double-click) and pasted with the
// middle button: the page around the field, its controls and the message
// text again.
const OWN_PAGE =
  '<meta charset="utf-8"><div id="root" style="height: 100%;"><div class="compose"><div class="compose-rows">' +
  '<div class="compose-row"><span class="compose-caption">To:</span><div class="address-field">' +
  '<input type="text" aria-label="To" dir="auto" value="Bob Stone <bob@y.test>"></div></div>' +
  '<div class="compose-row"><span class="compose-caption">Subject:</span>' +
  '<input class="compose-subject" type="text" aria-label="Subject" dir="auto" value="Meeting tomorrow"></div></div>' +
  '<div class="format-bar" role="toolbar" aria-label="Formatting"><select aria-label="Font"><option value="system">System</option>' +
  '<option value="serif">Serif</option></select><select class="format-size" aria-label="Size"><option value="14">14</option>' +
  '<option value="15">15</option></select><button type="button" aria-label="Bold (Ctrl+B)"><b>B</b></button></div>' +
  '<div class="compose-body-area"><div class="compose-body" contenteditable="true" role="textbox" dir="auto">' +
  '<div>See you then.</div><div><br></div></div></div></div></div>';

// The engine's own editing: an inserted text or fragment takes the place of
// the selection, and the caret goes after it. Other commands change nothing here.
function engine_insert(cmd: string, _ui: boolean, value: string): boolean {
  if (cmd !== 'insertText' && cmd !== 'insertHTML') return true;
  const sel = document.getSelection()!;
  const r = sel.getRangeAt(0);
  r.deleteContents();
  const frag = cmd === 'insertText' ? document.createTextNode(value) : r.createContextualFragment(value);
  const last = cmd === 'insertText' ? frag : frag.lastChild;
  r.insertNode(frag);
  if (last) r.setStartAfter(last);
  r.collapse(true);
  sel.removeAllRanges();
  sel.addRange(r);
  return true;
}

// A paste as the engine makes it: the page's `paste` handlers see the
// clipboard (for the middle button's paste of the X primary selection, an
// empty one); then the insertion is announced with the fragment and the
// engine's text of it, at the caret; unless a handler took it over, the
// engine inserts the fragment, or the text when there is no HTML.
function paste(target: HTMLElement, clip: { html: string; text: string }) {
  const data = { getData: (type: string) => (type === 'text/html' ? clip.html : type === 'text/plain' ? clip.text : ''), types: ['text/plain', 'text/html'] };
  act(() => {
    const p = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(p, 'clipboardData', { value: { getData: () => '', types: [] } });
    if (!target.dispatchEvent(p)) return;
    const at = document.getSelection()!.getRangeAt(0).cloneRange();
    const e = new Event('beforeinput', { bubbles: true, cancelable: true });
    Object.defineProperties(e, { inputType: { value: 'insertFromPaste' }, dataTransfer: { value: data }, getTargetRanges: { value: () => [at] } });
    if (target.dispatchEvent(e)) document.execCommand(clip.html ? 'insertHTML' : 'insertText', false, clip.html || clip.text);
  });
}

// The caret in the editor's last line.
function caret_in_last_line(editor: HTMLElement) {
  const line = editor.lastElementChild!;
  const r = document.createRange();
  r.setStart(line, 0);
  r.collapse(true);
  document.getSelection()!.removeAllRanges();
  document.getSelection()!.addRange(r);
}

const FORM_CONTROL = /<(input|select|option|optgroup|textarea|button|datalist)\b/i;

describe('compose to reader: what is sent holds what was put in the editor, once', () => {
  afterEach(() => {
    unmount();
    delete (document as { execCommand?: unknown }).execCommand;
  });

  // The message's body: "See you then." and an empty line where the paste goes.
  it.each<[string, { html: string; text: string } | null, string, string[], string | null]>([
    ['text from another program', { html: '', text: 'tomorrow' }, '', ['See you then.', 'tomorrow'], 'See you then.tomorrow'],
    [
      'rich text from a web page keeps its formatting',
      { html: '<meta charset="utf-8"><b>Bold</b> words', text: 'Bold words' },
      '',
      ['See you then.', 'Bold words'],
      'See you then.Bold words',
    ],
    [
      "a word selected in the Subject and middle-clicked in: the window's own page goes in as its text",
      // The engine's text of the copy runs from the selection to the page's end.
      { html: OWN_PAGE, text: 'tomorrowSystemSerif1415BSee you then.' },
      '',
      ['See you then.', 'tomorrow'],
      'See you then.tomorrow',
    ],
    [
      "a page's form copied: its content without the controls, their options and labels",
      { html: '<form>Title <select><option>Mr</option><option>Ms</option></select> <input value="Ann"> <button>Go</button></form>', text: 'Title Go' },
      '',
      ['See you then.', 'Title'],
      // jsdom has no inner text: the spaces that stood between the controls stay.
      'See you then.Title   ',
    ],
    [
      'a form control that reached the editor some other way does not leave with the message',
      null,
      '<input value="Meeting tomorrow"><select><option>System</option></select><textarea>typed elsewhere</textarea>',
      ['See you then.'],
      null,
    ],
  ])('%s', async (_name, clip, extra, lines, text) => {
    document.execCommand = engine_insert as never;
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup());
    type(el.querySelector<HTMLInputElement>('input[aria-label="To"]')!, 'bob@y.test');
    const subject = el.querySelector<HTMLInputElement>('input[aria-label="Subject"]')!;
    type(subject, 'Meeting tomorrow');
    // "tomorrow" double-clicked: the Subject keeps that selection once the body has the focus.
    subject.setSelectionRange('Meeting '.length, 'Meeting tomorrow'.length);
    const editor = el.querySelector<HTMLElement>('.compose-body')!;
    await act(async () => {
      editor.innerHTML = `<div>See you then.${extra}</div><div><br></div>`;
    });
    editor.focus();
    caret_in_last_line(editor);
    if (clip) paste(editor, clip);
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    const sent = host.calls.find((c) => c.cmd === 'send_message')!.payload as { message: { html: string; text: string } };
    expect(in_reader(sent.message.html).map(([t]) => t)).toEqual(lines);
    expect(sent.message.html).not.toMatch(FORM_CONTROL);
    if (text !== null) expect(sent.message.text).toBe(text);
  });
});
