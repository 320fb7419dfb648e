// The watcher's `mail-changed` is an answer read at some moment before it
// came: a read or flag change the host acknowledged after that moment stays
// over it, and its new-message notices leave out what was already read,
// deleted or moved here.
import { describe, expect, it } from 'vitest';
import type { MailChanged, MessageSummary } from '../../bridge/types';
import { ACCOUNT, msg } from '../../test/fixtures';
import { HOME, flush, pageOf, started } from '../../test/held_main';
import type { Started } from '../../test/held_main';
import { account_unread, shown_list } from './model';

const event = (messages: MessageSummary[], over: Partial<MailChanged> = {}): MailChanged => ({
  accountId: 'acc',
  folderId: 'INBOX',
  page: pageOf(messages),
  newMessages: [],
  total: messages.length,
  unread: messages.filter((m) => m.unread).length,
  ...over,
});

const shown = (fx: Started['fx'], id: string) => shown_list(fx.state)!.messages.find((m) => m.id === id)!;
const inboxUnread = (fx: Started['fx']) => fx.state.folders.acc.find((f) => f.id === 'INBOX')!.unread;
const longAgo = () => Date.now() - 60_000;

// A change made on message 1 and acknowledged by the host.
type Change = (x: Started) => Promise<void>;
const acked = (cmd: string, act: (x: Started) => unknown): Change => async (x) => {
  void act(x);
  await flush();
  x.h.take(cmd).resolve(null);
  await flush();
};
const markRead = acked('setRead', ({ fx }) => fx.actions.markRead(true, fx.actions.rows([shown(fx, '1')])));
const markUnread = acked('setRead', ({ fx }) => fx.actions.markRead(false, fx.actions.rows([shown(fx, '1')])));
const flag = acked('setFlag', ({ fx }) => fx.actions.setFlag('red', fx.actions.rows([shown(fx, '1')])));

describe('an event read before the server had an acknowledged change keeps the change', () => {
  it.each<[string, Partial<MessageSummary>, Change, Partial<MailChanged>, Partial<MessageSummary>, number]>([
    ['mark read, event read a minute earlier', { unread: true }, markRead, {}, { unread: false }, 0],
    ['mark read, event without a stamp', { unread: true }, markRead, { readAt: undefined }, { unread: false }, 0],
    ['mark unread, event read a minute earlier', {}, markUnread, {}, { unread: true }, 1],
    ['flag, event read a minute earlier', {}, flag, {}, { flagged: true, flagColor: 'red' }, 0],
  ])('%s', async (_n, was, change, over, want, unread) => {
    const m = msg('1', was);
    const x = await started([m, msg('2')]);
    await change(x);
    x.fx.accounts.onMailChanged(event([m, msg('2')], { readAt: longAgo(), ...over }));
    expect(shown(x.fx, '1')).toMatchObject(want);
    expect(inboxUnread(x.fx)).toBe(unread);
  });
});

it('an event read after the acknowledgement shows the server\'s state', async () => {
  const m = msg('1', { unread: true });
  const x = await started([m, msg('2')]);
  await markRead(x);
  // Another client marked it unread again.
  x.fx.accounts.onMailChanged(event([m, msg('2')], { readAt: Date.now() + 60_000 }));
  expect(shown(x.fx, '1').unread).toBe(true);
});

describe('new-message notices leave out what was done here', () => {
  const fresh = msg('9', { unread: true, subject: 'Fresh' });
  const other = msg('8', { unread: true, subject: 'Other' });
  it.each<[string, (x: Started) => Promise<void>]>([
    ['read here, acknowledged before the watcher\'s read came', async (x) => {
      void x.fx.actions.markRead(true, x.fx.actions.rows([shown(x.fx, '9')]));
      await flush();
      x.h.take('setRead').resolve(null);
      await flush();
    }],
    ['read here, not yet acknowledged', async (x) => {
      void x.fx.actions.markRead(true, x.fx.actions.rows([shown(x.fx, '9')]));
      await flush();
    }],
    ['deleted here, the delete still running', async (x) => {
      void x.fx.actions.deleteTargets(x.fx.actions.rows([shown(x.fx, '9')]));
      await flush();
    }],
    ['moved here, within the hide window', async (x) => {
      void x.fx.actions.moveTargets(x.fx.actions.rows([shown(x.fx, '9')]), 'Work');
      await flush();
      x.h.take('moveMessages').resolve(null);
      await flush();
    }],
  ])('%s', async (_n, done) => {
    const x = await started([fresh, msg('1')]);
    await done(x);
    x.fx.accounts.onMailChanged(event([fresh, other, msg('1')], { newMessages: [fresh, other], readAt: longAgo() }));
    await flush();
    expect(x.notices.map((n) => n.body)).toEqual(['Other']);
  });
});

it('an event of the folder listed under a new UIDVALIDITY is not given the old listing\'s changes', async () => {
  const x = await started([msg('1', { unread: true }), msg('2')], { uidValidity: 7 });
  await markRead(x);
  // Re-created on the server: UID 1 is another message, unread.
  const z = msg('1', { unread: true, subject: 'Z' });
  x.fx.accounts.onMailChanged(event([z], { page: pageOf([z], 8), readAt: longAgo() }));
  expect(shown(x.fx, '1')).toMatchObject({ subject: 'Z', unread: true });
  expect(inboxUnread(x.fx)).toBe(1);
});

// The host keeps each account's last word and gives it to a window that
// starts listening (a main window loaded again): it was read before the
// window started, so it fills in only what the window has not listed itself.
describe('a kept word fills in only what this window has not listed', () => {
  const kept = (messages: MessageSummary[], over: Partial<MailChanged> = {}) => event(messages, { kept: true, readAt: longAgo(), ...over });
  const ids = (fx: Started['fx']) => shown_list(fx.state)!.messages.map((m) => m.id);
  it.each<[string, MailChanged, string[], number, number]>([
    ['a new word shows its page and counts', event([msg('3', { unread: true }), msg('1'), msg('2')], { readAt: Date.now() }), ['3', '1', '2'], 1, 0],
    ['a kept word of another account gives its count', kept([msg('7', { unread: true })], { accountId: 'home', unread: 4 }), ['1', '2'], 3, 4],
    ['a kept word older than the listed Inbox changes neither the list nor its count', kept([], { total: 0, unread: 0 }), ['1', '2'], 3, 0],
    ['a kept word with the Inbox as it was listed', kept([msg('1'), msg('2')], { unread: 0 }), ['1', '2'], 3, 0],
  ])('%s', async (_n, word, list, inbox, home) => {
    const x = await started([msg('1'), msg('2')], { accounts: [ACCOUNT, HOME] });
    x.fx.accounts.onMailChanged(word);
    expect(ids(x.fx)).toEqual(list);
    expect(inboxUnread(x.fx)).toBe(inbox);
    expect(account_unread(x.fx.state).home ?? 0).toBe(home);
  });

  it('a kept word that comes while only the cached page is shown is shown until the live list comes', async () => {
    const x = await started([], { cached: [msg('1')], liveHeld: true });
    x.fx.accounts.onMailChanged(kept([msg('4'), msg('1')], { unread: 1 }));
    expect(ids(x.fx)).toEqual(['4', '1']);
    x.h.take('listMessages').resolve(pageOf([msg('5'), msg('4'), msg('1')]));
    await flush();
    expect(ids(x.fx)).toEqual(['5', '4', '1']);
  });
});
