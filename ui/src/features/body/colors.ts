// The colour analysis that decides whether a message may be shown on the
// dark palette: it qualifies when it colours text only in greys, paints
// backgrounds only near-white and uses no background images (link colours
// are free). Also the neutral-colour stripping for dark editing in compose.
// Outside HTML is parsed into inert documents, never into the live page.

export type Rgb = [number, number, number];

const NAMED: Record<string, Rgb> = {
  black: [0, 0, 0],
  windowtext: [0, 0, 0],
  white: [255, 255, 255],
  window: [255, 255, 255],
  gray: [128, 128, 128],
  grey: [128, 128, 128],
  silver: [192, 192, 192],
};

const HEX = /^#([0-9a-f]{3}|[0-9a-f]{6})\b/;
// No two quantifiers may take the same characters one after the other: a
// long run of blanks or digits that never closes would be tried split every
// way.
const RGB = /^rgba?\(\s*(\d+)(?:\s*,\s*|\s+)(\d+)(?:\s*,\s*|\s+)(\d+)(?:(?:\s*[,/]\s*|\s+)(\d+(?:\.\d+)?|\.\d+)(%?))?\s*\)/;

export function parse_css_color(text: string): Rgb | null {
  const v = text.trim().toLowerCase();
  if (v in NAMED) return NAMED[v];
  let m = HEX.exec(v);
  if (m) {
    const h = m[1].length === 3 ? [...m[1]].map((c) => c + c).join('') : m[1];
    return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
  }
  m = RGB.exec(v);
  if (m) {
    if (m[4] !== undefined && parseFloat(m[4]) === 0) return null;
    return [Number(m[1]), Number(m[2]), Number(m[3])];
  }
  return null;
}

export function css_color_keyword(text: string): boolean {
  return /^\s*(inherit|initial|unset|currentcolor|transparent|none|auto|revert)\b/i.test(text);
}

const spread = (c: Rgb) => Math.max(...c) - Math.min(...c);

export function is_neutral_text_color(text: string): boolean {
  if (css_color_keyword(text)) return true;
  const c = parse_css_color(text);
  return c !== null && spread(c) <= 24;
}

// The first word of a value, split at white space outside parentheses.
function first_word(text: string): string {
  const v = text.trim();
  let depth = 0;
  for (let i = 0; i < v.length; i++) {
    const ch = v[i];
    if (ch === '(') depth++;
    else if (ch === ')') depth = Math.max(0, depth - 1);
    else if (/\s/.test(ch) && depth === 0) return v.slice(0, i);
  }
  return v;
}

export function is_light_background(text: string): boolean {
  if (css_color_keyword(text)) return true;
  const lower = text.toLowerCase();
  if (lower.includes('url(') || lower.includes('gradient')) return false;
  const c = parse_css_color(first_word(text));
  return c !== null && Math.min(...c) >= 230;
}

export function is_neutral_color(text: string): boolean {
  if (css_color_keyword(text)) return true;
  const c = parse_css_color(first_word(text));
  return c !== null && spread(c) <= 24;
}

interface Declaration {
  prop: string;
  value: string;
  important: boolean;
}

function style_declarations(text: string): Declaration[] {
  const out: Declaration[] = [];
  for (const decl of text.split(';')) {
    const i = decl.indexOf(':');
    if (i < 0) continue;
    const prop = decl.slice(0, i).trim().toLowerCase();
    if (!prop) continue;
    const raw = decl.slice(i + 1);
    out.push({ prop, value: raw.replace(/!important/i, '').trim(), important: /!\s*important/i.test(raw) });
  }
  return out;
}

export function parse_style_declarations(text: string): [string, string][] {
  return style_declarations(text).map((d) => [d.prop, d.value]);
}

export function declarations_allow_dark(list: [string, string][]): boolean {
  return list.every(([p, v]) => {
    if (p === 'color' || p === 'caret-color') return is_neutral_text_color(v);
    if (p === 'background' || p === 'background-color') return is_light_background(v);
    if (p === 'background-image') return css_color_keyword(v);
    return true;
  });
}

