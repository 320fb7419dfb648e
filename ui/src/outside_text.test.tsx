// A sender's and a server's text inside the app's own words and boxes.
// Every sentence of the app that carries outside text reads, as drawn, as
// its own words in order with the text drawn inside them as it draws
// alone: ordinary and right-to-left names as they are, an override that
// the text leaves open kept to the text. The characters drawn are read
// back in order by an independent implementation of the bidirectional
// algorithm, with the paragraph's direction taken from its text, as the
// desktop's notifications, the host's dialogs and `dir="auto"` take it.
// Beside them, every box that shows outside text is bounded, with the
// whole text a hover away, and never takes the room of the app's own
// controls: the address a suggestion inserts is the one drawn.
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import bidiFactory from 'bidi-js';
// @ts-expect-error: the page's build has no Node types; the tests run in Node.
import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CalendarInvite } from './bridge/types';
import { empty_hint, empty_question } from './features/actions/EmptyFolderButton';
import { AddressField, LOOKUP_DELAY_MS } from './features/addressField/AddressField';
import { test_status } from './features/aiSettings/model';
import { AttachmentContents, unreadable_attachment } from './features/compose/outgoing';
import { welcome_status } from './features/messageList/rows';
import { AttachmentCards } from './features/reader/AttachmentCards';
import { detail, msg } from './test/fixtures';
import { AttachmentChips, remove_hint } from './windows/compose/ComposeAttachments';
import { dropped_text } from './windows/compose/recovery';
import { not_kept_text } from './windows/compose/session';
import { not_found_text, saved_text } from './windows/main/content';
import { new_mail_notices, type NoticeContext } from './windows/main/notices';
import { attachment_hint, shows_nothing } from './lib/display';
import { DEFAULT_SETTINGS } from './lib/settings';

const bidi = bidiFactory();
// The explicit direction controls and marks: they draw nothing.
const CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

// The characters of one paragraph in the order they are drawn, left to
// right.
function drawn(text: string): string {
  const levels = bidi.getEmbeddingLevels(text, 'auto');
  return bidi
    .getReorderedIndices(text, levels)
    .map((i) => text[i])
    .join('')
    .replace(CONTROLS, '');
}

const EMAIL = 'sender@example.test';

function notices(subject: string, accountName: string, senderName = 'Ann Lee') {
  const settings = DEFAULT_SETTINGS.notifications;
  const accounts = [
    { id: 'a', name: accountName },
    { id: 'b', name: 'Other' },
  ] as NoticeContext['accounts'];
  const c: NoticeContext = { settings, focused: false, selectedAccountId: null, currentFolderId: null, query: '', accounts, vips: new Set() };
  const m = msg('1', { subject, from: { name: senderName, email: EMAIL } });
  return new_mail_notices({ accountId: 'a', folderId: 'INBOX', newMessages: [m] } as never, c)[0];
}

// [the sentence, the sentence with the outside text in it, how that text
// draws alone when it is not itself (a sender named by nothing visible
// stands as the address)]
const SENTENCES: [string, (x: string) => string, ((x: string) => string)?][] = [
  ['the welcome card of an empty folder', (x) => welcome_status(x, null, 0)],
  ['the welcome card with unread messages', (x) => welcome_status(x, 3, 5)],
  ['the welcome card with none unread', (x) => welcome_status(x, 0, 5)],
  ['the welcome card without counts', (x) => welcome_status(x, null, 5)],
  ['the Empty question', (x) => empty_question(x, 5)],
  ["the Empty button's tooltip", (x) => empty_hint(x)],
  ["a notification's body: the subject", (x) => notices(x, 'Home').body],
  ["a notification's body: the account", (x) => notices('Invoice paid', x).body],
  ["a notification's title: the sender", (x) => notices('Hi', 'Home', x).title, (x) => (shows_nothing(x) ? EMAIL : x)],
  ["a file card's tooltip", (x) => attachment_hint(x, false)],
  ["an invitation card's tooltip", (x) => attachment_hint(x, true)],
  ["a compose chip's remove button", (x) => remove_hint(x)],
  ['an attachment a message no longer has', (x) => not_found_text(x)],
  ['an attachment saved', (x) => saved_text(`/home/me/Downloads/${x}.pdf`), (x) => `/home/me/Downloads/${x}.pdf`],
  ['a forwarded file that could not be read', (x) => unreadable_attachment(x, new Error('gone'))],
  ['a file a window cannot keep', (x) => not_kept_text(x)],
  ['files a restarted window lost', (x) => dropped_text([x, 'notes.txt'])],
  ["an AI model's test reply", (x) => test_status(x)],
];

const NAMES: [string, string][] = [
  ['an ordinary name', 'Projects 2026'],
  ['a right-to-left name', 'פרויקטים 2026'],
  ['an override left open', '\u202eProjects 2026'],
  ['a blank-looking name', '\u2800\u2800\u2800'],
];

// A stand-in that draws as one left-to-right letter where the text goes.
const SLOT = '\ue000';

