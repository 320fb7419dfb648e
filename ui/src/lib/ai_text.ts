// The plain text of a received message as the AI requests quote it: the
// summaries in the reader and the drafting prompt of a compose window both
// use it, so it lives below both features.
import type { MessageDetail } from '../bridge/types';

// Block elements end a line of the text; without the added line break their
// words would run into the next block's.
const LINE_ENDING = 'p, div, br, li, tr, h1, h2, h3, h4, blockquote';

// A run of white space: one match each, so no position is tried twice.
const WHITE_SPACE_RUN = /\s+/g;
const BLANKS = /[ \t\u00a0]+/g;

// White space as the prompt wants it, in one pass that stops once more than
// `limit` characters are written: a run holding a line break becomes that
// one line break, other runs of blanks one space, and the ends are trimmed.
function collapse_white_space(text: string, limit: number): string {
  let out = '';
  let at = 0;
  WHITE_SPACE_RUN.lastIndex = 0;
  for (let m = WHITE_SPACE_RUN.exec(text); m; m = WHITE_SPACE_RUN.exec(text)) {
    const word = text.slice(at, m.index);
    at = WHITE_SPACE_RUN.lastIndex;
    // The text's leading white space is trimmed.
    if (m.index === 0) continue;
    out += word;
    // Past the limit with a word last, nothing further changes what is kept.
    if (out.length > limit) return out;
    out += m[0].includes('\n') ? '\n' : m[0].replace(BLANKS, ' ');
  }
  return (out + text.slice(at)).trim();
}

// The whole text of a message for a prompt, of which the caller keeps the
// first `limit` characters (a longer text is cut short here, with enough
// left over for the caller to see that it was longer). A plain-text part
// with anything in it wins unchanged (trimmed); otherwise the HTML is read
// through an inert document: DOMParser runs no script and loads nothing,
// and the document is never attached to the page.
export function message_text_for_ai(detail: Pick<MessageDetail, 'text' | 'html'>, limit = Infinity): string {
  if (detail.text && detail.text.trim()) return detail.text.trim();
  if (!detail.html) return '';
  const doc = new DOMParser().parseFromString(detail.html, 'text/html');
  for (const el of Array.from(doc.querySelectorAll('style, script, head, title'))) el.remove();
  for (const el of Array.from(doc.querySelectorAll(LINE_ENDING))) el.appendChild(doc.createTextNode('\n'));
  return collapse_white_space(doc.body?.textContent ?? '', limit);
}

// Grapheme clusters: what a reader takes for one character (an emoji with
// its modifiers and joiners, a flag's two letters, a letter with its
// combining marks).
const CHARACTERS = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;

// Where a text longer than `limit` code units is cut: at the start of the
// character the limit falls in, so that a cut never leaves half a surrogate
// pair (JSON.stringify writes one as an escape the host refuses) nor a letter
// without its accents. Whether a character starts at the limit depends only
// on what comes before it and on the code point there, so the rest of the
// text is never read.
export function cut_point(text: string, limit: number): number {
  if (text.length <= limit) return text.length;
  if (CHARACTERS) return CHARACTERS.segment(text.slice(0, limit + 2)).containing(limit)?.index ?? limit;
  const c = text.charCodeAt(limit);
  return c >= 0xdc00 && c <= 0xdfff && limit > 0 ? limit - 1 : limit;
}

// Keeps what fits in the first `limit` characters (UTF-16 code units, as the
// page counts a string's length) and marks the cut on a line of its own.
export function cut_text(text: string, limit: number): string {
  return text.length > limit ? `${text.slice(0, cut_point(text, limit))}\n[…cut off]` : text;
}
