// One way to drop late answers: each channel's answer counts only while its
// ticket is the newest of the channel and still names what is shown.
import { describe, expect, it } from 'vitest';
import type { MessagePage } from '../../bridge/types';
import { ACCOUNT, FOLDERS, detail, msg } from '../../test/fixtures';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import type { Action, MainState } from './model';
import { admits, initial_state, reducer } from './model';
import type { Channel, Ticket } from './requests';

const page: MessagePage = { messages: [msg('late')], total: 1, hasMore: false };

// An Inbox with conversations on, so the Sent list is needed.
function inbox(): MainState {
  let s = initial_state({ ...DEFAULT_SETTINGS, threading: true }, { sidebar: 250, list: 420 }, {}, {});
  for (const a of [
    { type: 'accounts', accounts: [ACCOUNT, { ...ACCOUNT, id: 'two' }] },
    { type: 'selectAccount', id: 'acc', vips: [], correspondents: [] },
    { type: 'folders', accountId: 'acc', folders: FOLDERS, remembered: undefined },
  ] as Action[])
    s = reducer(s, a);
  return s;
}

function ask(s: MainState, channel: Channel, key: string): [MainState, Ticket] {
  const next = reducer(s, { type: 'ask', channel, key });
  return [next, next.requests.newest[channel]!];
}

const answers: Record<Channel, (t: Ticket) => Action> = {
  list: (ticket) => ({ type: 'loadDone', ticket, offset: 0, page }),
  pageCache: (ticket) => ({ type: 'pageShown', ticket, page }),
  folderCache: (ticket) => ({ type: 'folders', accountId: ticket.key, folders: [], remembered: undefined, ticket }),
  sentCache: (ticket) => ({ type: 'sentCached', ticket, messages: page.messages }),
  sent: (ticket) => ({ type: 'sentLive', ticket, page }),
  deep: (ticket) => ({ type: 'deepLoaded', ticket, page, held: 0, append: { offset: 0, limit: 200 } }),
  open: (ticket) => ({ type: 'detailShown', ticket, detail: detail(msg('late')) }),
  pins: (ticket) => ({ type: 'pinsRefreshed', ticket, messages: [msg('late', { unread: true })] }),
};

function live_sent(s: MainState): MainState {
  const [asked, ticket] = ask(s, 'sent', 'acc|Sent');
  return reducer(asked, answers.sent(ticket));
}

describe('a late answer is dropped', () => {
  it.each<[string, Channel, string, (s: MainState) => MainState]>([
    ['a list load overtaken by a newer one', 'list', 'acc|INBOX', (s) => ask(s, 'list', 'acc|INBOX')[0]],
    ['a cached page after its folder was left', 'pageCache', 'acc|INBOX', (s) => reducer(s, { type: 'setView', accountId: 'acc', view: { type: 'folder', id: 'Work' } })],
    ['a cached folder list after the live one', 'folderCache', 'acc', (s) => reducer(s, { type: 'folders', accountId: 'acc', folders: FOLDERS, remembered: undefined })],
    ['a cached folder list after another account was chosen', 'folderCache', 'acc', (s) => reducer(s, { type: 'selectAccount', id: 'two', vips: [], correspondents: [] })],
    ['a cached Sent page after the live one', 'sentCache', 'acc|Sent', (s) => live_sent(s)],
    ['a Sent page after the view moved to Sent', 'sent', 'acc|Sent', (s) => reducer(s, { type: 'setView', accountId: 'acc', view: { type: 'folder', id: 'Sent' } })],
    ['a deep-load step for a list no longer current', 'deep', 'acc|Work', (s) => s],
    ['a list load for a list left meanwhile', 'list', 'acc|INBOX', (s) => reducer(s, { type: 'setView', accountId: 'acc', view: { type: 'folder', id: 'Work' } })],
    ['a cached folder list after the last account went', 'folderCache', 'acc', (s) =>
      [{ type: 'accountRemoved', accountId: 'two' }, { type: 'accountRemoved', accountId: 'acc' }, { type: 'selectAccount', id: null, vips: [], correspondents: [] }].reduce(
        (s, a) => reducer(s, a as Action),
        s,
      )],
    ['a message detail after another message was opened', 'open', 'acc|INBOX|m1', (s) => reducer(s, { type: 'select', sel: { beingOpened: 'm2', openingKey: 'acc|INBOX|m2' } })],
    ['a message detail after its namesake in another folder was opened', 'open', 'acc|INBOX|m1', (s) => reducer(s, { type: 'select', sel: { openingKey: 'acc|Work|m1' } })],
    ['a message detail after the selection was cleared', 'open', 'acc|INBOX|m1', (s) => reducer(s, { type: 'select', sel: { beingOpened: null, openingKey: null } })],
    ['the state of pins after their folder was left', 'pins', 'acc|INBOX', (s) => reducer(s, { type: 'setView', accountId: 'acc', view: { type: 'folder', id: 'Work' } })],
    ['a message detail after another account was chosen', 'open', 'acc|INBOX|m1', (s) => reducer(s, { type: 'selectAccount', id: 'two', vips: [], correspondents: [] })],
  ])('%s', (_name, channel, key, moveOn) => {
    let s = inbox();
    if (channel === 'open') s = reducer(s, { type: 'select', sel: { beingOpened: 'm1', openingKey: 'acc|INBOX|m1' } });
    if (channel === 'list' || channel === 'pageCache' || channel === 'deep') s = reducer(s, answers.list(ask(s, 'list', 'acc|INBOX')[1]));
    const [asked, ticket] = ask(s, channel, key);
    const moved = moveOn(asked);
    expect(admits(moved, ticket)).toBe(false);
    const after = reducer(moved, answers[channel](ticket));
    expect({ ...after, requests: moved.requests }).toEqual(moved);
    // The answer ended its request: nothing counts as still on its way.
    expect(after.requests.newest[channel]?.seq === ticket.seq).toBe(false);
  });

  it('an answer whose ticket still names what is shown counts', () => {
    const [s, ticket] = ask(inbox(), 'sent', 'acc|Sent');
    expect(reducer(s, answers.sent(ticket)).sent).toEqual({ key: 'acc|Sent', messages: page.messages });
  });
});
