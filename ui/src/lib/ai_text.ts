// The plain text of a received message as the AI requests quote it: the
// summaries in the reader and the drafting prompt of a compose window both
// use it, so it lives below both features.
import type { MessageDetail } from '../bridge/types';

// Block elements end a line of the text; without the added line break their
// words would run into the next block's.
const LINE_ENDING = 'p, div, br, li, tr, h1, h2, h3, h4, blockquote';

// The whole text of a message for a prompt. A plain-text part with anything
// in it wins unchanged (trimmed); otherwise the HTML is read through an inert
// document: DOMParser runs no script and loads nothing, and the document is
// never attached to the page.
export function message_text_for_ai(detail: Pick<MessageDetail, 'text' | 'html'>): string {
  if (detail.text && detail.text.trim()) return detail.text.trim();
  if (!detail.html) return '';
  const doc = new DOMParser().parseFromString(detail.html, 'text/html');
  for (const el of Array.from(doc.querySelectorAll('style, script, head, title'))) el.remove();
  for (const el of Array.from(doc.querySelectorAll(LINE_ENDING))) el.appendChild(doc.createTextNode('\n'));
  const text = doc.body?.textContent ?? '';
  return text
    .replace(/\s*\n\s*/g, '\n')
    .replace(/[ \t\u00a0]+/g, ' ')
    .trim();
}

// Keeps the first `limit` characters (UTF-16 code units, as the page counts
// a string's length) and marks the cut on a line of its own.
export function cut_text(text: string, limit: number): string {
  return text.length > limit ? `${text.slice(0, limit)}\n[…cut off]` : text;
}
