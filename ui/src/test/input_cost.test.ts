// What a stranger's mail costs the page: every text transform that message
// content reaches runs, on input built to be expensive, in about the time it
// takes on ordinary input of the same size, and gives output a small
// multiple of its input. Times are compared as a ratio of the fastest of a
// few runs each, so a loaded machine slows both sides alike; a transform that
// rescans its input is hundreds of times slower at this size, not a few.
import { expect, it } from 'vitest';
import { html_to_plain_text, parse_fragment } from '../features/editor/convert';
import { sanitize_message_html } from '../features/body/sanitize';
import { find_matches } from '../features/rawSource/find';
import { message_text_for_ai } from '../lib/ai_text';
import { build_summary_prompt } from '../features/aiSummary/prompt';
import { detail, msg } from './fixtures';
import { decode_encoded_words, text_to_html } from '../lib/display';
import { entered_addresses, take_suggestion, token_is_finished } from '../features/addressField/token';
import { build_conversation_rows } from '../features/messageList/rows';
import type { MessageSummary } from '../bridge/types';

const SIZE = 200_000;

// `piece` repeated to about SIZE characters, between `head` and `tail`.
function run_of(piece: string, head = '', tail = ''): string {
  return head + piece.repeat(Math.floor((SIZE - head.length - tail.length) / piece.length)) + tail;
}

const ORDINARY_HTML = run_of('<p>Ordinary text, <b>some bold</b> and a link https://example.org/a.</p>\n');
const ORDINARY_TEXT = run_of('Ordinary words of a line, and a link https://example.org/a\n');

// A transform of a text, or of what `prepare` makes of it beforehand (the
// editor's content is a document tree the page has parsed already).
type Transform = ((input: string) => string) & { prepare?: (input: string) => unknown };

const ai_text: Transform = (html) => message_text_for_ai({ text: null, html });
const editor_text: Transform = Object.assign((root: unknown) => html_to_plain_text(root as Element), {
  prepare: parse_fragment,
}) as unknown as Transform;

// Each row: a transform, input built to be expensive for it, ordinary input
// of the same size, and how many times its input the output may be (4
// unless said).
// A conversation: the texts of its messages, oldest first, between form feeds.
const summary: Transform = Object.assign((details: unknown) => build_summary_prompt(details as never), {
  prepare: (text: string) => text.split('\f').map((t, i) => detail(msg(String(i)), { text: t })),
}) as unknown as Transform;

// One conversation of a message per line, sent by the name on the line.
const participants: Transform = Object.assign(
  (thread: unknown) => build_conversation_rows(thread as MessageSummary[], true, [], '')[0].participants ?? '',
  {
    prepare: (text: string): MessageSummary[] =>
      text.split('\n').map((name, i) => ({
        id: String(i + 1), folderId: 'INBOX', from: { name, email: 'a@b.test' }, to: [], subject: '', preview: '',
        date: null, unread: false, flagged: false, flagColor: null, hasAttachments: false, attachmentNames: [], attachmentPlaces: [],
        mailKind: null, mailKindReason: null, threadKey: 'one', logoDomain: null,
      })),
  },
) as unknown as Transform;

// Numbered names, a line each, to about SIZE characters.
function numbered_lines(): string {
  const lines: string[] = [];
  for (let i = 0, length = 0; length < SIZE; i++) {
    lines.push(`s${i}`);
    length += lines[i].length + 1;
  }
  return lines.join('\n');
}

const rows: Array<[string, Transform, string, string, number?]> = [
  ['AI text, a run of spaces', ai_text, run_of(' ', '<p>a', 'b</p>'), ORDINARY_HTML],
  ['AI text, a run of spaces and line breaks', ai_text, run_of(' \u00a0', '<pre>a\n', 'b</pre>'), ORDINARY_HTML],
  // Each message left out of a summary once costs the same, however many.
  ['summary, a conversation of many short messages', summary, run_of(`${'word '.repeat(80)}\f`), run_of(`${'word '.repeat(4000)}\f`)],
  ['editor text, a run of spaces before a word', editor_text, run_of(' ', '<p>a', 'b</p>'), ORDINARY_HTML],
  ['editor text, a run of wide spaces before a word', editor_text, run_of('\u2003', '<p>a', 'b</p>'), ORDINARY_HTML],
  ['editor text, a run of line breaks in a cell', editor_text, run_of('\n', '<table><tr><td>a', 'b</td></tr></table>'), ORDINARY_HTML],
  // Text of "<" is written back escaped, "&lt;".
  ['sanitizing, a run of <', sanitize_message_html, run_of('<'), ORDINARY_HTML, 5],
  ['sanitizing, a run of unclosed attribute quotes', sanitize_message_html, run_of('<a title="x>'), ORDINARY_HTML],
  ['links in plain text, a run of scheme starts', text_to_html, run_of('http:/'), ORDINARY_TEXT],
  ['encoded words, a run of unclosed words', decode_encoded_words, run_of('=?a?B?x'), run_of('=?utf-8?B?Y2Fmw6k=?= ')],
  ['encoded words, white space between unclosed words', decode_encoded_words, run_of('?=   '), run_of('=?utf-8?B?Y2Fmw6k=?= ')],
  ['address field, a token of unclosed <', (s) => String(token_is_finished(s)), run_of('<', '', '>x'), ORDINARY_TEXT],
  ['address field, addresses of unclosed <', (s) => [...entered_addresses(s, s.length)].join(), run_of('<', 'a', ','), ORDINARY_TEXT, 2],
  ['address field, spaces before the token', (s) => take_suggestion(s, s.length - 1, { email: 'a@b.test' }), run_of(' ', 'a', 'b'), ORDINARY_TEXT],
  ['conversation participants, every message from another sender', participants, numbered_lines(), run_of('sender\n', '', 'x')],
  ['find in the source, a run of almost matches', (s) => String(find_matches(s, 'aaab').length), run_of('a'), ORDINARY_TEXT],
];

function fastest_ms(t: Transform, text: string, enough: number): { ms: number; out: string } {
  let best = Infinity;
  let out = '';
  for (let k = 0; k < 5; k++) {
    const input = (t.prepare ? t.prepare(text) : text) as string;
    const start = performance.now();
    out = t(input);
    best = Math.min(best, performance.now() - start);
    // A clear pass needs no more runs. A slow run is tried again: on a busy
    // machine one run may lose the processor for longer than the whole
    // work takes, and only the fastest tells the cost.
    if (best <= enough) break;
  }
  return { ms: best, out };
}

it.each(rows)('%s costs about what ordinary input does', (_name, transform, hostile, benign, output_factor = 4) => {
  expect(hostile.length).toBeGreaterThan(SIZE * 0.9);
  expect(benign.length).toBeGreaterThan(SIZE * 0.9);
  const ordinary = fastest_ms(transform, benign, 0);
  // Small times are noise: what counts is a cost that grows with the input.
  const allowed = Math.max(ordinary.ms * 10, 20);
  const built = fastest_ms(transform, hostile, allowed);
  expect(built.ms).toBeLessThanOrEqual(allowed);
  expect(built.out.length).toBeLessThanOrEqual(hostile.length * output_factor);
}, 300_000);
