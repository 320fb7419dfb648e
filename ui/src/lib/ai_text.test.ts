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
