// The direction a message is drawn in, decided once from its text.
//
// HTML's `dir="auto"` takes an element's direction from the first strong
// letter of its text. WebKit resolves it again each time the parser adds a
// node below such an element, walking what it holds so far: on the body of
// a message of many short inline elements (20,000 bold words) or on a plain
// text's block of quoted lines (one span per line) that costs time in the
// square of the message's length, with the window frozen while it lasts.
// The same rule applied here, in one pass over the text, gives the body and
// the plain text's block an explicit `dir` instead, and so every element of
// a message that asks for `dir="auto"` itself (its own body, say). The
// engine resolves it in any document, the sanitiser's own parse included,
// so the message profile renames a message's `dir="auto"` before the
// message is first parsed and writes it out once it is clean (sanitize.ts),
// for the reader and for a quote alike.

export type TextDir = 'ltr' | 'rtl';

// A letter of the right-to-left scripts (bidirectional classes R and AL:
// Hebrew, Arabic, Syriac, Thaana, N'Ko, Samaritan, Mandaic, their
// presentation forms and the historic scripts of the two right-to-left
// planes) or the right-to-left mark. Digits, marks and punctuation of those
// blocks are weak or neutral, as in the engine.
const RTL = /[\u200f]|(?=\p{L})[\u0590-\u08ff\ufb1d-\ufdff\ufe70-\ufefc\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u;
// Any strong letter: a letter, a spacing mark of the left-to-right scripts
// that write with them, or one of the two marks.
const STRONG = /[\p{L}\p{Mc}\u200e\u200f]/u;

// The direction of the first strong letter of `text`, or null when it has
// none (digits, punctuation, white space only).
export function first_strong(text: string): TextDir | null {
  const m = STRONG.exec(text);
  if (!m) return null;
  return RTL.test(m[0]) ? 'rtl' : 'ltr';
}

// The elements whose text `dir="auto"` does not read: those that set their
// own direction, and text that is not the element's own to read.
function skipped(el: Element): boolean {
  const tag = el.localName;
  if (tag === 'bdi' || tag === 'script' || tag === 'style' || tag === 'textarea') return true;
  const dir = el.getAttribute('dir');
  if (dir === null) return false;
  const d = dir.trim().toLowerCase();
  return d === 'ltr' || d === 'rtl' || d === 'auto';
}

// The name a message's `dir="auto"` carries between the two steps.
export const AUTO_DIR_MARK = 'data-qv-dir-auto';

// Each `dir` attribute of value "auto" in the message's start tags,
// renamed. A scan of the tags as the HTML tokenizer reads them, in one
// pass: comments, doctypes and end tags are passed over, and an
// attribute's value is skipped whole, so words that only look like the
// attribute (in a title, in text) are left as written.
export function mark_auto_dirs(html: string): string {
  const out: string[] = [];
  let copied = 0;
  const n = html.length;
  const space = (c: string) => c === ' ' || c === '\t' || c === '\n' || c === '\r' || c === '\f';
  let i = html.indexOf('<');
  while (i >= 0 && i < n) {
    if (html.startsWith('<!--', i)) {
      const end = html.indexOf('-->', i + 4);
      if (end < 0) break;
      i = html.indexOf('<', end + 3);
      continue;
    }
    if (!/[A-Za-z]/.test(html[i + 1] ?? '')) {
      // An end tag, a doctype, a processing instruction or a plain "<".
      i = html.indexOf('<', i + 1);
      continue;
    }
    let j = i + 1;
    while (j < n && !space(html[j]) && html[j] !== '/' && html[j] !== '>') j++;
    // The attributes, up to the ">" that ends the tag.
    while (j < n && html[j] !== '>') {
      if (space(html[j]) || html[j] === '/') {
        j++;
        continue;
      }
      const nameStart = j;
      j++; // a name may begin with "=" or a quote, as the tokenizer allows
      while (j < n && !space(html[j]) && html[j] !== '/' && html[j] !== '>' && html[j] !== '=') j++;
      const name = html.slice(nameStart, j);
      let k = j;
      while (k < n && space(html[k])) k++;
      if (html[k] !== '=') {
        j = k;
        continue;
      }
      k++;
      while (k < n && space(html[k])) k++;
      let value: string;
      if (html[k] === '"' || html[k] === "'") {
        const close = html.indexOf(html[k], k + 1);
        const end = close < 0 ? n : close;
        value = html.slice(k + 1, end);
        k = Math.min(end + 1, n);
      } else {
        const start = k;
        while (k < n && !space(html[k]) && html[k] !== '>') k++;
        value = html.slice(start, k);
      }
      if (name.toLowerCase() === 'dir' && value.trim().toLowerCase() === 'auto') {
        out.push(html.slice(copied, nameStart), `${AUTO_DIR_MARK}=""`);
        copied = k;
      }
      j = k;
    }
    i = html.indexOf('<', j);
  }
  if (copied === 0) return html;
  out.push(html.slice(copied));
  return out.join('');
}

// Whether the element asked for `dir="auto"`: renamed, unless a `dir` came
// before it (the first of two equal names is the one that holds), or left
// as it was.
function asks_auto(el: Element): boolean {
  if (el.hasAttribute(AUTO_DIR_MARK)) {
    const names = el.getAttributeNames();
    const own = names.indexOf('dir');
    return own < 0 || own > names.indexOf(AUTO_DIR_MARK);
  }
  return (el.getAttribute('dir') ?? '').trim().toLowerCase() === 'auto';
}

// The sanitised message with each element that asked for `dir="auto"`
// given the direction it resolves to. One walk in document order: each
// element's reader (the nearest element, itself included, whose text
// `dir="auto"` stops at) follows from its parent's, and a text node's first
// strong letter decides its reader when that is still undecided.
export function resolve_auto_dirs(content: string): string {
  if (!content.includes(AUTO_DIR_MARK) && !/\sdir\s*=\s*["']?\s*auto/i.test(content)) return content;
  const doc = new DOMParser().parseFromString(content, 'text/html');
  const reader = new Map<Node, Element | null>();
  const decided = new Map<Element, TextDir | null>();
  const walker = doc.createTreeWalker(doc.documentElement, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  for (let n: Node | null = doc.documentElement; n; n = walker.nextNode()) {
    const above = n.parentNode ? (reader.get(n.parentNode) ?? null) : null;
    if (n.nodeType === Node.ELEMENT_NODE) {
      const el = n as Element;
      const auto = asks_auto(el);
      const own = auto || el.hasAttribute(AUTO_DIR_MARK) || skipped(el) ? el : above;
      reader.set(el, own);
      if (auto) decided.set(el, null);
    } else if (above && decided.get(above) === null) {
      decided.set(above, first_strong(n.nodeValue ?? ''));
    }
  }
  for (const el of Array.from(doc.querySelectorAll(`[${AUTO_DIR_MARK}]`))) {
    if (!decided.has(el)) el.removeAttribute(AUTO_DIR_MARK);
  }
  for (const [el, dir] of decided) {
    el.removeAttribute(AUTO_DIR_MARK);
    el.setAttribute('dir', dir ?? 'ltr');
  }
  return doc.documentElement.outerHTML;
}

// What `dir="auto"` on `root` resolves to: the first strong letter of its
// text outside the elements it does not read, else left to right. Each node
// is visited at most once, and the walk ends at the first strong letter.
export function auto_direction(root: Element): TextDir {
  const doc = root.ownerDocument;
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (n) => (n.nodeType === Node.ELEMENT_NODE && skipped(n as Element) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
  });
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (n.nodeType !== Node.TEXT_NODE) continue;
    const d = first_strong(n.nodeValue ?? '');
    if (d) return d;
  }
  return 'ltr';
}

// The direction of the frame's body for a message's content, as the frame
// parses it (the content's own `html` and `body` fold into the frame's), or
// null when the message sets it itself on either.
export function content_direction(content: string): TextDir | null {
  const doc = new DOMParser().parseFromString(`<!doctype html><html><head></head><body>${content}`, 'text/html');
  for (const el of [doc.documentElement, doc.body]) if (el.hasAttribute('dir')) return null;
  return auto_direction(doc.body);
}
