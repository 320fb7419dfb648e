// The drafting request and the reading of the answer.
import { expect, it } from 'vitest';
import { detail, msg } from '../../test/fixtures';
import {
  draft_text_to_html, drafting_prompt, drafting_prompt_limit, drafting_system_prompt, drafting_source_limit, nodes_above_signature, notes_text,
  split_subject_line, type DraftingInput,
} from './prompt';

const base: DraftingInput = { mode: 'new', source: null, sender: 'Mia Example <me@example.com>', to: '', subject: '', instruction: '', notes: '' };

it.each<[string, Partial<DraftingInput>, string[]]>([
  ['a new message with nothing filled in', {}, ['Write a new email from the user.', '', 'The user: Mia Example <me@example.com>', 'Sending to: (not filled in yet)']],
  [
    'a new message with a subject, an instruction and notes',
    { to: 'Bob <bob@example.com>', subject: '  Lunch  ', instruction: ' ask about Friday ', notes: 'noon?\nnew place' },
    [
      'Write a new email from the user.', '', 'The user: Mia Example <me@example.com>', 'Sending to: Bob <bob@example.com>', 'Subject: Lunch',
      'What the user wants to say: ask about Friday', '', "The user's notes for the message (work these in):", 'noon?', 'new place',
    ],
  ],
  ['a blank subject and instruction leave their lines out', { subject: '  ', instruction: ' \t' }, ['Write a new email from the user.', '', 'The user: Mia Example <me@example.com>', 'Sending to: (not filled in yet)']],
])('%s', (_n, over, lines) => {
  expect(drafting_prompt({ ...base, ...over }).split('\n')).toEqual(lines);
});

it('a reply ends with the quoted message; its subject line is the source\'s, never the user\'s', () => {
  const source = detail(msg('7', { from: { name: 'Carol', email: 'carol@example.com' }, subject: '', date: null }), { text: 'Shall we meet?' });
  const lines = drafting_prompt({ ...base, mode: 'reply', source, to: 'Carol <carol@example.com>', subject: 'Re: x' }).split('\n');
  expect(lines[0]).toBe("Write the user's reply to this email.");
  expect(lines).not.toContain('Subject: Re: x');
  expect(lines.slice(-8)).toEqual(['', '--- Original email ---', 'From: Carol <carol@example.com>', 'To: Me <me@example.com>', 'Date: ', 'Subject: (No Subject)', '', 'Shall we meet?']);
});

it('a forward opens with the note line', () => {
  const source = detail(msg('7'));
  expect(drafting_prompt({ ...base, mode: 'forward', source }).split('\n')[0]).toBe('Write a short note to go with this email, which the user is forwarding.');
});

it('a source longer than 20,000 characters is cut, the mark on a line of its own', () => {
  const source = detail(msg('7'), { text: 'a'.repeat(drafting_source_limit) + 'b'.repeat(100) });
  const prompt = drafting_prompt({ ...base, mode: 'reply', source });
  expect(prompt.endsWith(`\n${'a'.repeat(drafting_source_limit)}\n[…cut off]`)).toBe(true);
});

it.each([
  [true, true, 'Put a short subject on the first line as "Subject: …", then a blank line, then the message. Stop after the last sentence'],
  [true, false, 'with no subject line. Stop after the last sentence of the message: no sign-off line (not even "Thanks," or "Best,")'],
  [false, true, 'then the message. End with a short sign-off and the user\'s first name.'],
  [false, false, 'Reply with only the text of the message, with no subject line. End with a short sign-off'],
])('system text with signature %s and subject %s', (signature, subject, part) => {
  const text = drafting_system_prompt(signature, subject);
  expect(text.startsWith('You write email for the user, in their voice:')).toBe(true);
  expect(text).toContain(part);
  expect(text).not.toMatch(/ {2}/);
});

it.each<[string, string, string | null, string]>([
  ['a subject line', 'Subject: Lunch on Friday\n\nHi Bob,\nnoon?', 'Lunch on Friday', 'Hi Bob,\nnoon?'],
  ['any case, leading white space, CR LF', '  \nSUBJECT:\tPlans \r\n\r\nBody', 'Plans', 'Body'],
  ['a subject line alone', 'subject: Only', 'Only', ''],
  ['nothing after the colon keeps the whole answer', 'Subject:\nHi Bob', null, 'Subject:\nHi Bob'],
  ['only blanks after the colon keep it too', 'Subject:   \nHi', null, 'Subject:   \nHi'],
  ['no subject line', '  Hi Bob,\nSubject: later  ', null, 'Hi Bob,\nSubject: later'],
])('split: %s', (_n, answer, subject, body) => {
  expect(split_subject_line(answer)).toEqual({ subject, body });
});

it('the body becomes escaped text with line breaks', () => {
  expect(draft_text_to_html('  a < b & "c"\r\nnext <img src=x onerror=alert(1)>\n ')).toBe(
    'a &lt; b &amp; &quot;c&quot;<br>next &lt;img src=x onerror=alert(1)&gt;',
  );
});

function editor(html: string): HTMLElement {
  const el = document.createElement('div');
  el.innerHTML = html;
  return el;
}

it.each([
  ['stops at the signature block', '<div>a</div>b<div class="qv-signature" data-signature="s">sig</div><div>after</div>', 2],
  ['stops at an element holding the quote header', '<div>a</div><div><div data-quote-header="">On …</div></div><blockquote type="cite">q</blockquote>', 1],
  ['stops at a quote', 'text<br><blockquote type="cite">q</blockquote>', 2],
  ['takes everything without a stop', '<p>a</p><p>b</p>', 2],
  ['is empty when the signature comes first', '<div class="qv-signature">sig</div>', 0],
])('top part %s', (_n, html, count) => {
  expect(nodes_above_signature(editor(html)).length).toBe(count);
});

it('notes: breaks and blocks are lines, at most one empty line, trimmed', () => {
  const el = editor('<div>noon?</div><div><br></div><div><br></div><div><br></div><p>new place</p>two<br>lines<div class="qv-signature">Mia</div>');
  expect(notes_text(nodes_above_signature(el))).toBe('noon?\n\nnew place\ntwo\nlines');
});

// The original's head lines are outside text of any length, as is a reply
// to all of its recipients: the whole request is cut, and the quoted text
// keeps its place.
it.each<[string, Partial<DraftingInput>]>([
  ['an original to 50,000 addresses', { source: detail(msg('7', { to: Array.from({ length: 50_000 }, (_, i) => ({ name: `N${i}`, email: `n${i}@example.com` })) }), { text: 'Shall we meet?' }) }],
  ['an original from a 300,000-character name', { source: detail(msg('7', { from: { name: 'n'.repeat(300_000), email: 'n@example.com' } }), { text: 'Shall we meet?' }) }],
  ['an original with a 300,000-character subject', { source: detail(msg('7', { subject: '\u{1F600}'.repeat(150_000) }), { text: 'Shall we meet?' }) }],
  ['a reply to all of 50,000 addresses', { to: 'a@example.com, '.repeat(50_000), source: detail(msg('7'), { text: 'Shall we meet?' }) }],
])('%s: the request is cut and quotes the text', (_n, over) => {
  const prompt = drafting_prompt({ ...base, mode: 'replyAll', ...over });
  expect(prompt.length).toBeLessThanOrEqual(drafting_prompt_limit + 20);
  expect(prompt).toContain('\nShall we meet?');
  expect(prompt).not.toMatch(/[\ud800-\udbff](?![\udc00-\udfff])/);
});
