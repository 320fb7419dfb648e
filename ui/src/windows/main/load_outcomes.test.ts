// How a list's load ends, as the list pane shows it: a load that answers
// shows its rows, one that failed shows that it failed and how to try
// again (never "Loading…" for good), and the answer of a load the window
// moved on from changes nothing.
import { beforeEach, describe, expect, it } from 'vitest';
import type { AccountConfig, MessagePage, MessageSummary } from '../../bridge/types';
import { ACCOUNT, FOLDERS, ids, msg } from '../../test/fixtures';
import { fakeHost as fakeHostOf } from '../../test/fake_host';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import type { MainHost, Timers } from './effects';
import { MainEffects } from './effects';
import texts from '../../bridge/host_texts.json';
import { shown_failure } from './failure';
import { initial_state, is_loading, shown_list } from './model';

// The host's own texts, with their prefixes.
const EXPIRED = texts.signInExpired;
const GOOGLE: AccountConfig = { ...ACCOUNT, kind: 'gmail', googleClientId: 'client.apps.googleusercontent.com' };
const MICROSOFT: AccountConfig = { ...ACCOUNT, kind: 'microsoft' };
const GRAPH_401 = texts.graphUnauthorized;

const flush = () => new Promise((r) => setTimeout(r, 0));
const pageOf = (list: MessageSummary[]): MessagePage => ({ messages: list, total: list.length, hasMore: false });

let h: ReturnType<typeof fakeHostOf<MainHost>>;
let fx: MainEffects;
let tick: () => void;

// A fresh profile's window started with the one account listed.
async function listed(account: AccountConfig) {
  localStorage.clear();
  h = fakeHostOf<MainHost>();
  let every: () => void = () => {};
  const timers: Timers = { set: () => 0, clear: () => {}, every: (fn) => ((every = fn), 0), clearEvery: () => {} };
  tick = () => every();
  fx = MainEffects.create(initial_state(DEFAULT_SETTINGS, { sidebar: 250, list: 420 }, {}, {}), h.host, timers);
  void fx.lists.start();
  h.take('listAccounts').resolve([account]);
  await flush();
}

// The account started with its folders known and no cached first page: the
// Inbox's first page is being loaded loudly.
async function started(account: AccountConfig) {
  await listed(account);
  h.take('listFolders').resolve(FOLDERS);
  await flush();
  h.take('cachedMessages', (a) => a[1] === 'INBOX').resolve(null);
  await flush();
}

const inboxLoad = () => h.take('listMessages', (a) => a[1] === 'INBOX');

interface Shown {
  loading: boolean;
  failure: string | null;
  signIn: string | null;
  rows: string[] | null;
}

function shown(): Shown {
  const f = shown_failure(fx.state);
  const list = shown_list(fx.state);
  return { loading: is_loading(fx.state), failure: f?.text ?? null, signIn: f?.signIn ?? null, rows: list ? ids(list.messages) : null };
}

describe('how a list load ends', () => {
  it.each<[string, AccountConfig, () => Promise<void>, Shown]>([
    ['it answers', ACCOUNT, async () => inboxLoad().resolve(pageOf([msg('a')])), { loading: false, failure: null, signIn: null, rows: ['a'] }],
    [
      'the connection fails',
      ACCOUNT,
      async () => inboxLoad().reject('Connection refused'),
      { loading: false, failure: 'Connection refused', signIn: null, rows: null },
    ],
    ['the grant was refused', GOOGLE, async () => inboxLoad().reject(EXPIRED), { loading: false, failure: EXPIRED, signIn: 'acc', rows: null }],
    ['Microsoft Graph refused the sign-in', MICROSOFT, async () => inboxLoad().reject(GRAPH_401), { loading: false, failure: GRAPH_401, signIn: 'acc', rows: null }],
    [
      'a password account never offers a browser sign-in',
      ACCOUNT,
      async () => inboxLoad().reject(EXPIRED),
      { loading: false, failure: EXPIRED, signIn: null, rows: null },
    ],
    [
      'the failure of a load the person left for another folder',
      ACCOUNT,
      async () => {
        const load = inboxLoad();
        fx.lists.setView('acc', { type: 'folder', id: 'Work' });
        load.reject('Connection refused');
      },
      { loading: true, failure: null, signIn: null, rows: null },
    ],
    [
      'the failure of a load a newer one of the same list overtook',
      ACCOUNT,
      async () => {
        const load = inboxLoad();
        fx.lists.refreshNow();
        load.reject('Connection refused');
      },
      { loading: true, failure: null, signIn: null, rows: null },
    ],
    [
      'a quiet refresh that fails under the rows shown',
      ACCOUNT,
      async () => {
        inboxLoad().resolve(pageOf([msg('a')]));
        await flush();
        tick();
        inboxLoad().reject('Connection refused');
      },
      { loading: false, failure: null, signIn: null, rows: ['a'] },
    ],
    [
      'a quiet refresh that fails again after a failure',
      ACCOUNT,
      async () => {
        inboxLoad().reject('Connection refused');
        await flush();
        tick();
        inboxLoad().reject('Connection timed out');
      },
      { loading: false, failure: 'Connection timed out', signIn: null, rows: null },
    ],
    [
      'a search that fails',
      ACCOUNT,
      async () => {
        inboxLoad().resolve(pageOf([msg('a')]));
        await flush();
        fx.lists.setQuery('plans');
        h.take('searchMessages').reject('Connection refused');
      },
      { loading: false, failure: 'Connection refused', signIn: null, rows: null },
    ],
  ])('%s', async (_, account, step, want) => {
    await started(account);
    await step();
    await flush();
    expect(shown()).toEqual(want);
  });

  it('a failure is left behind with its list', async () => {
    await started(ACCOUNT);
    inboxLoad().reject('Connection refused');
    await flush();
    fx.lists.setView('acc', { type: 'folder', id: 'Work' });
    fx.lists.setView('acc', { type: 'folder', id: 'INBOX' });
    await flush();
    expect(shown()).toEqual({ loading: true, failure: null, signIn: null, rows: null });
  });
});

