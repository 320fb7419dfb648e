// The one complete HTML document a message body frame shows: the sanitized
// content (or the plain text in a preformatted block), a style sheet made
// from the variant, the reading font and the quote colours, and a fixed tail
// that keeps the document exactly as high as its content.
import { escape_html } from '../../lib/display';
import { font_size_px, font_stack, type FontChoice } from '../../lib/settings';
import { can_render_dark } from './colors';
import { content_direction, first_strong, type TextDir } from './direction';
import { read_sheet, without_comments } from './style_sheet';
import { sanitize_message_html } from './sanitize';

export type QuoteColors = readonly [string, string, string] | readonly string[] | null;
export type BodyVariant = 'white' | 'dark-html' | 'plain';

export function quote_color_css(colors: QuoteColors | null | undefined): string {
  if (!colors) return '';
  const rules: string[] = [];
  for (let n = 1; n <= 6; n++) {
    const c = colors[(n - 1) % 3];
    const selector = Array(n).fill('blockquote').join(' ');
    rules.push(
      `${selector}{border-left:2px solid ${c} !important;color:${c} !important;margin-left:0 !important;padding-left:12px !important}`,
    );
  }
  for (let i = 0; i < 3; i++) rules.push(`.q${i + 1}{color:${colors[i]}}`);
  return rules.join('\n');
}

// A line that begins with groups of optional white space and ">" is a quote
// of as many levels as it has ">" signs in that run. A CR LF (mail's own line
// end) and a lone CR are one line end each, as the document's parser would
// read them: a CR left inside a quote's span would draw a second break.
export function plain_text_html(text: string, colored: boolean): string {
  if (!colored) return escape_html(text.replace(/\r\n?/g, '\n'));
  return text
    .split(/\r\n?|\n/)
    .map((line) => {
      const m = /^(?:\s*>)+/.exec(line);
      const html = escape_html(line);
      if (!m) return html;
      const k = (m[0].match(/>/g) ?? []).length;
      return `<span class="q${((k - 1) % 3) + 1}">${html}</span>`;
    })
    .join('\n');
}

export interface BodyContent {
  html: string;
  isHtml: boolean;
  // The body's direction, decided from the text (direction.ts); null when
  // the message sets its own on its `html` or `body`.
  dir: TextDir | null;
}

export function body_content(message: { html?: string | null; text?: string | null }, colored: boolean): BodyContent {
  if (typeof message.html === 'string' && message.html !== '') {
    const html = sanitize_message_html(message.html);
    return { html, isHtml: true, dir: content_direction(html) };
  }
  // Each line of a plain-text body takes its direction from its own text
  // (`unicode-bidi: plaintext` in the style sheet); the block's direction,
  // for lines without a letter, is the text's first.
  const text = message.text ?? '';
  const dir = first_strong(text) ?? 'ltr';
  return { html: `<pre dir="${dir}">${plain_text_html(text, colored)}</pre>`, isHtml: false, dir };
}

export function body_variant(isHtml: boolean, dark: boolean, darkAllowed: boolean): BodyVariant {
  if (!isHtml) return 'plain';
  return dark && darkAllowed ? 'dark-html' : 'white';
}

// The reading font as a CSS shorthand; the size is only ever one of the
// offered sizes, and the family stack holds no character that could end the
// declaration.
export function font_shorthand(font: Partial<FontChoice> | null | undefined): string {
  return `${font_size_px(font, 15)}px/1.5 ${font_stack(font)}`;
}

const FIXED_TAIL =
  'html,body{height:auto !important;min-height:0 !important}\nhtml{overflow-y:hidden !important}';

// A sender's animations and transitions never run (sanitize.ts takes those
// of `style` attributes out). An important declaration in a cascade layer
// outweighs every important one outside layers and those of later layers,
// whatever their selectors; this anonymous layer is the document's first
// (the message's sheets follow this one) and no sheet can add to it.
const STILL = '@layer{*,::before,::after{animation:none !important;transition:none !important}}';

