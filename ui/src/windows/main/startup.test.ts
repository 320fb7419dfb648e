// The first answers asked for before the window mounts: which are asked, all
// at once, and how the window's effects take them instead of asking again.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { MessagePage } from '../../bridge/types';
import { ACCOUNT, FOLDERS, msg } from '../../test/fixtures';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import type { MainHost } from './effects';
import { MainEffects } from './effects';
import { fakeHost as fakeHostOf } from '../../test/fake_host';
import { initial_state, is_loading, shown_list } from './model';
import type { FirstAnswers } from './startup';
import { StartupLoads, first_render_gate, take_first_answers } from './startup';

const fakeHost = () => fakeHostOf<MainHost>();

const flush = () => new Promise((r) => setTimeout(r, 0));
const page = (n: number): MessagePage => ({ messages: Array.from({ length: n }, (_, i) => msg(`m${i}`)), total: n, hasMore: false });

let h: ReturnType<typeof fakeHost>;

beforeEach(() => {
  localStorage.clear();
  h = fakeHost();
});

function remember(account: string, view?: object) {
  localStorage.setItem('quorvane.lastAccount', JSON.stringify(account));
  if (view) localStorage.setItem('quorvane.lastViews', JSON.stringify({ [account]: view }));
}

function window_with(loads: StartupLoads): MainEffects {
  const fx = MainEffects.create(initial_state(DEFAULT_SETTINGS, { sidebar: 250, list: 420 }, {}, {}), h.host);
  fx.cx.startup = loads;
  void fx.lists.start();
  return fx;
}

describe('StartupLoads', () => {
  it.each([
    ['nothing stored: the accounts only', null, undefined, ['listAccounts()']],
    ['a remembered folder: accounts, folders and its page at once', 'acc', { type: 'folder', id: 'Work' },
      ['listAccounts()', 'cachedFolders(acc)', 'cachedMessages(acc,Work)']],
    ['no remembered view: the page waits for the folder list', 'acc', undefined, ['listAccounts()', 'cachedFolders(acc)']],
  ])('%s', (_, account, view, want) => {
    if (account) remember(account, view);
    StartupLoads.begin(h.host);
    expect(h.asked()).toEqual(want);
  });

  it.each([
    ['the VIP view', { type: 'vip' }],
    ['a folder that is gone', { type: 'folder', id: 'Old' }],
    ['no remembered view', undefined],
  ])('with %s the Inbox chosen from the cached folders is asked for', async (_, view) => {
    remember('acc', view);
    StartupLoads.begin(h.host);
    h.calls.filter((c) => c.cmd === 'cachedMessages').forEach((c) => c.resolve(null));
    h.take('cachedFolders').resolve(FOLDERS);
    await flush();
    expect(h.asked().filter((c) => c.startsWith('cachedMessages') && !c.endsWith('Old)'))).toEqual(['cachedMessages(acc,INBOX)']);
  });

  it('the window paints the cached folders and page without asking again', async () => {
    remember('acc', { type: 'folder', id: 'INBOX' });
    const fx = window_with(StartupLoads.begin(h.host));
    h.take('cachedMessages').resolve(page(3));
    h.take('cachedFolders').resolve(FOLDERS);
    h.take('listAccounts').resolve([ACCOUNT]);
    await flush();
    expect(fx.state.folders.acc).toEqual(FOLDERS);
    expect(shown_list(fx.state)?.messages.map((m) => m.id)).toEqual(['m0', 'm1', 'm2']);
    // The live answers still follow, quietly; nothing cached is asked twice.
    expect(h.asked().filter((c) => c !== 'getSignatures()').sort()).toEqual(['listFolders(acc)', 'listMessages(acc,INBOX,0,200)']);
    expect(is_loading(fx.state)).toBe(false);
  });

  it('a stored account that is no longer listed: the window asks for the one it selects', async () => {
    remember('gone', { type: 'folder', id: 'INBOX' });
    window_with(StartupLoads.begin(h.host));
    h.take('listAccounts').resolve([ACCOUNT]);
    await flush();
    expect(h.asked()).toContain('cachedFolders(acc)');
  });

  it('hands the first page over once; later lists ask the host', async () => {
    remember('acc', { type: 'folder', id: 'INBOX' });
    const loads = StartupLoads.begin(h.host);
    expect(loads.takePage('acc', 'INBOX')).not.toBeNull();
    expect(loads.takePage('acc', 'INBOX')).toBeNull();
    expect(loads.takeAccounts()).toBeNull();
    expect(loads.takeFolders('acc')).toBeNull();
  });

  it('a failed load fails for its taker, and the window falls back as for its own call', async () => {
    remember('acc', { type: 'folder', id: 'INBOX' });
    const fx = window_with(StartupLoads.begin(h.host));
    h.take('cachedMessages').reject('disk');
    h.take('cachedFolders').resolve(FOLDERS);
    h.take('listAccounts').resolve([ACCOUNT]);
    await flush();
    // A failed cached page gives a loud load.
    expect(h.asked()).toContain('listMessages(acc,INBOX,0,200)');
    expect(is_loading(fx.state)).toBe(true);
  });

  it('settles only once the page chosen from the cached folders has come, though the window took it at once', async () => {
    remember('acc');
    const loads = StartupLoads.begin(h.host);
    let settled = false;
    void loads.settled.then(() => (settled = true));
    const fx = window_with(loads);
    h.take('listAccounts').resolve([ACCOUNT]);
    await flush();
    h.take('cachedFolders').resolve(FOLDERS);
    await flush();
    expect(h.pending('cachedMessages')).toHaveLength(1);
    expect(settled).toBe(false);
    h.take('cachedMessages').resolve(page(2));
    await flush();
    expect(settled).toBe(true);
    expect(shown_list(fx.state)?.messages).toHaveLength(2);
  });

  it('settles only once the page chosen from the cached folders has come', async () => {
    remember('acc');
    const loads = StartupLoads.begin(h.host);
    let settled = false;
    void loads.settled.then(() => (settled = true));
    h.take('listAccounts').resolve([ACCOUNT]);
    h.take('cachedFolders').resolve(FOLDERS);
    await flush();
    expect(settled).toBe(false);
    h.take('cachedMessages').reject('disk');
    await flush();
    expect(settled).toBe(true);
  });
});

