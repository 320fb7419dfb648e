// What the person wrote is sent with the direction each line had on screen.
// The editor draws every line in the direction of its own text (compose.css:
// `unicode-bidi: plaintext` on the editor and its blocks); the reader draws a
// sent message by the HTML direction rules of its `dir` attributes. The
// table writes editor content as the engine keeps it, sends it, opens the
// sent HTML as the reader's document, and compares the direction of every
// line on both sides.
import { describe, expect, it } from 'vitest';
import { body_document, plan_body } from '../../features/body/document';
import { outgoing_bodies, parse_fragment } from '../../features/editor/convert';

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