export function body_style(variant: BodyVariant, dark: boolean, font: Partial<FontChoice> | null | undefined, quoteColors: QuoteColors): string {
  const F = font_shorthand(font);
  const base = `body{padding:20px 28px;font:${F};overflow-wrap:anywhere}\nimg{max-width:100%;height:auto}\nblockquote[type=cite]{border-left:2px solid #6b6bd6;margin-left:0;padding-left:14px}`;
  let rules: string;
  if (variant === 'white') {
    // The sheet's white and text colour sit on the root with no weight at
    // all, so that the message's own page colours win as they would in a
    // window of its own: its body's bgcolor, background and text
    // attributes, and any rule of its own for the root or the body.
    rules = [
      ':root,:root *{color-scheme:light !important}',
      'html,body{margin:0}',
      ':where(html){background:#fff;color:#111}',
      base,
    ].join('\n');
  } else if (variant === 'dark-html') {
    // The message's own text colours and backgrounds give way on every
    // element, the root and the body included (a message that only whitens
    // its body or blackens its text qualifies), and so do its link colours:
    // whatever the message sets without !important is drawn in the palette's
    // colours. Quotes inherit too, unless the quote colours that follow
    // colour them.
    rules = [
      ':root,:root *{color-scheme:dark !important}',
      'html,body{margin:0;background:transparent;color:#f2f2f7 !important}',
      base,
      'a{color:#4aa3ff !important}',
      'body *:not(a,blockquote){color:inherit !important;caret-color:auto !important}',
      'blockquote{color:inherit !important}',
      'html,body,body *{background-color:transparent !important}',
    ].join('\n');
  } else {
    const [scheme, text, link] = dark ? ['dark', '#f2f2f7', '#4aa3ff'] : ['light', '#1d1d1f', '#0a66d6'];
    rules = [
      `:root{color-scheme:${scheme}}`,
      `html,body{margin:0;background:transparent;color:${text}}`,
      `a{color:${link}}`,
      'body{padding:20px 28px}',
      `pre{white-space:pre-wrap;font:${F};margin:0;unicode-bidi:plaintext}`,
    ].join('\n');
  }
  return [STILL, rules, quote_color_css(quoteColors), FIXED_TAIL].filter(Boolean).join('\n');
}

// The colour scheme a variant is drawn in.
export function variant_scheme(variant: BodyVariant, dark: boolean): 'light' | 'dark' {
  if (variant === 'white') return 'light';
  if (variant === 'dark-html') return 'dark';
  return dark ? 'dark' : 'light';
}

const SCHEME_QUERY = /prefers-color-scheme\s*:\s*(dark|light)/gi;

// The engine answers `prefers-color-scheme` for the whole window, from the
// application's theme, in every frame alike; a message's own dark-mode rules
// would then colour its text for a dark page on the white sheet. Its style
// sheets (and their `media` attributes) are given the sheet's scheme
// instead: the query for it becomes one that always holds, the other one
// that never does. Comments go first, as the engine reads past them.
//
// A sheet the message imports cannot be rewritten. It is brought in only
// while the engine's own answer is the sheet's scheme, so inside it too the
// query answers as the sheet is drawn; while the engine answers otherwise
// (the dark palette's white sheet) the message is drawn without it.
export function content_for_scheme(html: string, scheme: 'light' | 'dark'): string {
  if (!/<style/i.test(html)) return html;
  const doc = new DOMParser().parseFromString(html, 'text/html');
  let changed = false;
  for (const style of Array.from(doc.querySelectorAll('style'))) {
    const text = style.textContent ?? '';
    const answered = sheet_for_scheme(text, scheme);
    if (answered !== text) {
      style.textContent = answered;
      changed = true;
    }
    const media = style.getAttribute('media');
    if (media && /prefers-color-scheme/i.test(media)) {
      style.setAttribute('media', media.replace(SCHEME_QUERY, scheme_answer(scheme)));
      changed = true;
    }
  }
  return changed ? doc.documentElement.outerHTML : html;
}

const scheme_answer = (scheme: 'light' | 'dark') => (_m: string, asked: string) =>
  asked.toLowerCase() === scheme ? 'width >= 0' : 'width < 0';

function sheet_for_scheme(text: string, scheme: 'light' | 'dark'): string {
  const css = /prefers-color-scheme/i.test(text) ? without_comments(text).replace(SCHEME_QUERY, scheme_answer(scheme)) : text;
  const { imports } = read_sheet(css);
  if (!imports.length) return css;
  let out = '';
  let at = 0;
  for (const rule of imports) {
    out += css.slice(at, rule.start) + `${rule.name} ${import_for_scheme(rule.prelude, scheme)};`;
    at = rule.end;
  }
  return out + css.slice(at);
}