// Without cached folders the list's rows would wait for the live folder
// list and then for a page asked only after it; the page is asked at once.
describe('first start without a cache', () => {
  async function no_cache(account = ACCOUNT) {
    const fx = window_with(StartupLoads.begin(h.host));
    h.take('listAccounts').resolve([account]);
    await flush();
    h.take('cachedFolders').resolve(null);
    await flush();
    return fx;
  }

  it('asks the Inbox page with the folder list; its rows show once the folders come, from that one answer', async () => {
    const fx = await no_cache();
    expect(h.asked().filter((c) => c !== 'getSignatures()').sort()).toEqual([
      'cachedMessages(acc,INBOX)', 'listFolders(acc)', 'listMessages(acc,INBOX,0,200)',
    ]);
    h.take('listMessages').resolve(page(2));
    h.take('cachedMessages').resolve(null);
    h.take('listFolders').resolve(FOLDERS);
    await flush();
    expect(shown_list(fx.state)?.messages.map((m) => m.id)).toEqual(['m0', 'm1']);
    expect(is_loading(fx.state)).toBe(false);
    expect(h.asked().filter((c) => c !== 'getSignatures()')).toEqual([]);
  });

  it('an Inbox under another id: the early page is never shown, the real one is asked', async () => {
    const fx = await no_cache();
    h.take('listMessages').resolve(page(2));
    h.take('cachedMessages').resolve(null);
    h.take('listFolders').resolve([{ ...FOLDERS[0], id: 'Inbox' }]);
    await flush();
    expect(shown_list(fx.state)).toBeNull();
    h.take('cachedMessages', (a) => a[1] === 'Inbox').resolve(null);
    await flush();
    expect(h.take('listMessages').args).toEqual(['acc', 'Inbox', 0, 200]);
  });

  it('a failed early page is shown as the load\'s failure', async () => {
    const fx = await no_cache();
    h.take('listMessages').reject('offline');
    h.take('cachedMessages').resolve(null);
    h.take('listFolders').resolve(FOLDERS);
    await flush();
    expect(fx.state.toast?.text).toBe('offline');
    expect(fx.state.loadingSeq).toBeNull();
  });

  it('a Microsoft account with nothing remembered waits for its folder list', async () => {
    await no_cache({ ...ACCOUNT, kind: 'microsoft' });
    expect(h.asked().filter((c) => c !== 'getSignatures()')).toEqual(['listFolders(acc)']);
  });
});

