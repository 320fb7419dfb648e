import { describe, expect, it } from 'vitest';
import { ids, msg } from '../../test/fixtures';
import type { ListPage } from './pages';
import { append_page, early_folder_id, hidden_key, list_key, merge_first_page, without_hidden } from './pages';

const K = 'acc|INBOX';
const page = (list: string[], total = 100, hasMore = true) => ({ messages: list.map((i) => msg(i)), total, hasMore });
const listed = (list: string[], hasMore = true, key = K): ListPage => ({ key, messages: list.map((i) => msg(i)), total: 90, hasMore });

describe('list_key', () => {
  it.each([
    ['acc', 'INBOX', '', 'acc|INBOX'],
    ['acc', 'INBOX', 'bob', 'acc|INBOX|?bob'],
    [null, 'INBOX', '', ''],
    ['acc', null, 'bob', ''],
  ])('%s %s %s -> %s', (a, f, q, want) => expect(list_key(a, f, q)).toBe(want));

  it('hidden ids of a search list live under the folder key', () => expect(hidden_key('acc|INBOX|?a|?b')).toBe('acc|INBOX'));
});

describe('early_folder_id', () => {
  it.each([
    ['IMAP, nothing remembered: the Inbox', 'imap', undefined, 'INBOX'],
    ['Gmail, the VIP view lists the Inbox', 'gmail', { type: 'vip' }, 'INBOX'],
    ['a remembered folder on any account', 'microsoft', { type: 'folder', id: 'AAMkAD=' }, 'AAMkAD='],
    ['Microsoft, nothing remembered: its Inbox id is unknown', 'microsoft', undefined, null],
    ['Microsoft, the VIP view', 'microsoft', { type: 'vip' }, null],
    ['an account not listed', undefined, undefined, null],
  ] as const)('%s', (_, kind, remembered, want) => {
    expect(early_folder_id(kind, remembered)).toBe(want);
  });
});

describe('merge_first_page', () => {
  it.each<[string, ListPage | null, string[], string[], boolean]>([
    // fresh page reaches into what scrolling loaded: keep the tail and its hasMore
    ['reaches into old tail', listed(['a', 'b', 'c', 'd', 'e'], false), ['n', 'a', 'b'], ['n', 'a', 'b', 'c', 'd', 'e'], false],
    // last fresh message not among the old: the page stands alone
    ['does not reach', listed(['x', 'y'], false), ['n', 'a'], ['n', 'a'], true],
    ['old list of another key', listed(['a', 'b', 'c'], false, 'acc|Sent'), ['a', 'b'], ['a', 'b'], true],
    ['empty page', listed(['a', 'b'], false), [], [], true],
    ['no previous list', null, ['a'], ['a'], true],
    // a message that left the first page range is dropped, the ones below stay
    ['drops what left', listed(['a', 'gone', 'b', 'c'], false), ['n', 'a', 'b'], ['n', 'a', 'b', 'c'], false],
    ['tail empty takes page hasMore', listed(['a', 'b'], false), ['a', 'b'], ['a', 'b'], true],
  ])('%s', (_, prev, fresh, want, hasMore) => {
    const merged = merge_first_page(K, prev, page(fresh));
    expect(ids(merged.messages)).toEqual(want);
    expect(merged.hasMore).toBe(hasMore);
    expect(merged.total).toBe(100);
    expect(merged.key).toBe(K);
  });
});

describe('merge_first_page after older messages were deleted elsewhere', () => {
  // Scrolled to the end of a folder of 6; the fresh first page holds 2.
  const all = (): ListPage => ({ key: K, messages: ['a', 'b', 'c', 'd', 'e', 'f'].map((i) => msg(i)), total: 6, hasMore: false });
  it.each<[string, string[], number, string[]]>([
    ['nothing changed: the tail stays', ['a', 'b'], 6, ['a', 'b', 'c', 'd', 'e', 'f']],
    ['one arrived on top: the tail stays', ['n', 'a'], 7, ['n', 'a', 'b', 'c', 'd', 'e', 'f']],
    ['one in the range deleted: the tail stays', ['a', 'c'], 5, ['a', 'c', 'd', 'e', 'f']],
    ['two below deleted: the page stands alone', ['a', 'b'], 4, ['a', 'b']],
    ['one arrived, one below deleted: the page stands alone', ['n', 'a'], 6, ['n', 'a']],
  ])('%s', (_, fresh, total, want) => {
    const merged = merge_first_page(K, all(), { ...page(fresh, total), hasMore: true });
    expect(ids(merged.messages)).toEqual(want);
    // The next page is asked at the list's length: the offset of the first
    // message not listed yet, whatever was deleted.
    if (want.length === fresh.length) expect(merged.hasMore).toBe(true);
  });
});

