// Conversions between the editor's content and the bodies of an outgoing
// message. They work on document trees of the page: parsed with the page's
// HTML parser into an inert template, walked, serialised.
import { LINE_DIRECTION_BLOCKS } from '../../lib/line_directions';

// An element that holds `html` as its children, detached from the page, so
// that nothing in it loads or runs.
export function parse_fragment(html: string): HTMLDivElement {
  const doc = document.implementation.createHTMLDocument('');
  const div = doc.createElement('div');
  div.innerHTML = html;
  return div;
}

const INLINE_FORMATTING = 'b, strong, i, em, u, s, strike, font, span, a, code, small, big, sub, sup, mark';
// What the switch to plain text asks about before it strips.
export const FORMATTED_CONTENT = 'b, strong, i, em, u, a, img, font, [style]';

function unwrap(el: Element) {
  const parent = el.parentNode;
  if (!parent) return;
  while (el.firstChild) parent.insertBefore(el.firstChild, el);
  parent.removeChild(el);
}

// Changes an element's content in place into what plain text can hold:
// block structure and the compose markers stay, inline formatting goes, and
// a link whose text is not its address keeps the address in angle brackets.
export function strip_formatting(root: Element): void {
  for (const el of Array.from(root.querySelectorAll('img, style, script'))) el.remove();
  for (const a of Array.from(root.querySelectorAll('a[href]'))) {
    const h = a.getAttribute('href') ?? '';
    const n = (a.textContent ?? '').trim();
    const r = h.replace(/^mailto:/i, '');
    if (r && n && n !== r && !h.startsWith('#') && !/^javascript:/i.test(h))
      a.appendChild(a.ownerDocument.createTextNode(` <${r}>`));
  }
  // Reverse document order: inner elements go before the ones holding them.
  const inline = Array.from(root.querySelectorAll(INLINE_FORMATTING)).reverse();
  for (const el of inline) unwrap(el);
  for (const el of Array.from(root.querySelectorAll('[style]'))) el.removeAttribute('style');
}