describe('trying again after a failure', () => {
  beforeEach(() => started(GOOGLE));

  it('Refresh asks the server again and shows the list loading until it answers', async () => {
    inboxLoad().reject(EXPIRED);
    await flush();
    fx.lists.refreshNow();
    expect(shown()).toEqual({ loading: true, failure: null, signIn: null, rows: null });
    inboxLoad().resolve(pageOf([msg('a')]));
    await flush();
    expect(shown()).toEqual({ loading: false, failure: null, signIn: null, rows: ['a'] });
  });

  it('Sign In Again signs the account in, then loads its list again', async () => {
    inboxLoad().reject(EXPIRED);
    await flush();
    const signIn = fx.accounts.signInAgain('acc');
    const asked = h.take('reauthorizeAccount');
    expect(asked.args).toEqual(['acc']);
    expect(h.pending('listMessages')).toHaveLength(0);
    asked.resolve(GOOGLE);
    await signIn;
    expect(shown().loading).toBe(true);
    h.take('listFolders').resolve(FOLDERS);
    inboxLoad().resolve(pageOf([msg('a')]));
    await flush();
    expect(shown()).toEqual({ loading: false, failure: null, signIn: null, rows: ['a'] });
  });

  it('a sign-in that fails says why and leaves the failure shown', async () => {
    inboxLoad().reject(EXPIRED);
    await flush();
    const signIn = fx.accounts.signInAgain('acc');
    h.take('reauthorizeAccount').reject('The sign-in was cancelled.');
    await signIn;
    expect(fx.state.toast?.text).toBe('The sign-in was cancelled.');
    expect(h.pending('listMessages')).toHaveLength(0);
    expect(shown()).toEqual({ loading: false, failure: EXPIRED, signIn: 'acc', rows: null });
  });
});

// An account whose folder list fails to load is drawn as failed, with how
// to try again, never as an empty folder: its view waits for a folder list.
describe('how a folder list load ends', () => {
  // The account selected on a fresh profile: no cached folder list, the
  // live one asked.
  async function foldersAsked(account: AccountConfig) {
    await listed(account);
    h.take('cachedFolders').resolve(null);
    await flush();
  }
  const folderLoad = () => h.take('listFolders');
  const folderShown = () => {
    const f = shown_failure(fx.state);
    return { failure: f?.text ?? null, folders: f?.folders ?? false, signIn: f?.signIn ?? null, loading: is_loading(fx.state) };
  };

  it.each<[string, AccountConfig, () => Promise<void>, ReturnType<typeof folderShown>]>([
    ['it answers', ACCOUNT, async () => folderLoad().resolve(FOLDERS), { failure: null, folders: false, signIn: null, loading: true }],
    [
      'the connection is refused',
      ACCOUNT,
      async () => folderLoad().reject('Network error: Connection refused (os error 111)'),
      { failure: 'Network error: Connection refused (os error 111)', folders: true, signIn: null, loading: false },
    ],
    ['the grant was refused', GOOGLE, async () => folderLoad().reject(EXPIRED), { failure: EXPIRED, folders: true, signIn: 'acc', loading: false }],
    ['Microsoft Graph refused the sign-in', MICROSOFT, async () => folderLoad().reject(GRAPH_401), { failure: GRAPH_401, folders: true, signIn: 'acc', loading: false }],
    [
      'Microsoft Graph refused another request',
      MICROSOFT,
      async () => folderLoad().reject('Microsoft Graph (403 Forbidden): Access is denied.'),
      { failure: 'Microsoft Graph (403 Forbidden): Access is denied.', folders: true, signIn: null, loading: false },
    ],
    [
      'a periodic refresh that fails again keeps the failure',
      ACCOUNT,
      async () => {
        folderLoad().reject('Connection refused');
        await flush();
        tick();
        folderLoad().reject('Connection timed out');
      },
      { failure: 'Connection timed out', folders: true, signIn: null, loading: false },
    ],
    [
      'a failure, then a refresh that answers',
      ACCOUNT,
      async () => {
        folderLoad().reject('Connection refused');
        await flush();
        fx.lists.refreshNow();
        folderLoad().resolve(FOLDERS);
      },
      { failure: null, folders: false, signIn: null, loading: true },
    ],
    [
      'a refresh that fails under a folder list shown',
      ACCOUNT,
      async () => {
        folderLoad().resolve(FOLDERS);
        await flush();
        tick();
        folderLoad().reject('Connection refused');
      },
      { failure: null, folders: false, signIn: null, loading: true },
    ],
  ])('%s', async (_, account, step, want) => {
    await foldersAsked(account);
    await step();
    await flush();
    expect(folderShown()).toEqual(want);
  });
});
