// The main window's flows against a host whose answers the test releases
// one by one, in any order.
import { beforeEach, describe, expect, it } from 'vitest';
import type { MessageDetail, MessagePage, MessageSummary } from '../../bridge/types';
import { ACCOUNT, FOLDERS, detail, ids, msg } from '../../test/fixtures';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import type { MainHost, Timers } from './effects';
import { MainEffects } from './effects';
import { fakeHost as fakeHostOf } from '../../test/fake_host';
import { initial_state, shown_list } from './model';
import { displayed_rows } from './rows';
import { targets_of } from './target';

const fakeHost = () => fakeHostOf<MainHost>();

function fakeTimers() {
  let now = 0;
  const due: { at: number; fn: () => void; every?: number; id: number }[] = [];
  let next = 1;
  const timers: Timers = {
    set: (fn, ms) => { due.push({ at: now + ms, fn, id: next }); return next++; },
    clear: (h) => { const i = due.findIndex((d) => d.id === h); if (i >= 0) due.splice(i, 1); },
    every: (fn, ms) => { due.push({ at: now + ms, fn, every: ms, id: next }); return next++; },
    clearEvery: (h) => { const i = due.findIndex((d) => d.id === h); if (i >= 0) due.splice(i, 1); },
  };
  const advance = (ms: number) => {
    const end = now + ms;
    for (;;) {
      due.sort((a, b) => a.at - b.at);
      const d = due[0];
      if (!d || d.at > end) break;
      now = d.at;
      if (d.every) d.at += d.every;
      else due.shift();
      d.fn();
    }
    now = end;
  };
  return { timers, advance };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const pageOf = (list: MessageSummary[], total = list.length, hasMore = false): MessagePage => ({ messages: list, total, hasMore });

let h: ReturnType<typeof fakeHost>;
let t: ReturnType<typeof fakeTimers>;
let fx: MainEffects;

async function started(settings = {}) {
  localStorage.clear();
  h = fakeHost();
  t = fakeTimers();
  fx = MainEffects.create(initial_state({ ...DEFAULT_SETTINGS, ...settings }, { sidebar: 250, list: 420 }, {}, {}), h.host, t.timers);
  void fx.lists.start();
  h.take('listAccounts').resolve([ACCOUNT]);
  await flush();
  h.take('listFolders').resolve(FOLDERS);
  await flush();
}

describe('start-up paints the cache, then the live page replaces it quietly', () => {
  beforeEach(() => started());

  it('cached folders and cached first page, then live', async () => {
    h.take('cachedFolders').resolve(FOLDERS);
    h.take('cachedMessages', (a) => a[1] === 'INBOX').resolve(pageOf([msg('c1')], 1));
    await flush();
    expect(ids(shown_list(fx.state)!.messages)).toEqual(['c1']);
    const live = h.take('listMessages', (a) => a[1] === 'INBOX');
    expect(live.args).toEqual(['acc', 'INBOX', 0, 200]);
    live.resolve(pageOf([msg('n'), msg('c1')], 2));
    await flush();
    expect(ids(shown_list(fx.state)!.messages)).toEqual(['n', 'c1']);
    expect(fx.state.loadingSeq).toBe(null);
  });

  it('no cached page: a loud load with the loading indicator', async () => {
    h.take('cachedMessages', (a) => a[1] === 'INBOX').resolve(null);
    await flush();
    expect(fx.state.loadingSeq).not.toBe(null);
  });
});

describe('late answers are dropped, never merged', () => {
  beforeEach(async () => {
    await started();
    h.take('cachedMessages', (a) => a[1] === 'INBOX').resolve(pageOf([msg('a'), msg('b')], 300, true));
    await flush();
    h.take('listMessages', (a) => a[1] === 'INBOX').resolve(pageOf([msg('a'), msg('b')], 300, true));
    await flush();
  });

  it('a later page whose load was overtaken by a refresh is discarded', async () => {
    fx.lists.loadMore();
    const more = h.take('listMessages', (a) => a[2] === 1);
    expect(more.args).toEqual(['acc', 'INBOX', 1, 50]);
    void fx.lists.loadListPage(0, true);
    more.resolve(pageOf([msg('b'), msg('c')], 300, true));
    await flush();
    expect(ids(fx.state.list.messages)).toEqual(['a', 'b']);
    h.take('listMessages', (a) => a[2] === 0).resolve(pageOf([msg('n'), msg('a')], 301, true));
    await flush();
    expect(ids(fx.state.list.messages)).toEqual(['n', 'a', 'b']);
  });

  it('a cached page for a folder left meanwhile is dropped', async () => {
    fx.lists.setView('acc', { type: 'folder', id: 'Work' });
    const workCache = h.take('cachedMessages', (a) => a[1] === 'Work');
    fx.lists.setView('acc', { type: 'folder', id: 'INBOX' });
    workCache.resolve(pageOf([msg('w1', { folderId: 'Work' })]));
    await flush();
    expect(fx.state.pageMemory['acc|Work']).toBeUndefined();
    expect(ids(shown_list(fx.state)!.messages)).toEqual(['a', 'b']); // from the page memory at once
  });

  it('a message answer that arrives after another was opened is cached but not shown nor marked', async () => {
    const [a, b] = fx.state.list.messages.map((m) => ({ ...m, unread: true }));
    fx.reading.openMessage(a);
    fx.reading.openMessage(b);
    const [ga, gb] = h.pending('getMessage');
    gb.resolve(detail(b));
    await flush();
    ga.resolve(detail(a));
    await flush();
    expect(fx.state.sel.opened?.id).toBe('b');
    expect(fx.cx.cache.has('acc|INBOX|-|a')).toBe(true);
    expect(h.pending('setRead').map((c) => c.args[2])).toEqual([['b']]);
  });

  it('a search answer after the query was cleared is dropped', async () => {
    fx.lists.setQuery('bob');
    const search = h.take('searchMessages');
    fx.lists.setQuery('');
    search.resolve(pageOf([msg('s1')]));
    await flush();
    expect(ids(shown_list(fx.state)!.messages)).toEqual(['a', 'b']);
  });
});

// UIDs repeat across folders and accounts: the message being opened, "2"
// of the Inbox, has namesakes everywhere it could be left for.
describe('a message answer that comes after its opening was abandoned never shows nor acts', () => {
  const TWO = { ...ACCOUNT, id: 'two', name: 'Home' };
  const folderPage = (folderId: string) => pageOf(['1', '2'].map((id) => msg(id, { folderId, unread: true })));
  const answerPage = async (accountId: string, folderId: string) => {
    h.take('cachedMessages', (a) => a[0] === accountId && a[1] === folderId).resolve(folderPage(folderId));
    await flush();
  };
  const head = (id: string) => displayed_rows(fx.state).find((r) => r.message.id === id)!.message;

  async function openedSlowly(settings: object, folderId: string) {
    localStorage.clear();
    localStorage.setItem('quorvane.lastViews', JSON.stringify({ acc: { type: 'folder', id: folderId } }));
    h = fakeHost();
    t = fakeTimers();
    fx = MainEffects.create(initial_state({ ...DEFAULT_SETTINGS, ...settings }, { sidebar: 250, list: 420 }, {}, {}), h.host, t.timers);
    void fx.lists.start();
    h.take('listAccounts').resolve([ACCOUNT, TWO]);
    await flush();
    h.take('listFolders', (a) => a[0] === 'acc').resolve(FOLDERS);
    await flush();
    await answerPage('acc', folderId);
    const m = head('2');
    fx.reading.clickRow(m, false, false);
    return { m, late: h.take('getMessage', (a) => a[0] === 'acc' && a[1] === folderId && a[2] === '2') };
  }

  it.each<[string, object, string, () => Promise<void>]>([
    ['the selection cleared (Ctrl-click on it)', {}, 'INBOX', async () => fx.reading.clickRow(head('2'), false, true)],
    ['another folder shown', {}, 'INBOX', async () => {
      fx.lists.setView('acc', { type: 'folder', id: 'Work' });
      await answerPage('acc', 'Work');
    }],
    ['another account selected', {}, 'INBOX', async () => {
      fx.lists.selectAccount('two');
      h.take('listFolders', (a) => a[0] === 'two').resolve(FOLDERS);
      await flush();
      await answerPage('two', 'INBOX');
    }],
    ['a Smart Inbox section jumped to from another folder', { smartInbox: true }, 'Work', async () => {
      fx.accounts.jumpToSection('personal');
      await answerPage('acc', 'INBOX');
    }],
  ])('%s', async (_name, settings, folderId, moveOn) => {
    const { m, late } = await openedSlowly(settings, folderId);
    await moveOn();
    expect(displayed_rows(fx.state).map((r) => r.message.id)).toContain('2');
    late.resolve(detail(m));
    await flush();
    expect(fx.state.sel).toMatchObject({ opened: null, readerLoading: false });
    expect(targets_of(fx.state)).toEqual([]);
    await fx.actions.deleteSelected();
    await fx.actions.archiveSelected();
    expect(h.asked().filter((c) => /^(setRead|deleteMessages|moveMessages)/.test(c))).toEqual([]);
  });

  it('switching the Smart Inbox tab keeps the opening: the same message of the same folder still shows', async () => {
    const { m, late } = await openedSlowly({ smartInbox: true }, 'INBOX');
    fx.accounts.updateSettings({ smartInboxTab: 'newsletters' });
    late.resolve(detail(m));
    await flush();
    expect(fx.state.sel.opened?.id).toBe('2');
    expect(fx.state.sel.shown?.at).toMatchObject({ folderId: 'INBOX', id: '2' });
    // The selection went with the tab: the reader's buttons are greyed, and
    // nothing is a target of the keys and the menu either.
    expect(targets_of(fx.state)).toEqual([]);
  });
});

describe('mail-changed and the periodic refresh', () => {
  beforeEach(async () => {
    await started();
    h.take('cachedMessages', (a) => a[1] === 'INBOX').resolve(pageOf([msg('a'), msg('b'), msg('c')], 3));
    await flush();
    h.take('listMessages', (a) => a[1] === 'INBOX').resolve(pageOf([msg('a'), msg('b'), msg('c')], 3));
    await flush();
  });

  it('merges the pushed first page into the current list and the folder counts', () => {
    fx.accounts.onMailChanged({ accountId: 'acc', folderId: 'INBOX', page: pageOf([msg('n'), msg('a')], 4), newMessages: [msg('n')], total: 4, unread: 9 });
    expect(ids(fx.state.list.messages)).toEqual(['n', 'a', 'b', 'c']);
    expect(fx.state.folders.acc.find((f) => f.id === 'INBOX')).toMatchObject({ total: 4, unread: 9 });
  });

  it('leaves a search list alone and creates no page-memory entry for unknown keys', () => {
    fx.accounts.onMailChanged({ accountId: 'acc', folderId: 'Work', page: pageOf([msg('w')]), newMessages: [], total: 1, unread: 0 });
    expect(fx.state.pageMemory['acc|Work']).toBeUndefined();
  });

  it('every 60 s refreshes folders and the first page quietly; with a query folders only', async () => {
    t.advance(60_000);
    expect(h.pending('listFolders').length).toBe(1);
    expect(h.pending('listMessages').length).toBe(1);
    expect(fx.state.loadingSeq).toBe(null);
    h.calls.length = 0;
    fx.lists.setQuery('x');
    t.advance(60_000);
    expect(h.pending('listFolders').length).toBe(1);
    expect(h.pending('listMessages').length).toBe(0);
  });
});

describe('reading: mark-read delay and prefetch', () => {
  const list = Array.from({ length: 20 }, (_, i) => msg(`m${i}`, { unread: true }));

  async function withList(settings = {}) {
    await started(settings);
    h.take('cachedMessages', (a) => a[1] === 'INBOX').resolve(null);
    await flush();
    h.take('listMessages', (a) => a[1] === 'INBOX').resolve(pageOf(list, 20));
    await flush();
  }

  it.each<[number, number, boolean]>([
    [0, 0, true],
    [5, 4_999, false],
    [5, 5_000, true],
    [-1, 100_000, false],
  ])('delay %d after %d ms -> marked %s', async (delay, wait, marked) => {
    await withList({ markReadDelay: delay });
    fx.reading.openMessage(list[0]);
    h.take('getMessage').resolve(detail(list[0]));
    await flush();
    t.advance(wait);
    expect(h.pending('setRead').length).toBe(marked ? 1 : 0);
    expect(shown_list(fx.state)!.messages[0].unread).toBe(!marked);
  });

  it('moving on within the delay leaves the first message unread', async () => {
    await withList({ markReadDelay: 5 });
    fx.reading.openMessage(list[0]);
    h.take('getMessage').resolve(detail(list[0]));
    await flush();
    t.advance(2_000);
    fx.reading.openMessage(list[1]);
    t.advance(10_000);
    expect(h.pending('setRead').length).toBe(0);
  });

  it('prefetches the first 12 rows 400 ms after the rows settle, then around the selection', async () => {
    await withList();
    h.calls.length = 0;
    t.advance(399);
    expect(h.pending('prefetchMessages').length).toBe(0);
    t.advance(1);
    const [first] = h.pending('prefetchMessages');
    expect(first.args).toEqual(['acc', 'INBOX', ids(list.slice(0, 12)), null]);
    first.resolve(list.slice(0, 12).map((m) => detail(m)));
    await flush();
    fx.reading.openMessage(list[12]);
    const around = h.pending('prefetchMessages').at(-1)!;
    // 4 after, then 2 before; the ones already cached are skipped
    expect(around.args[2]).toEqual(['m13', 'm14', 'm15', 'm16']);
  });

  it('a prefetched message opens from the cache with the list\'s current flags', async () => {
    await withList();
    t.advance(400);
    h.take('prefetchMessages').resolve(list.slice(0, 12).map((m) => detail(m, { flagged: false })));
    await flush();
    h.calls.length = 0;
    fx.reading.openMessage({ ...list[3], flagged: true, flagColor: 'red' });
    expect(h.pending('getMessage').length).toBe(0);
    expect(fx.state.sel.opened).toMatchObject({ id: 'm3', flagged: true, flagColor: 'red' } satisfies Partial<MessageDetail>);
  });
});

describe('selection by clicks', () => {
  beforeEach(async () => {
    await started();
    h.take('cachedMessages', (a) => a[1] === 'INBOX').resolve(pageOf(['a', 'b', 'c', 'd'].map((i) => msg(i)), 4));
    await flush();
  });
  const m = (id: string) => displayed_rows(fx.state).find((r) => r.message.id === id)!.message;

  it('Shift range from the anchor, Ctrl toggles, a lone remaining id opens', () => {
    fx.reading.clickRow(m('b'), false, false);
    expect(fx.state.sel.anchor).toBe('b');
    fx.reading.clickRow(m('d'), true, false);
    expect(fx.state.sel.selected).toEqual(['b', 'c', 'd']);
    expect(fx.state.sel.opened).toBe(null);
    fx.reading.clickRow(m('c'), false, true);
    expect(fx.state.sel.selected).toEqual(['b', 'd']);
    fx.reading.clickRow(m('d'), false, true);
    expect(fx.state.sel.selected).toEqual(['b']);
    expect(fx.state.sel.beingOpened).toBe('b');
  });

  it('Ctrl-click on the only selected message clears selection and anchor', () => {
    fx.reading.clickRow(m('a'), false, false);
    fx.reading.clickRow(m('a'), false, true);
    expect(fx.state.sel).toMatchObject({ selectedId: null, selected: [], anchor: null });
  });

  it('Shift-click without an anchor opens like a plain click', () => {
    fx.reading.clickRow(m('c'), true, false);
    expect(fx.state.sel).toMatchObject({ selectedId: 'c', selected: ['c'] });
  });

  it('select_all picks every row head', () => {
    fx.reading.selectAll();
    expect(fx.state.sel.selected).toEqual(['a', 'b', 'c', 'd']);
    expect(fx.state.sel.anchor).toBe('a');
  });
});

describe('Sent list and accounts changed elsewhere', () => {
  it('with conversations on, Sent replies join their thread and their recipients become correspondents', async () => {
    await started({ threading: true });
    h.take('cachedMessages', (a) => a[1] === 'INBOX').resolve(pageOf([msg('a', { threadKey: 't' })]));
    h.take('cachedMessages', (a) => a[1] === 'Sent').resolve(null);
    await flush();
    const reply = msg('r', { folderId: 'Sent', threadKey: 't', to: [{ name: 'Ann', email: 'Ann@X.org' }] });
    h.take('listMessages', (a) => a[1] === 'Sent').resolve(pageOf([reply]));
    await flush();
    expect(displayed_rows(fx.state)[0].count).toBe(2);
    expect(fx.state.correspondents).toContain('ann@x.org');
  });

  it.each([
    ['the cached Sent page', 'cachedMessages'],
    ['the live Sent page', 'listMessages'],
  ])('the recipients of %s become correspondents (kept in storage)', async (_name, cmd) => {
    await started({ smartInbox: true });
    const sent = pageOf([msg('r', { folderId: 'Sent', to: [{ name: 'Bo', email: 'Bo@Y.org' }] })]);
    h.take(cmd, (a) => a[1] === 'Sent').resolve(sent);
    await flush();
    expect(fx.state.correspondents).toEqual(['bo@y.org']);
    expect(JSON.parse(localStorage.getItem('quorvane.correspondents.acc')!)).toEqual(['bo@y.org']);
  });

  it('a cached Sent page that arrives after the live one is dropped', async () => {
    await started({ threading: true });
    const cached = h.take('cachedMessages', (a) => a[1] === 'Sent');
    h.take('listMessages', (a) => a[1] === 'Sent').resolve(pageOf([msg('new', { folderId: 'Sent' })]));
    await flush();
    cached.resolve(pageOf([msg('old', { folderId: 'Sent' })]));
    await flush();
    expect(ids(fx.state.sent.messages)).toEqual(['new']);
  });

  it('a Sent answer that arrives after the view moved to Sent itself is dropped', async () => {
    await started({ threading: true });
    const late = h.take('listMessages', (a) => a[1] === 'Sent');
    fx.lists.setView('acc', { type: 'folder', id: 'Sent' });
    late.resolve(pageOf([msg('r', { folderId: 'Sent' })]));
    await flush();
    expect(fx.state.sent.messages).toEqual([]);
  });

  it('removing the selected account selects the next one and forgets its pages', async () => {
    await started();
    h.take('cachedMessages', (a) => a[1] === 'INBOX').resolve(pageOf([msg('a')]));
    await flush();
    fx.accounts.onAccountAdded({ ...ACCOUNT, id: 'two', name: 'Home' });
    expect(fx.state.accountId).toBe('two');
    fx.accounts.onAccountRemoved('acc');
    expect(fx.state.accounts.map((a) => a.id)).toEqual(['two']);
    expect(Object.keys(fx.state.pageMemory).some((k) => k.startsWith('acc|'))).toBe(false);
    fx.accounts.onAccountRemoved('two');
    expect([fx.state.accountId, fx.state.list.key, fx.state.sel.opened]).toEqual([null, '', null]);
  });
});
