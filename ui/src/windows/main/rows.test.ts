import { describe, expect, it } from 'vitest';
import { folder, msg } from '../../test/fixtures';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import type { MainState } from './model';
import { initial_state } from './model';
import { all_rows, displayed_rows, welcome_counts } from './rows';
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
