// The main window's values that depend on the Smart Inbox split: the
// opened message keeps its conversation when its row leaves the section
// shown (every id is looked up over all rows, before the split), and its
// actions act on it alone; the welcome card and the sidebar count the rows
// before it.
import { describe, expect, it } from 'vitest';
import type { MessagePage, MessageSummary } from '../../bridge/types';
import { ACCOUNT, detail, folder, ids, msg } from '../../test/fixtures';
import { fakeHost } from '../../test/fake_host';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import type { MainHost, Timers } from './effects';
import { MainEffects } from './effects';
import { initial_state } from './model';
import { conversation_of, displayed_rows, section_counts_of, welcome_counts } from './rows';
import { targets_of } from './target';

const flush = () => new Promise((r) => setTimeout(r, 0));
const pageOf = (list: MessageSummary[]): MessagePage => ({ messages: list, total: list.length, hasMore: false });

const FOLDERS = [folder('INBOX', 'inbox', { unread: 3, total: 4 }), folder('Archive', 'archive')];
// Ann's two-message conversation and a second person keep the Personal tab
// filled when Ann's row leaves it; a notification fills that tab.
const ANN = { name: 'Ann', email: 'ann@example.com' };
const LIST = [
  msg('1', { from: ANN, unread: true, threadKey: 't' }),
  msg('2', { unread: true }),
  msg('1b', { from: ANN, unread: true, threadKey: 't', date: '2025-12-31T09:00:00Z' }),
  msg('n', { mailKind: 'notification', unread: true }),
];

const timers: Timers = { set: () => 0, clear: () => {}, every: () => 0, clearEvery: () => {} };

async function opened_in_personal() {
  localStorage.clear();
  const h = fakeHost<MainHost>();
  const settings = { ...DEFAULT_SETTINGS, smartInbox: true, smartInboxTab: 'personal', threading: true, readingPane: 'conversation' as const, markReadDelay: -1 };
  const fx = MainEffects.create(initial_state(settings, { sidebar: 250, list: 420 }, {}, {}), h.host, timers);
  void fx.lists.start();
  h.take('listAccounts').resolve([ACCOUNT]);
  await flush();
  h.take('listFolders').resolve(FOLDERS);
  await flush();
  h.take('cachedMessages', (a) => a[1] === 'INBOX').resolve(pageOf(LIST));
  await flush();
  const head = displayed_rows(fx.state).find((r) => r.message.id === '1')!.message;
  fx.reading.openMessage(head);
  h.take('getMessage', (a) => a[2] === '1').resolve(detail(head));
  await flush();
  return { fx, h };
}

describe('the opened message follows its row into another Smart Inbox section', () => {
  // Its row moved to another section of the same view: the reader keeps
  // the message, and its actions act on that message alone, never on the
  // row the list no longer draws. Another tab chosen is another view: the
  // selection goes, the reader's buttons are greyed and nothing is a target.
  it.each([
    ['the sender is starred as a VIP', (fx: MainEffects) => fx.actions.toggleVip(ANN.email), ['1']],
    ['the sender is moved to Notifications', (fx: MainEffects) => fx.accounts.setSenderSection(ANN.email, 'notifications'), ['1']],
    ['another tab is chosen', (fx: MainEffects) => fx.accounts.updateSettings({ smartInboxTab: 'notifications' }), []],
  ])('%s', async (_name, move, targets) => {
    const { fx, h } = await opened_in_personal();
    expect(ids(targets_of(fx.state))).toEqual(['1', '1b']);
    move(fx);
    // The row is no longer drawn, yet the reader keeps the message …
    expect(displayed_rows(fx.state).some((r) => r.ids.includes('1'))).toBe(false);
    expect(fx.state.sel.opened?.id).toBe('1');
    // … with its conversation; its toolbar and menu targets are what the
    // window draws.
    expect(ids(conversation_of(fx.state) ?? [])).toEqual(['1', '1b']);
    expect(ids(fx.actions.targets())).toEqual(targets);
    expect(fx.actions.isPinned()).toBe(false);
    void fx.actions.toggleRead();
    void fx.actions.archiveSelected();
    await flush();
    if (targets.length) {
      expect(fx.actions.canArchive()).toBe(true);
      expect(h.take('setRead').args).toEqual(['acc', 'INBOX', targets, true, null]);
      expect(h.take('moveMessages').args).toEqual(['acc', 'INBOX', targets, 'Archive', null]);
    } else {
      expect([...h.pending('setRead'), ...h.pending('moveMessages')]).toEqual([]);
    }
  });
});

describe('counts over the rows before the split', () => {
  it('the welcome card with the unread filter counts every section, not the one shown', async () => {
    const { fx } = await opened_in_personal();
    fx.reading.clearSelection();
    fx.store.dispatch({ type: 'setFilter', filter: { ...fx.state.filter, unread: true } });
    expect(welcome_counts(fx.state)).toEqual({ unread: 4, total: 4 });
    fx.accounts.updateSettings({ smartInboxTab: 'notifications' });
    expect(welcome_counts(fx.state)).toEqual({ unread: 4, total: 4 });
  });

  it("the sidebar's section counts follow the Inbox's list while another folder is shown", async () => {
    const { fx } = await opened_in_personal();
    expect(section_counts_of(fx.state)).toMatchObject({ personal: { rows: 2, unread: 2 }, notifications: { rows: 1, unread: 1 } });
    fx.lists.setView('acc', { type: 'folder', id: 'Archive' });
    fx.accounts.onMailChanged({ accountId: 'acc', folderId: 'INBOX', page: pageOf([msg('n2', { mailKind: 'notification', unread: true }), ...LIST]), newMessages: [], total: 5, unread: 5 });
    expect(section_counts_of(fx.state)).toMatchObject({ personal: { rows: 2, unread: 2 }, notifications: { rows: 2, unread: 2 } });
  });
});
