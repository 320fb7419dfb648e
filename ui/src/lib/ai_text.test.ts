// The text of a message as AI requests quote it.
import { expect, it } from 'vitest';
import { cut_text, message_text_for_ai } from './ai_text';

it.each([
  ['a plain part wins, trimmed and otherwise unchanged', { text: '\n  Hi  there,\n\n\nline two  \n', html: '<p>other</p>' }, 'Hi  there,\n\n\nline two'],
  ['no text and no html is empty', { text: null, html: null }, ''],
  ['a blank text part falls back to the html', { text: ' \n\t', html: '<p>One</p><p>Two</p>' }, 'One\nTwo'],
  [
    'style, script, head and title leave no text; paragraphs are lines without empty ones',
    {
      text: '   ',
      html:
        '<html><head><title>T</title><style>p{color:red}</style></head><body><script>alert(1)</script>' +
        '<p>First   paragraph</p>\n\n<p>Second\u00a0\u00a0one</p></body></html>',
    },
    'First paragraph\nSecond one',
  ],
  ['br, list items, rows and headings end lines', { text: null, html: '<h1>Head</h1>a<br><p>b</p><ul><li>x</li><li>y</li></ul><table><tr><td>c1</td><td>c2</td></tr></table>' }, 'Head\na\nb\nx\ny\nc1c2'],
  ['a quote ends a line', { text: null, html: '<div>Reply</div><blockquote>quoted</blockquote>after' }, 'Reply\nquoted\nafter'],
])('%s', (_name, detail, expected) => {
  expect(message_text_for_ai(detail)).toBe(expected);
});

it('reading the html runs none of its scripts or handlers', () => {
  (window as any).__ran = false;
  message_text_for_ai({ text: null, html: '<img src=x onerror="window.__ran = true"><script>window.__ran = true</script>hi' });
  expect((window as any).__ran).toBe(false);
});

it.each([
  ['at the limit nothing is cut', 'x'.repeat(10), 10, 'x'.repeat(10)],
  ['over it the cut is marked on its own line', 'x'.repeat(11), 10, `${'x'.repeat(10)}\n[…cut off]`],
])('%s', (_n, text, limit, expected) => {
  expect(cut_text(text, limit)).toBe(expected);
});

// Given the caller's limit, the text stops once it is longer, and cutting it
// keeps exactly what cutting the whole text would.
it.each([
  ['white space runs collapse before the limit counts', '<p>a</p>' + '<p>   </p>'.repeat(50) + '<p>b c</p>', 5],
  ['a long text stops just past the limit', '<p>' + 'word  '.repeat(100) + '</p>', 12],
  ['leading white space is not counted', '<p>' + ' \n'.repeat(40) + 'abc def</p>', 3],
  ['a text at the limit is whole', '<p>abc def</p>', 7],
])('%s', (_name, html, limit) => {
  const whole = message_text_for_ai({ text: null, html });
  const early = message_text_for_ai({ text: null, html }, limit);
  expect(cut_text(early, limit)).toBe(cut_text(whole, limit));
  expect(early.length).toBeLessThan(limit + 12);
});

// A cut never splits a character: what is kept ends before the character
// the limit falls in. (Its code units counted: `L` characters of "a" and
// then the character under test, with the limit inside it.)
const L = 10;
const a = (n: number) => 'a'.repeat(n);
it.each([
  ['an emoji across the limit', `${a(L - 1)}\u{1F600}b`, a(L - 1)],
  ['an emoji that ends at the limit is kept', `${a(L - 2)}\u{1F600}b`, `${a(L - 2)}\u{1F600}`],
  ['a flag with its second letter past the limit', `${a(L - 2)}\u{1F1EB}\u{1F1F7}b`, a(L - 2)],
  ['a flag with the limit inside its second letter', `${a(L - 3)}\u{1F1EB}\u{1F1F7}b`, a(L - 3)],
  ['a run of flags keeps whole flags', '\u{1F1EB}\u{1F1F7}'.repeat(5), '\u{1F1EB}\u{1F1F7}'.repeat(2)],
  ['a letter with its combining accent past the limit', `${a(L - 1)}e\u0301b`, a(L - 1)],
  ['a letter with two accents across the limit', `${a(L - 2)}e\u0301\u0323b`, a(L - 2)],
  ['a family of joined emoji across the limit', `${a(L - 4)}\u{1F468}\u200D\u{1F469}\u200D\u{1F467}b`, a(L - 4)],
  ['a skin tone past the limit', `${a(L - 2)}\u{1F44B}\u{1F3FD}b`, a(L - 2)],
  ['a CR LF across the limit', `${a(L - 1)}\r\nb`, a(L - 1)],
])('cut: %s', (_n, text, kept) => {
  expect(cut_text(text, L)).toBe(`${kept}\n[…cut off]`);
});