// The dark sheet makes the message's text colours and backgrounds give way
// through !important rules of its own. A declaration of the message that is
// !important too can still win (by its selector's weight, and always when it
// stands in a style attribute), so it qualifies only when its value defers
// to the sheet anyway. This holds for links as well: their colours are free,
// but the sheet draws them in its own link colour.
const DEFERS_TO_SHEET: Record<string, RegExp> = {
  color: /^(inherit|unset|currentcolor)$/i,
  background: /^(transparent|none|inherit|unset|initial)$/i,
  'background-color': /^(transparent|none|inherit|unset|initial)$/i,
};

function important_allow_dark(list: Declaration[]): boolean {
  return list.every((d) => !d.important || !(d.prop in DEFERS_TO_SHEET) || DEFERS_TO_SHEET[d.prop].test(d.value));
}

function allow_dark(list: Declaration[], link: boolean): boolean {
  if (!important_allow_dark(list)) return false;
  return link || declarations_allow_dark(list.map((d) => [d.prop, d.value]));
}

// A selector that names the `a` element, or mentions "hyperlink".
function names_link(selector: string): boolean {
  return /(^|[\s,>+~])a([:.\s,]|$)/i.test(selector) || /hyperlink/i.test(selector);
}

// The style sheet without its comments. A comment left open runs to the end
// of the sheet, as the engine reads it. One pass: every search starts where
// the last one ended.
function without_comments(css: string): string {
  let out = '';
  let at = 0;
  for (;;) {
    const open = css.indexOf('/*', at);
    if (open < 0) return out + css.slice(at);
    out += css.slice(at, open);
    const close = css.indexOf('*/', open + 2);
    if (close < 0) return out;
    at = close + 2;
  }
}

// The innermost rules of a style sheet: a selector without braces (the text
// since the brace before) and a block without braces. One pass over the
// text, so a sheet of any shape costs time in step with its length.
function innermost_rules(css: string): [string, string][] {
  const out: [string, string][] = [];
  let segment = 0;
  let selector = 0;
  let open = -1;
  for (let i = 0; i < css.length; i++) {
    const c = css.charCodeAt(i);
    if (c === 0x7b) {
      selector = segment;
      open = i;
      segment = i + 1;
    } else if (c === 0x7d) {
      if (open >= 0) out.push([css.slice(selector, open), css.slice(open + 1, i)]);
      open = -1;
      segment = i + 1;
    }
  }
  return out;
}

function inert_document(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

export function can_render_dark(html: string): boolean {
  const doc = inert_document(html);
  for (const style of Array.from(doc.querySelectorAll('style'))) {
    for (const [selector, block] of innermost_rules(without_comments(style.textContent ?? ''))) {
      if (!allow_dark(style_declarations(block), names_link(selector.trim()))) return false;
    }
  }
  for (const el of Array.from(doc.querySelectorAll('*'))) {
    const link = el.tagName.toLowerCase() === 'a';
    const style = el.getAttribute('style');
    if (style !== null && !allow_dark(style_declarations(style), link)) return false;
    if (link) continue;
    const bg = el.getAttribute('bgcolor');
    if (bg !== null && !is_light_background(bg)) return false;
    if (el.hasAttribute('background')) return false;
    const color = el.getAttribute('color') ?? (el.tagName.toLowerCase() === 'body' ? el.getAttribute('text') : null);
    if (color !== null && !is_neutral_text_color(color)) return false;
  }
  return true;
}

const STRIPPED = ['color', 'caret-color', 'background-color', 'background'];

// Parsed inside an inert document, so nothing in the fragment loads or runs.
export function strip_neutral_colors(html: string): string {
  const doc = document.implementation.createHTMLDocument('');
  const root = doc.createElement('div');
  const tpl = doc.createElement('template');
  tpl.innerHTML = html;
  root.append(tpl.content);
  for (const el of Array.from(root.querySelectorAll<HTMLElement>('[style]'))) {
    for (const prop of STRIPPED) {
      const v = el.style.getPropertyValue(prop);
      if (v && is_neutral_color(v)) el.style.removeProperty(prop);
    }
    if ((el.getAttribute('style') ?? '').trim() === '') el.removeAttribute('style');
  }
  for (const font of Array.from(root.querySelectorAll('font[color]'))) {
    if (is_neutral_color(font.getAttribute('color') ?? '')) font.removeAttribute('color');
  }
  return root.innerHTML;
}
