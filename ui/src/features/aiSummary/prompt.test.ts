// The user text of a summary: its layout and its two limits.
import { expect, it } from 'vitest';
import { detail, msg } from '../../test/fixtures';
import { build_summary_prompt, summary_message_limit, summary_prompt_limit, summary_system_prompt } from './prompt';

const d = (id: string, text: string, over = {}) => detail(msg(id, over), { text });

it('the system text quotes the bullet it asks for', () => {
  expect(summary_system_prompt).toContain('starting with "• " for the key points');
  expect(summary_system_prompt.endsWith("Use the email's language.")).toBe(true);
});

it('a two-message conversation: the summarise line, then each block with its five header lines', () => {
  const a = d('1', 'Older text', { from: { name: 'Ann Lee', email: 'ann@example.com' }, subject: 'Plan', date: null });
  const b = d('2', 'Newer text', { from: null, to: [], subject: '' });
  const lines = build_summary_prompt([a, b]).split('\n');
  expect(lines.slice(0, 10)).toEqual([
    'Summarize this email conversation (oldest message first).',
    '',
    '--- Message 1 of 2 ---',
    'From: Ann Lee <ann@example.com>',
    'To: Me <me@example.com>',
    'Date: ',
    'Subject: Plan',
    '',
    'Older text',
    '',
  ]);
  expect(lines.slice(10)).toEqual(['--- Message 2 of 2 ---', 'From: ', 'To: ', expect.stringMatching(/^Date: .+ at /), 'Subject: (No Subject)', '', 'Newer text']);
});

it('a single message of 30,000 characters is cut to its first 12,000', () => {
  const text = 'a'.repeat(summary_message_limit) + 'b'.repeat(18_000);
  const prompt = build_summary_prompt([d('1', text)]);
  expect(prompt.startsWith('Summarize this email.\n\n--- Email ---\n')).toBe(true);
  expect(prompt.endsWith(`\n\n${'a'.repeat(summary_message_limit)}\n[…cut off]`)).toBe(true);
  expect(prompt).not.toContain('ab');
});

it('five messages of 12,000 characters: the two oldest blocks are left out', () => {
  const five = ['1', '2', '3', '4', '5'].map((id) => d(id, id.repeat(summary_message_limit)));
  const prompt = build_summary_prompt(five);
  const quoted = prompt.slice(prompt.indexOf('\n\n') + 2);
  expect(quoted.startsWith('[Earlier messages left out]\n\n--- Message 3 of 5 ---\n')).toBe(true);
  expect(quoted).not.toContain('--- Message 2 of 5');
  expect(quoted).toContain('--- Message 5 of 5 ---');
  expect(quoted.length).toBeLessThanOrEqual(summary_prompt_limit);
});

it('a last block that is still too long is cut to the limit', () => {
  const prompt = build_summary_prompt([d('1', 'x', { subject: 's'.repeat(50_000) }), d('2', 'y', { subject: 's'.repeat(50_000) })]);
  const head = 'Summarize this email conversation (oldest message first).\n\n';
  expect(prompt.length).toBe(head.length + summary_prompt_limit);
  expect(prompt.slice(head.length).startsWith('[Earlier messages left out]\n\n--- Message 2 of 2 ---')).toBe(true);
});

const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

it.each([
  // One of the two falls inside an emoji whatever the head's length.
  ['a last block of emoji cut to the limit', [d('1', 'x'), d('2', 'y', { subject: '\u{1F600}'.repeat(30_000) })]],
  ['a last block of emoji one unit on cut to the limit', [d('1', 'x'), d('2', 'y', { subject: 'a' + '\u{1F600}'.repeat(30_000) })]],
  ['a message text of emoji cut to its limit', [d('1', 'a' + '\u{1F600}'.repeat(10_000))]],
])('%s never leaves half a character', (_n, details) => {
  expect(build_summary_prompt(details)).not.toMatch(LONE_SURROGATE);
});
