import { describe, expect, it } from 'vitest';
import { ids, msg } from '../../test/fixtures';
import type { ListFilter } from './rows';
import {
  EMPTY_FILTER, build_conversation_rows, count_line, count_total, describe_filter, greeting_for_hour, is_expanded,
  related_keys, row_matches_filter, single_message_row, status_line, view_rows, welcome_status,
} from './rows';

const ME = 'me@example.com';

describe('build_conversation_rows', () => {
  it('without threading every message is its own row in page order', () => {
    const rows = build_conversation_rows([msg('a', { threadKey: 't' }), msg('b', { threadKey: 't' })], false, [], ME);
    expect(rows.map((r) => r.key)).toEqual(['t', 't']);
    expect(rows.every((r) => r.count === 1 && r.participants === null)).toBe(true);
  });

  it('groups by thread key keeping the first occurrence order', () => {
    const rows = build_conversation_rows(
      [msg('a', { threadKey: 't1' }), msg('b'), msg('c', { threadKey: 't1' }), msg('d', { threadKey: 't2' })],
      true, [], ME,
    );
    expect(rows.map((r) => r.ids)).toEqual([['a', 'c'], ['b'], ['d']]);
    expect(rows[1].key).toBe('id:b');
  });

  it('a folder message with a later Sent reply becomes a conversation of two', () => {
    const inbox = msg('a', { threadKey: 't', unread: true, from: { name: 'Ann Lee', email: 'ann@x.org' }, date: '2026-01-01T09:00:00Z' });
    const reply = msg('r', { folderId: 'Sent', threadKey: 't', unread: false, flagged: true, from: { name: 'Mia', email: 'ME@example.com' }, date: '2026-01-02T09:00:00Z' });
    const [row] = build_conversation_rows([inbox], true, [reply, msg('z', { folderId: 'Sent', threadKey: 'other' })], ME);
    expect(row.count).toBe(2);
    expect(ids(row.thread)).toEqual(['r', 'a']);
    expect(row.participants).toBe('Me, Ann');
    expect(row.unread).toBe(true);
    expect(row.flagged).toBe(false); // flags come from the folder's messages only
    expect(row.ids).toEqual(['a']);
    expect(row.message.id).toBe('a');
  });

  it('a message without a date sorts last in its thread (stable sort)', () => {
    const [row] = build_conversation_rows(
      [msg('nodate', { threadKey: 't', date: null }), msg('old', { threadKey: 't', date: '2025-01-01T00:00:00Z' }), msg('new', { threadKey: 't', date: '2026-01-01T00:00:00Z' })],
      true, [], ME,
    );
    expect(ids(row.thread)).toEqual(['new', 'old', 'nodate']);
  });

  it('flag colour is the first flagged message of the folder', () => {
    const [row] = build_conversation_rows(
      [msg('a', { threadKey: 't' }), msg('b', { threadKey: 't', flagged: true, flagColor: 'red' }), msg('c', { threadKey: 't', flagged: true, flagColor: 'blue' })],
      true, [], ME,
    );
    expect([row.flagged, row.flagColor]).toEqual([true, 'red']);
  });

  it('participants drop duplicates and show "Me" only for the own address', () => {
    const [row] = build_conversation_rows(
      [msg('a', { threadKey: 't', from: { name: 'Bob Stone', email: 'b@x' } }), msg('b', { threadKey: 't', from: { name: 'Bob Stone', email: 'b@x' } }), msg('c', { threadKey: 't', from: null })],
      true, [], ME,
    );
    expect(row.participants).toBe('Bob, (unknown');
  });
});

