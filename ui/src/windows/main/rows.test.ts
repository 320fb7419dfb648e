import { describe, expect, it } from 'vitest';
import { ACCOUNT, folder, msg } from '../../test/fixtures';
import { fakeHost } from '../../test/fake_host';
import { HOME, flush, pageOf, stepTimers } from '../../test/held_main';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import type { InterfaceSettings } from '../../lib/settings';
import type { DesktopNotice } from '../../lib/notify';
import type { MainHost } from './effects';
import { MainEffects } from './effects';
import type { MainState } from './model';
import { initial_state } from './model';
import { all_rows, displayed_rows, welcome_counts } from './rows';
import { smart_model } from './smart';
import { row_index } from './selection';

// A state showing the Inbox of one account with `n` messages loaded.
function state(n: number, over: { threading?: boolean; withSent?: boolean; pins?: boolean } = {}): MainState {
  const s = initial_state({ ...DEFAULT_SETTINGS, threading: over.threading ?? true, smartInbox: false }, { sidebar: 250, list: 420 }, {}, {});
  const folders = [folder('INBOX', 'inbox'), ...(over.withSent ? [folder('Sent', 'sent')] : [])];
  const messages = Array.from({ length: n }, (_, i) => msg(String(n - i)));
  return {
    ...s,
    accountId: 'acc',
    folders: { acc: folders },
    views: { acc: { type: 'folder', id: 'INBOX' } },
    list: { key: 'acc|INBOX', messages, total: n, hasMore: false },
    pins: over.pins ? { acc: [{ folderId: 'INBOX', id: '1', summary: msg('1') }] } : {},
  };
}

describe('displayed rows', () => {
  // The menu state, the keys and every action ask for the rows after each
  // change; a list of thousands must be built once per change, not per ask.
  it.each([
    ['threading, no Sent folder', { threading: true }],
    ['threading off', { threading: false }],
    ['with a Sent folder', { threading: true, withSent: true }],
    ['with a pin', { threading: true, pins: true }],
  ])('an unchanged state gives the same rows: %s', (_, over) => {
    const s = state(300, over);
    const first = all_rows(s);
    expect(all_rows({ ...s, toast: { text: 'x', seq: 1 } })).toBe(first);
    expect(displayed_rows(s)).toBe(first);
  });

  it('a changed list gives new rows', () => {
    const s = state(3);
    const first = all_rows(s);
    const next = all_rows({ ...s, list: { ...s.list, messages: [msg('9'), ...s.list.messages] } });
    expect(next).not.toBe(first);
    expect(next.map((r) => r.message.id)).toEqual(['9', '3', '2', '1']);
  });

  it('the row index is built once per row list', () => {
    const rows = all_rows(state(5));
    expect(row_index(rows)).toBe(row_index(rows));
    expect(row_index(rows).get('3')?.message.id).toBe('3');
  });
});

describe('welcome counts of a folder the server gave no counts', () => {
  const unknown = (s: MainState): MainState => ({ ...s, folders: { acc: [{ ...folder('INBOX', 'inbox'), unread: null, total: null }] } });
  const unread = (s: MainState): MainState => ({ ...s, list: { ...s.list, messages: s.list.messages.map((m, i) => ({ ...m, unread: i < 2 })) } });
  it.each<[string, (s: MainState) => MainState, { unread: number | null; total: number | null }]>([
    ['the whole folder loaded: counted from the page', (s) => unread(unknown(s)), { unread: 2, total: 3 }],
    ['more to load: unread not known, total from the page', (s) => unread(unknown({ ...s, list: { ...s.list, hasMore: true, total: 40 } })), { unread: null, total: 40 }],
    ['counts known: the folder\'s own', (s) => ({ ...s, folders: { acc: [{ ...folder('INBOX', 'inbox'), unread: 7, total: 70 }] } }), { unread: 7, total: 70 }],
  ])('%s', (_n, make, want) => {
    expect(welcome_counts(make(state(3)))).toEqual(want);
  });
});