// A later page is asked on the last row held, so that it overlaps them.
const append = (current: ListPage | null, p: ReturnType<typeof page>) => append_page(K, current, p, 1, 50);

describe('append_page', () => {
  it.each<[string, string[], string[], boolean, string[], boolean]>([
    ['appends what follows the last row held', ['a', 'b'], ['b', 'c', 'd'], true, ['a', 'b', 'c', 'd'], true],
    ['skips held ids', ['a', 'b'], ['a', 'b', 'c'], true, ['a', 'b', 'c'], true],
    ['the folder ends on the last row held: scrolling stops', ['a', 'b'], ['b'], false, ['a', 'b'], false],
    ['server says no more', ['a'], ['a', 'b'], false, ['a', 'b'], false],
    // Asked again by the load: the page changes nothing.
    ['every row of it held, the folder going on: not joined', ['a', 'b'], ['a', 'b'], true, ['a', 'b'], true],
    ['no row of it held: not joined', ['a', 'b'], ['c', 'd'], true, ['a', 'b'], true],
    // A page lists the folder without gaps.
    ['rows held past the join that the page passed over are gone', ['a', 'b', 'c'], ['a', 'x'], true, ['a', 'x'], true],
  ])('%s', (_, held, fresh, more, want, hasMore) => {
    const out = append(listed(held), page(fresh, 7, more));
    expect(ids(out.messages)).toEqual(want);
    expect(out.hasMore).toBe(hasMore);
  });

  it('a list that a page grew before is checked against its own messages, not the grown ones', () => {
    const first = listed(['a', 'b']);
    const grown = append(first, page(['b', 'c', 'd']));
    expect(ids(append(grown, page(['d', 'e'])).messages)).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect(ids(append(first, page(['b', 'c', 'x'])).messages)).toEqual(['a', 'b', 'c', 'x']);
    expect(ids(append(grown, page(['d', 'x'])).messages)).toEqual(['a', 'b', 'c', 'd', 'x']);
  });

  // The folder re-created on the server between two pages: the held ids
  // name other messages than the page's, whatever ids they share.
  it.each<[string, number | null, number | null, string[]]>([
    ['the same listing: appended', 7, 7, ['a', 'b', 'c']],
    ['another listing: the page alone, shared ids included', 7, 8, ['b', 'c']],
    ['no UIDVALIDITY on either side: appended', null, null, ['a', 'b', 'c']],
  ])('%s', (_, held, fresh, want) => {
    const out = append(
      { ...listed(['a', 'b']), uidValidity: held },
      { ...page(['b', 'c']), sync: { uidValidity: fresh, uidNext: null } } as ReturnType<typeof page>,
    );
    expect(ids(out.messages)).toEqual(want);
    expect(out.uidValidity).toBe(fresh);
  });

  it('a list of another key contributes nothing', () => {
    expect(ids(append(listed(['a'], true, 'acc|Sent'), page(['b'])).messages)).toEqual(['b']);
  });
});

describe('without_hidden', () => {
  // A set lives under its folder's listing: account, folder, UIDVALIDITY.
  it.each<[string, string, number | null, Record<string, string[]>, string[], number]>([
    ['drops hidden and lowers total', K, null, { [`${K}|-`]: ['b'] }, ['a', 'c'], 89],
    ['search lists are filtered by the folder set', `${K}|?q`, 7, { [`${K}|7`]: ['a', 'c'] }, ['b'], 88],
    ['other folder set does not apply', K, null, { 'acc|Sent|-': ['a'] }, ['a', 'b', 'c'], 90],
    ['a set of another UIDVALIDITY does not apply', K, 8, { [`${K}|7`]: ['a'] }, ['a', 'b', 'c'], 90],
  ])('%s', (_, key, uidValidity, hidden, want, total) => {
    const out = without_hidden({ ...listed(['a', 'b', 'c'], true, key), uidValidity }, hidden);
    expect(ids(out.messages)).toEqual(want);
    expect(out.total).toBe(total);
  });

  it('total never goes below 0', () => {
    expect(without_hidden({ key: K, messages: [msg('a')], total: 0, hasMore: false }, { [`${K}|-`]: ['a'] }).total).toBe(0);
  });
});