// An import's prelude: its address, an optional layer and supports
// condition, then its media queries, to which the engine's answer is added.
function import_for_scheme(prelude: string, scheme: 'light' | 'dark'): string {
  const text = without_comments(prelude).trim();
  const parts: string[] = [];
  let at = component_end(text, 0);
  parts.push(text.slice(0, at));
  for (const head of [/^layer\b/i, /^supports\(/i]) {
    while (at < text.length && /\s/.test(text[at])) at++;
    if (!head.test(text.slice(at))) continue;
    const end = component_end(text, at);
    parts.push(text.slice(at, end));
    at = end;
  }
  parts.push(media_with(text.slice(at).trim(), `(prefers-color-scheme: ${scheme})`));
  return parts.join(' ');
}

// Where the component value starting at `i` ends: a string, a bracketed
// block or a function with its arguments, or a word.
function component_end(text: string, i: number): number {
  let depth = 0;
  let j = i;
  while (j < text.length) {
    const c = text[j];
    if (c === '"' || c === "'") {
      const close = text.indexOf(c, j + 1);
      j = close < 0 ? text.length : close + 1;
      if (depth === 0) return j;
      continue;
    }
    if (c === '(') depth++;
    else if (c === ')') {
      depth--;
      if (depth <= 0) return j + 1;
    } else if (depth === 0 && (/\s/.test(c) || c === ',')) return j;
    j++;
  }
  return j;
}

// A media query list that holds where `list` holds and `condition` holds.
// The frame is a screen: a query "not print" always holds there, one that
// negates "screen" or "all" cannot be joined and is left out (a list left
// empty never holds).
function media_with(list: string, condition: string): string {
  if (!list) return condition;
  const out: string[] = [];
  for (const raw of split_top_level(list, ',')) {
    const query = raw.trim();
    const word = /^[A-Za-z-]+/.exec(query)?.[0].toLowerCase();
    if (word === 'not' && !/^not\s*\(/i.test(query)) {
      const type = /^not\s+([A-Za-z-]+)/i.exec(query)?.[1].toLowerCase();
      if (type && type !== 'screen' && type !== 'all') out.push(condition);
    } else if (word && word !== 'not' && query[word.length] !== '(') out.push(`${query} and ${condition}`);
    else if (query) out.push(`(${query}) and ${condition}`);
  }
  return out.length ? out.join(', ') : 'not all';
}

function split_top_level(text: string, separator: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let at = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '(') depth++;
    else if (c === ')') depth = Math.max(0, depth - 1);
    else if (c === separator && depth === 0) {
      out.push(text.slice(at, i));
      at = i + 1;
    }
  }
  out.push(text.slice(at));
  return out;
}

export function new_doc_token(): string {
  return Math.random().toString(36).slice(2);
}

// The content of an HTML message is itself a whole `html` element; the
// parser folds it into this body, so its own style sheets apply, and so do
// the attributes of its `html` and `body`: a message that sets its
// direction keeps it, any other is given the one its text decides (`dir`,
// from `body_content`; worked out here when not given).
//
// The base is the frame's own document: a `srcdoc` document would otherwise
// resolve relative addresses against the page holding the frame, so "#end"
// would name the interface's page, and following it would load that page
// into the frame instead of moving to the place in the message.
export function body_document(token: string, style: string, content: string, dir: TextDir | null = content_direction(content)): string {
  const body = dir ? `<body dir="${dir}">` : '<body>';
  return `<!doctype html><html data-doc="${token}"><head><meta charset="utf-8"><base href="about:srcdoc" target="_blank"><style>${style}</style></head>${body}${content}</body></html>`;
}

// Everything the frame needs for one message and palette: `html` is the
// content as the variant's document holds it.
export interface BodyPlan {
  content: BodyContent;
  darkAllowed: boolean;
  variant: BodyVariant;
  style: string;
  html: string;
}

export function variant_content(content: BodyContent, variant: BodyVariant, dark: boolean): string {
  return content.isHtml ? content_for_scheme(content.html, variant_scheme(variant, dark)) : content.html;
}

export function plan_body(
  message: { html?: string | null; text?: string | null },
  dark: boolean,
  font: Partial<FontChoice> | null | undefined,
  quoteColors: QuoteColors,
): BodyPlan {
  const content = body_content(message, !!quoteColors);
  const darkAllowed = content.isHtml && dark ? can_render_dark(content.html) : false;
  const variant = body_variant(content.isHtml, dark, darkAllowed);
  return { content, darkAllowed, variant, style: body_style(variant, dark, font, quoteColors), html: variant_content(content, variant, dark) };
}
