// Every failure and notice the main window shows, raised by one account
// while another is shown and while its own is shown, with the texts the
// host really sends (host_texts.json, checked against the host's own
// functions by its HostTexts test): a failure or notice names its account
// (and what failed) when the window shows another, offers what mends it,
// and goes once its cause goes.
import { describe, expect, it } from 'vitest';
import texts from '../../bridge/host_texts.json';
import type { AccountConfig, WaitingSentCopy } from '../../bridge/types';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import { ACCOUNT } from '../../test/fixtures';
import { shown_failure, shown_toast, type FailureAbout } from './failure';
import { initial_state, reducer, type MainState } from './model';
import { sent_copies_lines } from './sent_copies';

const WORK: AccountConfig = ACCOUNT;
const HOME: AccountConfig = { ...ACCOUNT, id: 'home', kind: 'gmail', name: 'Home', email: 'me@gmail.test', googleClientId: 'client.apps.googleusercontent.com' };
const OFFICE: AccountConfig = { ...ACCOUNT, id: 'office', kind: 'microsoft', name: 'Office', email: 'me@office.test' };
const ACCOUNTS = [WORK, HOME, OFFICE];

const showing = (accountId: string): MainState => ({ ...initial_state(DEFAULT_SETTINGS, { sidebar: 250, list: 420 }, {}, {}), accounts: ACCOUNTS, accountId });
const toasted = (s: MainState, text: string, about: FailureAbout) => reducer(s, { type: 'toast', text, about });

interface Seen {
  text: string | null;
  signIn: string | null;
}

// [what, the account whose step failed, the action, the host's text, the
// account shown, what the window says and offers]
const toasts: [string, string, string, string, string, Seen][] = [
  ['a delete whose server went away, its own account shown', 'home', 'Delete', texts.serverClosed, 'home', { text: texts.serverClosed, signIn: null }],
  ['a delete whose server went away, another account shown', 'home', 'Delete', texts.serverClosed, 'acc', { text: `Delete in Home failed: ${texts.serverClosed}`, signIn: null }],
  ['a Microsoft delete refused as busy, another account shown', 'office', 'Delete', texts.graphBusy, 'acc', { text: `Delete in Office failed: ${texts.graphBusy}`, signIn: null }],
  ['a flag whose sign-in expired, its own account shown', 'home', 'Flag', texts.signInExpired, 'home', { text: texts.signInExpired, signIn: 'home' }],
  ['a move whose sign-in expired, another account shown', 'home', 'Move', texts.signInExpired, 'acc', { text: `Move in Home failed: ${texts.signInExpired}`, signIn: 'home' }],
  ['a Microsoft folder list refused by Graph, another account shown', 'office', 'Loading the folders', texts.graphUnauthorized, 'home', { text: `Loading the folders in Office failed: ${texts.graphUnauthorized}`, signIn: 'office' }],
  ['a link attachment opened, its own account shown', 'office', 'Opening the attachment', texts.linkAttachment, 'office', { text: texts.linkAttachment, signIn: null }],
  ['a link attachment opened, another account shown', 'office', 'Opening the attachment', texts.linkAttachment, 'acc', { text: `Opening the attachment in Office failed: ${texts.linkAttachment}`, signIn: null }],
  ['a password account is never sent to sign in again', 'acc', 'Delete', texts.signInExpired, 'home', { text: `Delete in Work failed: ${texts.signInExpired}`, signIn: null }],
];

describe('a failed action or load, as its toast says it', () => {
  it.each(toasts)('%s', (_, accountId, what, text, shown, seen) => {
    const s = toasted(showing(shown), text, { accountId, what });
    expect(shown_toast(s)).toEqual(seen);
    // The same toast, once the person switched to the failing account.
    expect(shown_toast({ ...s, accountId })?.text).toBe(text);
    // Gone with its cause: the account went.
    expect(shown_toast({ ...s, accounts: ACCOUNTS.filter((a) => a.id !== accountId) })).toBe(null);
  });
});

describe("a failed load, as the list pane shows it with what mends it", () => {
  // [what, the account shown, the host's text, the account to sign in again]
  const loads: [string, AccountConfig, string, string | null][] = [
    ['a Google token refused at refresh', HOME, texts.signInExpired, 'home'],
    ['a Microsoft token refused at refresh', OFFICE, texts.signInExpired, 'office'],
    ['Microsoft Graph refused the sign-in', OFFICE, texts.graphUnauthorized, 'office'],
    ['the server went away', HOME, texts.serverClosed, null],
  ];
  it.each(loads)('%s', (_, account, text, signIn) => {
    const s: MainState = { ...showing(account.id), foldersFailed: { [account.id]: text } };
    expect(shown_failure(s)).toEqual({ text, search: false, folders: true, signIn });
    // Another account shown: its failure is not drawn over that one's list.
    expect(shown_failure({ ...s, accountId: account.id === 'acc' ? 'home' : 'acc' })).toBe(null);
  });
});

describe('a Sent copy that waits, as the notice says it', () => {
  const copy = (accountId: string, subject: string, problem: string | null = null): WaitingSentCopy => ({ accountId, subject, problem });
  // [what, the copies, the lines]
  const rows: [string, WaitingSentCopy[], { text: string; signIn: string | null }[]][] = [
    ['one copy waits for the server', [copy('acc', 'Lunch')], [{ text: 'A message sent from Work, “Lunch”, is waiting for the mail server to file a copy in Sent.', signIn: null }]],
    ['a copy without a subject', [copy('acc', '')], [{ text: 'A message sent from Work is waiting for the mail server to file a copy in Sent.', signIn: null }]],
    [
      'copies of two accounts',
      [copy('acc', 'Lunch'), copy('home', 'Plans'), copy('acc', 'Dinner')],
      [
        { text: '2 messages sent from Work are waiting for the mail server to file a copy in Sent.', signIn: null },
        { text: 'A message sent from Home, “Plans”, is waiting for the mail server to file a copy in Sent.', signIn: null },
      ],
    ],
    [
      'a copy with no Sent folder to go to says why and what to do',
      [copy('acc', 'Lunch', texts.noSentFolder)],
      [{ text: `A message sent from Work, “Lunch”, can't be filed in Sent: ${texts.noSentFolder}`, signIn: null }],
    ],
    [
      'a copy whose sign-in expired offers Sign In Again',
      [copy('home', 'Plans', texts.signInExpired)],
      [{ text: `A message sent from Home, “Plans”, can't be filed in Sent: ${texts.signInExpired}`, signIn: 'home' }],
    ],
    ['every copy filed: the notice is gone', [], []],
  ];
  it.each(rows)('%s', (_, copies, lines) => {
    expect(sent_copies_lines(copies, ACCOUNTS)).toEqual(lines);
  });
});
