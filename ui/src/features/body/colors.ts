// The colour analysis that decides whether a message may be shown on the
// dark palette: it qualifies when it colours text only in greys, paints
// backgrounds only near-white and uses no background images (link colours
// are free). Also the neutral-colour stripping for dark editing in compose.
// Outside HTML is parsed into inert documents, never into the live page.
import { decode_css_escapes, read_sheet, without_comments } from './style_sheet';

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

// Declarations as the engine reads them: without comments (a comment may
// split "!important") and with CSS escapes decoded ("c\olor",
// "!\69mportant").
function style_declarations(text: string): Declaration[] {
  const out: Declaration[] = [];
  for (const decl of decode_css_escapes(without_comments(text)).split(';')) {
    const i = decl.indexOf(':');
    if (i < 0) continue;
    const prop = decl.slice(0, i).trim().toLowerCase();
    if (!prop) continue;
    const raw = decl.slice(i + 1);
    out.push({ prop, value: raw.replace(/!\s*important/i, '').trim(), important: /!\s*important/i.test(raw) });
  }
  return out;
}

export function parse_style_declarations(text: string): [string, string][] {
  return style_declarations(text).map((d) => [d.prop, d.value]);
}

// Paint of text that the dark sheet's colours do not reach: the fill and
// stroke of the glyphs (drawn instead of the colour) and their shadows. Only
// values that follow the text colour, or paint nothing, leave it to the sheet.
const TEXT_PAINT = new Set(['-webkit-text-fill-color', '-webkit-text-stroke-color', '-webkit-text-stroke', 'text-shadow']);
const FOLLOWS_TEXT_COLOR = /^(currentcolor|inherit|initial|unset|revert|none)$/i;

export function declarations_allow_dark(list: [string, string][]): boolean {
  return list.every(([p, v]) => {
    if (p === 'color' || p === 'caret-color') return is_neutral_text_color(v);
    if (p === 'background' || p === 'background-color') return is_light_background(v);
    if (p === 'background-image') return css_color_keyword(v);
    if (TEXT_PAINT.has(p)) return FOLLOWS_TEXT_COLOR.test(v.trim());
    return true;
  });
}

// A link's colours are free (the sheet draws links in its own colour), but
// not an image or gradient under it: the sheet clears background colours only.
function link_allows_dark(list: [string, string][]): boolean {
  return list.every(([p, v]) => {
    if (p === 'background') return !/url\(|gradient/i.test(v);
    if (p === 'background-image') return css_color_keyword(v);
    if (TEXT_PAINT.has(p)) return FOLLOWS_TEXT_COLOR.test(v.trim());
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

// A pseudo-element ("::first-line", "::before", or the old single-colon
// forms) takes none of the sheet's forced colours, which apply to elements:
// its own colours and backgrounds must leave the text to the sheet.
const PAINT = /^(color|caret-color|background|background-color|background-image)$/;
const PAINTS_NOTHING = /^(currentcolor|inherit|initial|unset|revert|none|transparent)$/i;

function pseudo_allows_dark(list: [string, string][]): boolean {
  return list.every(([p, v]) => !(PAINT.test(p) || TEXT_PAINT.has(p)) || PAINTS_NOTHING.test(v.trim()));
}

type RuleKind = 'element' | 'link' | 'pseudo';

function allow_dark(list: Declaration[], kind: RuleKind): boolean {
  if (!important_allow_dark(list)) return false;
  const pairs = list.map((d): [string, string] => [d.prop, d.value]);
  if (kind === 'pseudo') return pseudo_allows_dark(pairs);
  return kind === 'link' ? link_allows_dark(pairs) : declarations_allow_dark(pairs);
}

function names_pseudo_element(selector: string): boolean {
  return /::|:(before|after|first-line|first-letter)\b/i.test(selector);
}

function rule_kind(selector: string): RuleKind {
  if (names_pseudo_element(selector)) return 'pseudo';
  return names_link(selector) ? 'link' : 'element';
}

// A selector that names the `a` element, or mentions "hyperlink".
function names_link(selector: string): boolean {
  return /(^|[\s,>+~])a([:.\s,]|$)/i.test(selector) || /hyperlink/i.test(selector);
}

function inert_document(html: string): Document {
  return new DOMParser().parseFromString(html, 'text/html');
}

export function can_render_dark(html: string): boolean {
  const doc = inert_document(html);
  for (const style of Array.from(doc.querySelectorAll('style'))) {
    const sheet = read_sheet(style.textContent ?? '');
    // A sheet brought in from elsewhere cannot be read here, so nothing
    // says its colours would give way to the dark sheet's.
    if (sheet.imports.length) return false;
    for (const { selector, declarations } of sheet.blocks) {
      if (!allow_dark(declarations.flatMap(style_declarations), rule_kind(selector))) return false;
    }
  }
  // SVG text is filled black unless it says otherwise; the sheet's text
  // colour never reaches it.
  if (doc.querySelector('svg text, svg foreignObject')) return false;
  for (const el of Array.from(doc.querySelectorAll('*'))) {
    const link = el.tagName.toLowerCase() === 'a';
    const style = el.getAttribute('style');
    if (style !== null && !allow_dark(style_declarations(style), link ? 'link' : 'element')) return false;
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