// A list grown by a later page adds rows for the new messages only; what it
// gives must be what a build of the whole list gives.
describe('build_conversation_rows over a grown list', () => {
  const SENT = [msg('s1', { folderId: 'Sent', threadKey: 'n', from: { name: 'Me', email: ME }, date: '2026-01-02T09:00:00Z' })];
  // Unchanged inputs are the same arrays, as the main window hands them in.
  const NONE: typeof SENT = [];
  const OTHER_SENT = [msg('s2', { folderId: 'Sent', threadKey: 'h' })];
  const head = () => [msg('a', { threadKey: 'h' }), msg('b'), msg('c', { threadKey: 'h', unread: true })];
  type Case = [string, boolean, (h: ReturnType<typeof head>) => ReturnType<typeof head>, typeof SENT, typeof SENT];
  const cases: Case[] = [
    ['conversations off: new messages appended', false, (h) => [...h, msg('d', { threadKey: 'h' }), msg('e')], NONE, NONE],
    ['new conversations of their own', true, (h) => [...h, msg('d', { threadKey: 'x' }), msg('e'), msg('f', { threadKey: 'x' })], NONE, NONE],
    ['a new message joins a conversation above', true, (h) => [...h, msg('d', { threadKey: 'h', flagged: true, flagColor: 'red' })], NONE, NONE],
    ['a new message without a thread key but with an id seen above', true, (h) => [...h, msg('b', { subject: 'again' })], NONE, NONE],
    ['a new message that a Sent reply joins', true, (h) => [...h, msg('d', { threadKey: 'n' })], SENT, SENT],
    ['the Sent list changed meanwhile', true, (h) => [...h, msg('d', { threadKey: 'x' })], NONE, OTHER_SENT],
    ['a message above replaced (its read state changed)', true, (h) => [{ ...h[0], unread: true }, ...h.slice(1), msg('d')], NONE, NONE],
    ['a message above removed', true, (h) => [h[0], h[2], msg('d')], NONE, NONE],
    ['nothing new', true, (h) => [...h], NONE, NONE],
  ];
  it.each(cases)('%s', (_, threading, grow, sentBefore, sentAfter) => {
    const before = head();
    const after = grow(before);
    const copy = (list: typeof before) => list.map((m) => ({ ...m }));
    const whole = build_conversation_rows(copy(after), threading, copy(sentAfter), ME);
    build_conversation_rows(before, threading, sentBefore, ME);
    expect(build_conversation_rows(after, threading, sentAfter, ME)).toEqual(whole);
  });

  it('keeps the rows of the messages it already had, and a change of conversations setting builds anew', () => {
    const before = head();
    const first = build_conversation_rows(before, true, NONE, ME);
    const grown = build_conversation_rows([...before, msg('d')], true, NONE, ME);
    expect(grown.slice(0, first.length).every((r, i) => r === first[i])).toBe(true);
    const off = build_conversation_rows([...before, msg('d'), msg('e', { threadKey: 'h' })], false, NONE, ME);
    expect(off.map((r) => r.count)).toEqual([1, 1, 1, 1, 1]);
  });
});

const base = {
  folderId: 'INBOX', pins: [], vipView: false, vips: new Set<string>(), threading: false, sent: [], accountAddress: ME,
  filter: EMPTY_FILTER, selectedIds: new Set<string>(),
};

describe('view_rows', () => {
  it('pinned rows come first, from the loaded summary or else the stored one', () => {
    const stored = msg('gone', { subject: 'stored copy' });
    const rows = view_rows({
      ...base,
      messages: [msg('a'), msg('b', { unread: true })],
      pins: [
        { folderId: 'INBOX', id: 'b', summary: msg('b', { unread: false }) },
        { folderId: 'INBOX', id: 'gone', summary: stored },
        { folderId: 'Sent', id: 'x', summary: msg('x', { folderId: 'Sent' }) },
      ],
    });
    expect(rows.map((r) => [r.message.id, r.pinned === true])).toEqual([['b', true], ['gone', true], ['a', false]]);
    expect(rows[0].unread).toBe(true);
    expect(rows[1].message.subject).toBe('stored copy');
  });

  it('the VIP view keeps VIP senders but all pins', () => {
    const rows = view_rows({
      ...base, vipView: true, vips: new Set(['vip@x.org']),
      messages: [msg('a', { from: { name: 'V', email: 'VIP@x.org' } }), msg('b')],
      pins: [{ folderId: 'INBOX', id: 'p', summary: msg('p') }],
    });
    expect(rows.map((r) => r.message.id)).toEqual(['p', 'a']);
  });

  it('the filter keeps matching rows and the selected one', () => {
    const rows = view_rows({
      ...base, filter: { ...EMPTY_FILTER, unread: true }, selectedIds: new Set(['b']),
      messages: [msg('a', { unread: true }), msg('b'), msg('c')],
    });
    expect(rows.map((r) => r.message.id)).toEqual(['a', 'b']);
  });

  it('Sent messages are merged only with threading on', () => {
    const input = { ...base, messages: [msg('a', { threadKey: 't' })], sent: [msg('r', { folderId: 'Sent', threadKey: 't' })] };
    expect(view_rows(input)[0].count).toBe(1);
    expect(view_rows({ ...input, threading: true })[0].count).toBe(2);
  });
});