// Inside the host the first answers most often come with the document.
describe('answers brought by the document', () => {
  const given = (over: Partial<FirstAnswers> = {}): FirstAnswers => ({
    accounts: [ACCOUNT], accountId: 'acc', folders: FOLDERS, folderId: 'INBOX', page: page(3), ...over,
  });

  function document_with(text: string | null): Document {
    const doc = document.implementation.createHTMLDocument('');
    if (text !== null) {
      const block = doc.createElement('script');
      block.id = 'first-answers';
      block.type = 'application/json';
      block.textContent = text;
      doc.body.append(block);
    }
    return doc;
  }

  it.each([
    ['no block', null, null],
    ['text that is no JSON', '{"accounts": [', null],
    ['JSON of another shape', '{"accounts": {}, "accountId": "acc"}', null],
    ['a record', JSON.stringify(given()), given()],
  ])('%s', (_, text, want) => {
    const doc = document_with(text);
    expect(take_first_answers(doc)).toEqual(want);
    expect(doc.getElementById('first-answers')).toBeNull();
    expect(take_first_answers(doc)).toBeNull();
  });

  it.each([
    ['of the account and view remembered: nothing is asked', 'acc', { type: 'folder', id: 'INBOX' }, given(), []],
    ['of the account, its view not remembered: nothing is asked', 'acc', undefined, given(), []],
    ['of another account: the remembered one is asked', 'other', { type: 'folder', id: 'Work' }, given(),
      ['cachedFolders(other)', 'cachedMessages(other,Work)']],
    ['without a page: the remembered folder\'s page is asked', 'acc', { type: 'folder', id: 'Work' }, given({ folderId: undefined, page: undefined }),
      ['cachedMessages(acc,Work)']],
  ])('answers %s', (_, account, view, answers, want) => {
    remember(account, view);
    const loads = StartupLoads.begin(h.host, answers);
    expect(h.asked()).toEqual(want);
    expect(loads.from_document).toBe(want.length === 0);
  });

  it('the window shows the cached rows in the same turn, asking only the live answers', async () => {
    remember('acc');
    const loads = StartupLoads.begin(h.host, given());
    const fx = window_with(loads);
    let ready = false;
    void first_render_gate(fx.store, loads, 1000).then(() => (ready = true));
    // Microtasks only: no task (nor a painted frame) comes in between.
    for (let i = 0; i < 20 && !ready; i++) await Promise.resolve();
    expect(ready).toBe(true);
    expect(fx.state.folders.acc).toEqual(FOLDERS);
    expect(shown_list(fx.state)?.messages.map((m) => m.id)).toEqual(['m0', 'm1', 'm2']);
    expect(h.asked().filter((c) => c !== 'getSignatures()').sort()).toEqual(['listFolders(acc)', 'listMessages(acc,INBOX,0,200)']);
  });

  it('an account without cached folders renders once with the live rows', async () => {
    const loads = StartupLoads.begin(h.host, given({ folders: null, folderId: undefined, page: undefined }));
    const fx = window_with(loads);
    let ready = false;
    void first_render_gate(fx.store, loads, 60_000).then(() => (ready = true));
    await flush();
    // The folder list and the Inbox's page are asked at once, live.
    expect(h.asked().filter((c) => c !== 'getSignatures()').sort()).toEqual([
      'cachedMessages(acc,INBOX)', 'listFolders(acc)', 'listMessages(acc,INBOX,0,200)',
    ]);
    expect(ready).toBe(false);
    h.take('listMessages').resolve(page(2));
    h.take('cachedMessages').resolve(null);
    h.take('listFolders').resolve(FOLDERS);
    await flush();
    expect(ready).toBe(true);
    expect(shown_list(fx.state)?.messages).toHaveLength(2);
  });

  it.each([
    ['no account: at once', [], true],
    ['an account whose list never comes: not before the limit', [ACCOUNT], false],
  ])('the first render with %s', async (_, accounts, at_once) => {
    vi.useFakeTimers();
    try {
      const loads = StartupLoads.begin(h.host, given({ accounts, folders: null, folderId: undefined, page: undefined }));
      const fx = window_with(loads);
      let ready = false;
      void first_render_gate(fx.store, loads, 250).then(() => (ready = true));
      await vi.advanceTimersByTimeAsync(249);
      expect(ready).toBe(at_once);
      await vi.advanceTimersByTimeAsync(1);
      expect(ready).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('answers asked of the host: the window renders once they have come, with what they brought', async () => {
    remember('acc', { type: 'folder', id: 'INBOX' });
    const loads = StartupLoads.begin(h.host);
    const fx = window_with(loads);
    let ready = false;
    void first_render_gate(fx.store, loads, 60_000).then(() => (ready = true));
    h.take('cachedMessages').resolve(null);
    h.take('cachedFolders').resolve(FOLDERS);
    h.take('listAccounts').resolve([ACCOUNT]);
    await flush();
    await flush();
    // The page waits for the network; the window does not.
    expect(shown_list(fx.state)).toBeNull();
    expect(ready).toBe(true);
  });
});