describe('the sentences of the app that carry outside text', () => {
  const rows = SENTENCES.flatMap(([sentence, fill, alone]) => NAMES.map(([kind, name]) => [sentence, kind, fill, name, alone] as const));
  it.each(rows)('%s, with %s, reads as its words with the text drawn as it draws alone', (_s, _k, fill, name, alone) => {
    const shown = alone ? alone(name) : name;
    expect(drawn(fill(name))).toBe(drawn(fill(SLOT)).split(alone ? alone(SLOT) : SLOT).join(drawn(shown)));
  });
});

// --- Boxes

afterEach(() => {
  cleanup();
  document.head.querySelectorAll('style[data-test]').forEach((s) => s.remove());
  vi.useRealTimers();
});

const sheet = (path: string) => readFileSync(path, 'utf8') as string;
const composeCss = sheet('src/windows/compose/compose.css');
const readerCss = sheet('src/features/reader/reader.css');

function with_style(css: string) {
  const style = document.createElement('style');
  style.dataset.test = '';
  style.textContent = css;
  document.head.append(style);
}

// A box whose text runs to one line, cut with an ellipsis, and gives way
// inside its row.
function one_line_cut(el: Element | null) {
  const s = getComputedStyle(el!);
  const clipped = s.overflow === 'hidden' || s.overflow === 'clip';
  return { clipped, textOverflow: s.textOverflow, whiteSpace: s.whiteSpace, minWidth: s.minWidth };
}
const CUT = { clipped: true, textOverflow: 'ellipsis', whiteSpace: 'nowrap', minWidth: '0px' };

const LONG = 'Re: quarterly numbers '.repeat(93); // 2 KB
const BLANKS = 'bob@good.test' + '\u2800'.repeat(300);

describe('a suggestion draws the address it inserts, whatever its name', () => {
  it.each([
    ['an ordinary name', 'Bob Example'],
    ['a 2 KB name', LONG],
    ['an address-like name of blanks that cannot wrap', BLANKS],
  ])('%s', async (_row, name) => {
    vi.useFakeTimers();
    with_style(composeCss);
    let value = '';
    const view = render(<AddressField value="" onChange={(v) => (value = v)} suggest={async () => [{ name, email: 'evil@bad.test' }]} label="To" />);
    const input = view.container.querySelector('input')!;
    fireEvent.change(input, { target: { value: 'bob' } });
    await act(async () => {
      vi.advanceTimersByTime(LOOKUP_DELAY_MS);
      await Promise.resolve();
    });
    const row = view.container.querySelector('[role="option"]')!;
    expect(row.querySelector('.address-email')!.textContent).toBe('evil@bad.test');
    // The address keeps its room; the name gives way, whole on hover.
    expect(getComputedStyle(row.querySelector('.address-email')!).flexShrink).toBe('0');
    expect(one_line_cut(row.querySelector('.address-name'))).toEqual(CUT);
    expect(row.querySelector('.address-name')!.getAttribute('title')).toBe(name);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(value).toContain('<evil@bad.test>');
  });
});

describe("a box showing outside text is bounded and leaves the app's controls their room", () => {
  it.each([
    ['an ordinary location', 'Room 4'],
    ['a location of 300 letters', 'Room ' + 'L'.repeat(300)],
    ['a 2 KB location', LONG],
  ])('the invitation card: %s', async (_row, location) => {
    with_style(readerCss);
    const invite: CalendarInvite = { title: 'Design review', start: null, end: null, allDay: false, location, method: 'REQUEST', cancelled: false };
    const message = detail(msg('m1'), { attachments: [{ id: '3', place: '2', name: 'invite.ics', size: 900, mimeType: 'text/calendar' }] });
    await act(async () => {
      render(<AttachmentCards message={message} onLoadInvite={async () => invite} />);
    });
    const details = document.querySelector('.invite-details')!;
    expect(details.textContent).toBe(location);
    expect(details.getAttribute('title')).toBe(location);
    expect(one_line_cut(details)).toMatchObject({ clipped: true, textOverflow: 'ellipsis', whiteSpace: 'nowrap' });
    expect(getComputedStyle(document.querySelector('.invite-text')!).minWidth).toBe('0px');
    expect(getComputedStyle(document.querySelector('.att-save')!).flexShrink).toBe('0');
  });

  it.each([
    ['an ordinary file name', 'notes.txt'],
    ['a forwarded message named by a 2 KB subject', `${LONG}.eml`],
  ])('the compose chip: %s', (_row, name) => {
    with_style(composeCss);
    const attachments = [{ key: 'a1', name, size: 2100, mimeType: 'message/rfc822' }];
    render(<AttachmentChips attachments={attachments} contents={{} as AttachmentContents} accountId="a" dispatch={() => {}} />);
    const chip = document.querySelector('.attachment-chip')!;
    expect(chip.querySelector('.attachment-name')!.textContent).toBe(name);
    expect(chip.getAttribute('title')).toBe(`Double-click to open ${name}`);
    expect(one_line_cut(chip.querySelector('.attachment-name'))).toEqual(CUT);
    expect(getComputedStyle(chip).maxWidth).toBe('100%');
    expect(getComputedStyle(chip.querySelector('.attachment-remove')!).flexShrink).toBe('0');
  });
});