// Every list a view draws is the selected account's own: its Sent list too.
// Work replied in thread "t" (its Sent 5); Home's Sent 5 is an unrelated
// letter. Home's Inbox holds a conversation and a newsletter in "t" as
// well: Work's reply must never join them, whatever became of Home's own
// Sent list after the switch.
describe("a view reads its own account's Sent list", () => {
  const WORK_SENT = [msg('5', { folderId: 'Sent', subject: 'Work reply', threadKey: 't', from: { name: 'Mia', email: 'me@example.com' } })];
  const HOME_SENT = [msg('5', { folderId: 'Sent', subject: 'Home private letter', threadKey: 'h', from: { name: 'Mia', email: 'home@example.com' } })];
  const INBOX = [
    msg('1', { subject: 'Plan', threadKey: 't' }),
    msg('2', { subject: 'Re: Plan', threadKey: 't' }),
    msg('3', { subject: 'Digest', threadKey: 't', mailKind: 'newsletter' }),
  ];
  const FOLDERS = [folder('INBOX', 'inbox'), folder('Sent', 'sent')];
  const NOTIFY = { enabled: true, from: 'all' as const, sections: { vip: false, personal: true, notifications: false, newsletters: false }, sound: '' };

  type X = Awaited<ReturnType<typeof start>>;
  async function start(settings: Partial<InterfaceSettings>) {
    localStorage.clear();
    const h = fakeHost<MainHost>();
    const notices: DesktopNotice[] = [];
    const state = initial_state({ ...DEFAULT_SETTINGS, ...settings }, { sidebar: 250, list: 420 }, {}, {});
    const fx = MainEffects.create(state, h.host, stepTimers().timers, undefined, async (items) => void notices.push(...items));
    void fx.lists.start();
    h.take('listAccounts').resolve([ACCOUNT, HOME]);
    await flush();
    await account(h, 'acc');
    h.take('cachedMessages', (a) => a[1] === 'Sent').resolve(null);
    h.take('listMessages', (a) => a[1] === 'Sent').resolve(pageOf(WORK_SENT));
    await flush();
    return { h, fx, notices };
  }
  // The account's folders and Inbox, as the host answers them.
  async function account(h: X['h'], id: string) {
    h.take('listFolders', (a) => a[0] === id).resolve(FOLDERS);
    h.take('cachedFolders', (a) => a[0] === id).resolve(FOLDERS);
    await flush();
    h.take('cachedMessages', (a) => a[0] === id && a[1] === 'INBOX').resolve(null);
    await flush();
    h.take('listMessages', (a) => a[0] === id && a[1] === 'INBOX').resolve(pageOf(INBOX));
    await flush();
  }
  async function toHome(x: X, sent: 'held' | 'failed' | 'come') {
    x.fx.lists.selectAccount('home');
    await flush();
    await account(x.h, 'home');
    if (sent === 'held') return;
    const both = [x.h.take('cachedMessages', (a) => a[0] === 'home' && a[1] === 'Sent'), x.h.take('listMessages', (a) => a[0] === 'home' && a[1] === 'Sent')];
    if (sent === 'failed') for (const c of both) c.reject('Network error: timed out');
    else {
      both[0].resolve(null);
      both[1].resolve(pageOf(HOME_SENT));
    }
    await flush();
  }

  // Where the view stands when it is read, and whose Sent list it must use.
  const SITUATIONS: [string, (x: X) => Promise<void>, 'work' | 'own'][] = [
    ['Work, its Sent list listed', async () => {}, 'work'],
    ['switched to Home while its Sent list is on its way', (x) => toHome(x, 'held'), 'own'],
    ["switched to Home, its Sent list failed", (x) => toHome(x, 'failed'), 'own'],
    ["switched to Home, its Sent list come", (x) => toHome(x, 'come'), 'own'],
    ['switched to Home and back to Work', async (x) => {
      await toHome(x, 'come');
      x.fx.lists.selectAccount('acc');
      await flush();
    }, 'work'],
  ];

  // Each reader of the Sent list, with what it shows when Work's reply
  // counts and when it does not.
  const READERS: [string, Partial<InterfaceSettings>, (x: X) => unknown, unknown, unknown][] = [
    ['conversations: the Sent messages of the Plan row', { threading: true },
      (x) => all_rows(x.fx.state).find((r) => r.message.id === '1')!.thread.filter((m) => m.folderId === 'Sent').map((m) => m.subject),
      ['Work reply'], []],
    ['Smart Inbox: the section of the newsletter', { threading: false, smartInbox: true },
      (x) => {
        const lists = smart_model(x.fx.state, all_rows(x.fx.state))!.lists;
        return Object.entries(lists).find(([, rows]) => rows.some((r) => r.message.id === '3'))?.[0];
      },
      'personal', 'newsletters'],
    ['Smart Inbox: a new newsletter in the thread, notified for Personal only', { threading: false, smartInbox: true, notifications: NOTIFY },
      (x) => {
        const n = msg('9', { subject: 'Weekly', threadKey: 't', mailKind: 'newsletter' });
        x.fx.accounts.onMailChanged({ accountId: x.fx.state.accountId!, folderId: 'INBOX', page: pageOf([n, ...INBOX]), newMessages: [n], total: 4, unread: 1 });
        return x.notices.length;
      },
      1, 0],
  ];

  const CELLS = READERS.flatMap((r) => SITUATIONS.map((s) => [`${r[0]} | ${s[0]}`, r, s] as const));
  it.each(CELLS)('%s', async (_n, [, settings, read, work, own], [, go, whose]) => {
    const x = await start(settings);
    await go(x);
    expect(read(x)).toEqual(whose === 'work' ? work : own);
  });
});