describe('filter', () => {
  const row = (unread: boolean, flagged: boolean, pinned: boolean) => ({ ...single_message_row(msg('a', { unread, flagged })), pinned });
  it.each<[Partial<ListFilter>, [boolean, boolean, boolean], boolean]>([
    [{}, [false, false, false], true],
    [{ unread: true }, [true, false, false], true],
    [{ unread: true }, [false, true, false], false],
    [{ unread: true, flagged: true }, [false, true, false], true],
    [{ unread: true, flagged: true, match: 'all' }, [false, true, false], false],
    [{ unread: true, flagged: true, match: 'all' }, [true, true, false], true],
    [{ pinned: true }, [false, false, true], true],
  ])('%j on %j -> %s', (f, r, want) => expect(row_matches_filter(row(...r), { ...EMPTY_FILTER, ...f })).toBe(want));

  it.each<[Partial<ListFilter>, string]>([
    [{ unread: true }, 'Unread'],
    [{ pinned: true, unread: true }, 'Unread or Pinned'],
    [{ flagged: true, pinned: true, unread: true, match: 'all' }, 'Unread and Flagged and Pinned'],
  ])('describe %j', (f, want) => expect(describe_filter({ ...EMPTY_FILTER, ...f })).toBe(want));
});

describe('count line and texts', () => {
  it.each<[number, Partial<ListFilter>, string]>([
    [1, {}, '1 Message'],
    [0, {}, '0 Messages'],
    [1234, { unread: true }, `${(1234).toLocaleString()} Messages · Unread`],
  ])('%d %j', (n, f, want) => expect(count_line(n, { ...EMPTY_FILTER, ...f })).toBe(want));

  it('count total: filter sums row messages, VIP view counts VIP loads, else the folder total', () => {
    const rows = build_conversation_rows([msg('a', { threadKey: 't' }), msg('b', { threadKey: 't' }), msg('c')], true, [], ME);
    expect(count_total(rows, { ...EMPTY_FILTER, unread: true }, false, 0, 99)).toBe(3);
    expect(count_total(rows, EMPTY_FILTER, true, 5, 99)).toBe(5);
    expect(count_total(rows, EMPTY_FILTER, false, 5, 99)).toBe(99);
  });

  it.each([[0, 'Working late'], [4, 'Working late'], [5, 'Good morning'], [12, 'Good afternoon'], [17, 'Good evening']])(
    'greeting at %d', (h, want) => expect(greeting_for_hour(h)).toBe(want));

  it.each<[string | null, number | null, number | null, string]>([
    ['Inbox', 1, 5, '1 unread message in Inbox.'],
    ['Inbox', 3, 5, '3 unread messages in Inbox.'],
    ['VIP', 0, 5, "You're all caught up in VIP."],
    ['Junk', 0, 0, 'Junk is empty.'],
    [null, 0, 0, 'Choose a mailbox to get started.'],
    // Counts the server did not give are never "caught up" or "empty" by guess.
    ['Lists', null, null, '— unread messages in Lists.'],
    ['Lists', null, 40, '— unread messages in Lists.'],
    ['Lists', 0, null, '— unread messages in Lists.'],
    ['Lists', null, 0, 'Lists is empty.'],
  ])('welcome %s %s %s', (box, u, t, want) => expect(welcome_status(box, u, t)).toBe(want));

  it.each<[boolean, number, string, Partial<ListFilter>, boolean, string | null]>([
    [true, 0, '', {}, false, 'Loading…'],
    [false, 2, '', {}, false, null],
    [false, 0, 'q', { unread: true }, true, 'No results'],
    [false, 0, '', { unread: true }, true, 'No messages match the filter'],
    [false, 0, '', {}, true, 'No messages from your VIPs'],
    [false, 0, '', {}, false, 'No messages'],
  ])('status %s %d %s', (l, n, q, f, vip, want) => expect(status_line(l, n, q, { ...EMPTY_FILTER, ...f }, vip)).toBe(want));
});

describe('expansion and related rows', () => {
  const rows = build_conversation_rows([msg('a', { threadKey: 't' }), msg('b', { threadKey: 't' }), msg('c')], true, [], ME);
  it.each<[number, string[], boolean, boolean]>([
    [0, [], false, false],
    [0, ['t'], false, true],
    [0, [], true, true],
    [0, ['t'], true, false],
    [1, ['id:c'], false, false], // one message: never expanded
  ])('row %d toggled %j default %s -> %s', (i, t, d, want) => expect(is_expanded(rows[i], new Set(t), d)).toBe(want));

  it('with threading off, rows of the focused thread are related', () => {
    const flat = build_conversation_rows([msg('a', { threadKey: 't' }), msg('b'), msg('c', { threadKey: 't' })], false, [], ME);
    expect(related_keys(flat, 'a', true, 1)).toBe('t');
    expect(related_keys(flat, 'b', true, 1)).toBe(null);
    expect(related_keys(flat, 'a', false, 1)).toBe(null);
    expect(related_keys(flat, 'a', true, 2)).toBe(null);
  });
});