// The switch from plain text to HTML: the plain editor shows a line feed of
// its text as a line end, HTML as a space. Each line feed (a CR LF is one)
// becomes a <br> where it stands, so every line stays as it was seen.
export function line_feeds_to_breaks(root: Element): void {
  const doc = root.ownerDocument;
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const texts: Text[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if ((n.nodeValue ?? '').includes('\n')) texts.push(n as Text);
  for (const t of texts) {
    const lines = (t.nodeValue ?? '').split(/\r?\n/);
    const parts: Node[] = [];
    lines.forEach((line, i) => {
      if (i > 0) parts.push(doc.createElement('br'));
      if (line) parts.push(doc.createTextNode(line));
    });
    t.replaceWith(...parts);
  }
}

// Elements a reader sees on lines of their own.
const LINE_BLOCKS = new Set([
  'div', 'p', 'li', 'tr', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'pre', 'table', 'ul', 'ol', 'caption', 'hr',
  'section', 'article', 'header', 'footer', 'nav', 'aside', 'main', 'address', 'figure', 'figcaption',
  'dl', 'dt', 'dd', 'details', 'summary', 'fieldset',
]);
// Cells stand side by side on their row's line, a space apart.
const CELLS = new Set(['td', 'th']);
// Where source white space is no text: between a table's rows and cells.
const TABLE_PARTS = new Set(['table', 'thead', 'tbody', 'tfoot', 'tr']);
// The signature separator, whose trailing space is part of it.
const SIGNATURE_SEPARATOR = '-- ';

// `text` without the run of `chars` at its end, found from the end: a
// pattern anchored at the end (/\n+$/) would try every position of each run
// before it.
function trim_end_of(text: string, chars: string): string {
  let end = text.length;
  while (end > 0 && chars.includes(text[end - 1])) end--;
  return text.slice(0, end);
}

// The plain text written so far at one quoting level. A block starts on a
// line of its own wherever it stands: also right after text of its parent
// or of an inline element before it (`text<div>…</div>`, as the editor
// writes a line typed after Return). Whether it ends a line is kept as it
// is written: asking the text itself would flatten the string at every block.
class PlainLines {
  text = '';
  private open = false;
  add(s: string): void {
    if (!s) return;
    this.text += s;
    this.open = s[s.length - 1] !== '\n';
  }
  at_line_start(): boolean {
    return !this.open;
  }
}

function write_plain(node: Node, out: PlainLines): void {
  if (node.nodeType === Node.TEXT_NODE) {
    const t = node.nodeValue ?? '';
    const parent = node.parentNode as Element | null;
    if (parent && TABLE_PARTS.has(parent.localName) && !/\S/.test(t)) return;
    out.add(t.replace(/\u00a0/g, ' '));
    return;
  }
  if (node.nodeType !== Node.ELEMENT_NODE) return;
  const el = node as Element;
  if (el.namespaceURI !== 'http://www.w3.org/1999/xhtml') return;
  const tag = el.localName;
  if (tag === 'br') {
    out.add('\n');
    return;
  }
  if (tag === 'blockquote' || CELLS.has(tag)) {
    // Its lines are prefixed or joined as a whole: written apart first.
    const inner = new PlainLines();
    for (const child of Array.from(el.childNodes)) write_plain(child, inner);
    if (CELLS.has(tag)) {
      out.add(trim_end_of(inner.text, '\n') + ' ');
      return;
    }
    if (!out.at_line_start()) out.add('\n');
    const lines = trim_end_of(inner.text, '\n').split('\n');
    out.add(lines.map((l) => (l.startsWith('>') ? '>' + l : '> ' + l)).join('\n') + '\n');
    return;
  }
  if (!LINE_BLOCKS.has(tag)) {
    for (const child of Array.from(el.childNodes)) write_plain(child, out);
    return;
  }
  // A block after text on the same line starts a new one; an empty block
  // then only ends that line, and at a line's start it is an empty line.
  const fresh = out.at_line_start();
  if (!fresh) out.add('\n');
  const start = out.text.length;
  for (const child of Array.from(el.childNodes)) write_plain(child, out);
  if (out.text.length === start ? fresh : !out.at_line_start()) out.add('\n');
}

// The plain-text body of an element's content, quotes prefixed with "> "
// per level (">" alone on an empty quoted line). Lines lose their trailing
// white space, except the signature separator.
export function html_to_plain_text(root: Element): string {
  const out = new PlainLines();
  for (const child of Array.from(root.childNodes)) write_plain(child, out);
  return out.text
    .split('\n')
    .map((l) => (l === SIGNATURE_SEPARATOR ? l : trim_end_of(l, ' \t')))
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trimEnd();
}

export interface WritingFont {
  stack: string;
  size: number;
}

// The blocks the editor draws line by line, each line in the direction of
// its own first strong letter (lib/line_directions.css).
const LINE_DIRECTION = new Set<string>(LINE_DIRECTION_BLOCKS);

// What ends a line besides <br>: a block of its own.
function is_block(node: Node): node is Element {
  if (node.nodeType !== Node.ELEMENT_NODE) return false;
  const tag = (node as Element).localName;
  return LINE_BLOCKS.has(tag) || LINE_DIRECTION.has(tag) || CELLS.has(tag) || TABLE_PARTS.has(tag);
}

// Whether an element is such a block, as a plain answer: the type guard
// would narrow an element it refuses to nothing.
const holds_lines = (el: Element): boolean => is_block(el);

const is_br = (node: Node) => node.nodeType === Node.ELEMENT_NODE && (node as Element).localName === 'br';

// Something a line shows: text that is not only white space, or an element
// (an image, a formatted run).
const shows = (nodes: Node[]) => nodes.some((n) => n.nodeType === Node.ELEMENT_NODE || /\S/.test(n.nodeValue ?? ''));

// Splits `inline`, the parent of `br`, around it: what follows the <br>
// goes into a copy of `inline` (its attributes, not its children), and the
// <br> stands between the two. A side left empty goes.
function split_around(inline: Element, br: Node): void {
  const after = inline.cloneNode(false) as Element;
  while (br.nextSibling) after.appendChild(br.nextSibling);
  inline.after(br, after);
  if (!after.hasChildNodes()) after.remove();
  if (!inline.hasChildNodes()) inline.remove();
}

// Brings every <br> that ends a line of `block` inside inline formatting up
// to `block` itself, splitting the formatting around it, so that
// <b>a<br>b</b> reads <b>a</b><br><b>b</b>: the editor draws each of those
// lines in its own direction, and each can become a line of its own. A <br>
// inside a nested block is that block's.
function lift_breaks(block: Element): void {
  for (const br of Array.from(block.querySelectorAll('br'))) {
    const chain: Element[] = [];
    let p = br.parentElement;
    while (p && p !== block && !holds_lines(p)) {
      chain.push(p);
      p = p.parentElement;
    }
    if (p === block) for (const inline of chain) split_around(inline, br);
  }
}

// Gives every line of a tree the direction the editor draws it in, in `dir`
// attributes a reader honours: a block that holds one line takes
// dir="auto"; in a block of several lines (lines split by <br>, also inside
// inline formatting, or text beside blocks), and in a block with a
// direction of its own (which the editor overrides line by line), each line
// becomes a `div` with dir="auto". A <br> that ended a line goes with it;
// one that makes an empty line stays.
function set_line_directions(el: Element): void {
  for (const child of Array.from(el.childNodes)) if (is_block(child)) set_line_directions(child);
  if (!LINE_DIRECTION.has(el.localName)) return;
  lift_breaks(el);
  const children = Array.from(el.childNodes);
  // The lines: runs of inline content, each with the <br> that ends it.
  const runs: { nodes: Node[]; br: Node | null }[] = [];
  let run: Node[] = [];
  let blocks = 0;
  for (const child of children) {
    if (is_br(child) || is_block(child)) {
      runs.push({ nodes: run, br: is_br(child) ? child : null });
      run = [];
      if (!is_br(child)) blocks++;
    } else run.push(child);
  }
  runs.push({ nodes: run, br: null });
  const lines = runs.filter((r) => shows(r.nodes));
  if (blocks === 0 && lines.length <= 1 && !el.hasAttribute('dir')) {
    el.setAttribute('dir', 'auto');
    return;
  }
  const doc = el.ownerDocument;
  for (const r of lines) {
    const line = doc.createElement('div');
    line.setAttribute('dir', 'auto');
    el.insertBefore(line, r.nodes[0]);
    for (const n of r.nodes) line.appendChild(n);
    if (r.br) r.br.parentNode?.removeChild(r.br);
  }
}

// The `html` and `text` of an outgoing message from the editor's element.
// `transform` is applied to the editor's HTML first (dark editing cleans
// neutral colours there).
export function outgoing_bodies(
  editor: HTMLElement | null,
  format: 'html' | 'plain',
  font: WritingFont,
  transform: (html: string) => string = (h) => h,
): { html: string; text: string } {
  if (format === 'plain') return { html: '', text: editor ? html_to_plain_text(editor) : '' };
  // The wrapper stands for the editor, which draws its own lines like its blocks.
  const root = parse_fragment(transform(editor?.innerHTML ?? ''));
  set_line_directions(root);
  const dir = root.hasAttribute('dir') ? ' dir="auto"' : '';
  // Single quotes around the style: the font stack holds double quotes.
  const html = `<div${dir} style='font-family:${font.stack};font-size:${font.size}px'>${root.innerHTML}</div>`;
  return { html, text: editor ? rendered_text(editor) : '' };
}

// The editor's rendered text as the engine gives it; jsdom has no layout
// and no innerText, so the text content stands in there.
function rendered_text(el: HTMLElement): string {
  const t = (el as { innerText?: string }).innerText;
  return typeof t === 'string' ? t : (el.textContent ?? '');
}

// HTML already made safe by the caller (the message sanitiser), cut to the
// inside of its body with style sheets removed: what a quote or a reopened
// draft puts into the editor. The document is parsed by the engine's own
// parser, inert (nothing in it loads or runs): a ">" or "<body" inside an
// attribute value, a comment or a CDATA section is no tag. `dir` is the
// direction the body (or else the document) gave, which the cut loses.
export function body_parts(sanitized: string): { html: string; dir: 'ltr' | 'rtl' | 'auto' | null } {
  const doc = new DOMParser().parseFromString(sanitized, 'text/html');
  const body = doc.body;
  for (const style of Array.from(body.querySelectorAll('style'))) style.remove();
  const given = (body.getAttribute('dir') || doc.documentElement.getAttribute('dir') || '').trim().toLowerCase();
  const dir = given === 'ltr' || given === 'rtl' || given === 'auto' ? given : null;
  return { html: body.innerHTML, dir };
}

export function body_content(sanitized: string): string {
  return body_parts(sanitized).html;
}

// Editor content for a reopened draft. `sanitize` is the message sanitiser;
// `text_to_html` turns a plain draft into lines.
export function draft_body_html(
  draft: { html: string | null; text: string | null },
  sanitize: (html: string) => string,
  text_to_html: (text: string) => string,
): string {
  if (!draft.html) return text_to_html(draft.text ?? '');
  let el: Element = parse_fragment(body_content(sanitize(draft.html)));
  // Step out of the font wrappers that sending and saving put around the
  // editor's content, so a draft saved again does not nest them.
  for (;;) {
    const only = el.childNodes.length === 1 ? el.firstChild : null;
    if (!(only instanceof Element) || only.localName !== 'div') break;
    if (!(only.getAttribute('style') ?? '').includes('font-family')) break;
    el = only;
  }
  return el.innerHTML;
}

// A signature without its own font families and sizes, so it takes the
// writing font; colours and weights stay.
export function strip_signature_fonts(html: string): string {
  const root = parse_fragment(html);
  for (const el of Array.from(root.querySelectorAll('*'))) {
    const style = (el as HTMLElement).style;
    if (style) {
      style.removeProperty('font-family');
      style.removeProperty('font-size');
      if (el.getAttribute('style') === '') el.removeAttribute('style');
    }
    if (el.localName === 'font') {
      el.removeAttribute('face');
      el.removeAttribute('size');
    }
  }
  return root.innerHTML;
}

// `fontSize` can only name the seven legacy sizes: the bar asks for size 7
// and then turns every such `font` into a span with the chosen pixels.
export function replace_size7_fonts(root: Element, px: number): void {
  for (const font of Array.from(root.querySelectorAll('font[size="7"]'))) {
    const span = font.ownerDocument.createElement('span');
    span.style.fontSize = `${px}px`;
    while (font.firstChild) span.appendChild(font.firstChild);
    font.replaceWith(span);
  }
}
