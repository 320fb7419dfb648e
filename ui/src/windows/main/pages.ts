// List pages of the main window: the list key, the merge of a fresh first
// page into what scrolling had loaded, later pages, and the hidden-id filter.
// Pure functions over plain records.
import type { AccountKind, MessagePage, MessageSummary } from '../../bridge/types';
import { listing_key } from '../../lib/message_id';

export interface ListPage {
  key: string;
  messages: MessageSummary[];
  total: number;
  hasMore: boolean;
  // The UIDVALIDITY the folder was listed under (null: none given, as on
  // Microsoft accounts): the ids of the page act only under it.
  uidValidity?: number | null;
  // How far the server's position of a row stands from its index here, as
  // the last later page found it (absent: 0): rows held that the server
  // expunged above it since, or arrived above it and not listed yet, move
  // it. Local removals move both alike.
  shift?: number;
}

export type StoredView = { type: 'folder'; id: string } | { type: 'vip' };

export const EMPTY_PAGE: ListPage = { key: '', messages: [], total: 0, hasMore: false };

export const FIRST_PAGE_SIZE = 200;
export const LATER_PAGE_SIZE = 50;

// The account and the view's folder joined by "|" (the VIP view lists the
// Inbox, so both share one key and one list); a search appends "|?" and the
// query. Without an account or folder the key is empty.
export function list_key(accountId: string | null, folderId: string | null, query: string): string {
  if (!accountId || !folderId) return '';
  return query ? `${accountId}|${folderId}|?${query}` : `${accountId}|${folderId}`;
}

// The folder whose first page a window can ask for before the account's
// folder list is known: the remembered folder; for the VIP view or nothing
// remembered, the Inbox where its id is fixed. On IMAP the Inbox is always
// the mailbox "INBOX" (RFC 3501 5.1); a Microsoft folder id is the
// server's own, known only from the list.
export function early_folder_id(kind: AccountKind | undefined, remembered: StoredView | undefined): string | null {
  if (remembered?.type === 'folder') return remembered.id || null;
  if (!kind || kind === 'microsoft') return null;
  return 'INBOX';
}

// The folder key of a list key: the key without its search part.
export function hidden_key(key: string): string {
  const at = key.indexOf('|?');
  return at < 0 ? key : key.slice(0, at);
}

export function is_search_key(key: string): boolean {
  return key.includes('|?');
}

const validity_of = (page: MessagePage): number | null => page.sync?.uidValidity ?? null;

export function page_of(key: string, page: MessagePage): ListPage {
  return { key, messages: page.messages, total: page.total, hasMore: page.hasMore, uidValidity: validity_of(page) };
}

// A refreshed first page keeps what scrolling loaded below it as long as the
// fresh page reaches into it and was listed under the same UIDVALIDITY (a
// new one makes every older id name another message); otherwise the fresh
// page stands alone.
//
// The tail kept is checked against the folder's count: the messages that
// came into the page's range and those that left it explain the new total,
// unless messages below the page were removed elsewhere (another client
// deleted older ones that scrolling had loaded). Then the tail may hold
// messages no longer there, and the next page, asked at the offset the list
// counts, would skip as many that are: the page stands alone instead, and
// scrolling lists the rest again.
export function merge_first_page(key: string, previous: ListPage | null | undefined, page: MessagePage): ListPage {
  const uidValidity = validity_of(page);
  const same = previous && previous.key === key && (previous.uidValidity ?? null) === uidValidity;
  const old = same ? previous.messages : [];
  const last = page.messages.length ? page.messages[page.messages.length - 1] : null;
  const at = last ? old.findIndex((m) => m.id === last.id) : -1;
  if (at < 0 || fewer_below(previous!, old, at, page)) return { key, messages: page.messages, total: page.total, hasMore: page.hasMore, uidValidity };
  const inPage = new Set(page.messages.map((m) => m.id));
  const tail = old.slice(at + 1).filter((m) => !inPage.has(m.id));
  return {
    key,
    messages: tail.length ? [...page.messages, ...tail] : page.messages,
    total: page.total,
    hasMore: tail.length ? previous!.hasMore : page.hasMore,
    uidValidity,
  };
}

// Whether a page continues the list held: both of one listing (no list
// held is continued by any page).
export function of_listing(held: ListPage | null | undefined, page: MessagePage): boolean {
  return !held || (held.uidValidity ?? null) === validity_of(page);
}

// Whether the folder lost messages below the range of a fresh first page:
// its total is less than the old total with the arrivals in the range added
// and the messages that left the range taken away. `at` is where the page's
// last message stands in the old list. The old total is the last page's:
// what that page found above the rows held and they did not show (its
// `shift`: arrivals not listed, less rows expunged meanwhile) it counted
// already.
function fewer_below(previous: ListPage, old: MessageSummary[], at: number, page: MessagePage): boolean {
  if (at + 1 >= old.length) return false; // no tail kept
  const held = new Set(old.slice(0, at + 1).map((m) => m.id));
  const stayed = page.messages.filter((m) => held.has(m.id)).length;
  const arrived = page.messages.length - stayed;
  const left = at + 1 - stayed;
  return page.total < previous.total + arrived - left - (previous.shift ?? 0);
}

// The ids of the messages of the newest list that a later page grew: the
// next page is checked against them, and a folder scrolled towards its end
// holds thousands. The set moves on to the grown list, so that a list it
// was taken from builds its own again.
const held_ids = new WeakMap<MessageSummary[], Set<string>>();

function ids_of(held: MessageSummary[]): Set<string> {
  let ids = held_ids.get(held);
  if (!ids) held_ids.set(held, (ids = new Set(held.map((m) => m.id))));
  return ids;
}

// ---- later pages -------------------------------------------------------------
// Servers count a page's offset from the newest message (IMAP: `end =
// EXISTS - offset`; Graph: $skip), so what another client expunged above
// the rows held moves every later page up past messages never listed, and
// what arrived moves it down. A later page is therefore asked so that it
// overlaps the rows held by one message, and it counts only when it joins
// them: it holds the last row held that the server still has, and goes on
// past it. A page that does not join is asked again nearer the join;
// what overlaps is dropped by id.

export const PAGE_OVERLAP = 1;

// The offset of the next later page: on the last row held, as the server
// counts positions now (as far as the last page showed).
export function next_offset(held: ListPage | null | undefined): number {
  if (!held) return 0;
  return Math.max(0, held.messages.length + (held.shift ?? 0) - PAGE_OVERLAP);
}

// How a page asked at `offset` with `limit` meets the rows held:
// - `at`: it joins them; the index in the page of the last row held (-1
//   when nothing is held), the page's rows after it continue the list;
// - `again`: it lies wholly above the end of the rows held (every row of it
//   held, the folder going on) or below it (none held): ask at that offset;
// - `restart`: nothing held is left at the top, or the page is of another
//   listing (the folder re-created meanwhile): the list starts again from
//   its first page.
export type PageJoin = { at: number } | { again: number } | { restart: true };

export function page_join(held: ListPage | null | undefined, page: MessagePage, offset: number, limit: number): PageJoin {
  if (!of_listing(held, page)) return { restart: true };
  if (!held || !held.messages.length) return { at: -1 };
  const ids = ids_of(held.messages);
  const rows = page.messages;
  let at = rows.length - 1;
  while (at >= 0 && !ids.has(rows[at].id)) at--;
  const back = Math.max(1, limit - PAGE_OVERLAP);
  if (at < 0) {
    // Past the end of the rows held (messages above it expunged), or past
    // the folder's end altogether.
    if (offset === 0 || page.total === 0) return { restart: true };
    return { again: Math.max(0, Math.min(offset, page.total) - back) };
  }
  if (at === rows.length - 1 && page.hasMore) return { again: offset + rows.length - PAGE_OVERLAP };
  return { at };
}

// A later page that joins the rows held continues them with its rows past
// the join; rows held after the join that the page passed over are no
// longer on the server (a page lists the folder without gaps), and go. A
// page that did not join changes nothing (its load gave up asking again).
// A page that brings nothing new ends the scrolling.
export function append_page(key: string, current: ListPage | null | undefined, page: MessagePage, offset: number, limit: number): ListPage {
  const held = current && current.key === key ? current : null;
  const join = page_join(held, page, offset, limit);
  const uidValidity = validity_of(page);
  if ('again' in join) return held!;
  if ('restart' in join) return { key, messages: page.messages, total: page.total, hasMore: page.hasMore, uidValidity, shift: offset };
  const rows = held?.messages ?? [];
  const ids = ids_of(rows);
  const at = join.at;
  const fresh = page.messages.slice(at + 1).filter((m) => !ids.has(m.id));
  let messages = rows;
  let shift = offset;
  if (at >= 0) {
    const inPage = new Set(page.messages.map((m) => m.id));
    const k = rows.findIndex((m) => m.id === page.messages[at].id);
    const kept = rows.slice(k + 1).filter((m) => inPage.has(m.id));
    if (kept.length < rows.length - k - 1) messages = [...rows.slice(0, k + 1), ...kept];
    shift = offset + at - k;
  }
  if (messages !== rows || fresh.length) {
    const dropped = messages !== rows;
    messages = [...messages, ...fresh];
    // The set moves on to the grown list when nothing went.
    held_ids.delete(rows);
    if (dropped) held_ids.set(messages, new Set(messages.map((m) => m.id)));
    else {
      for (const m of fresh) ids.add(m.id);
      held_ids.set(messages, ids);
    }
  }
  return { key, messages, total: page.total, hasMore: page.hasMore && fresh.length > 0, uidValidity, shift };
}

// Asks a later page from `offset` until one joins the rows held (as
// `held` gives them when each answer comes), at most `tries` times; the
// last page asked and its offset. "restart" when the rows held are gone.
export async function joined_page(
  ask: (offset: number) => Promise<MessagePage>,
  held: () => ListPage | null,
  offset: number,
  limit: number,
  tries = 20,
): Promise<{ page: MessagePage; offset: number } | 'restart'> {
  let page = await ask(offset);
  for (let i = 1; ; i++) {
    const join = page_join(held(), page, offset, limit);
    if ('restart' in join) return 'restart';
    if (!('again' in join) || i >= tries) return { page, offset };
    offset = join.again;
    page = await ask(offset);
  }
}

// The hidden-id set of a page is its folder's under the UIDVALIDITY the
// page was listed under (a search of the folder shares it): ids hidden
// under another name other messages.
export function hidden_set_key(page: Pick<ListPage, 'key' | 'uidValidity'>): string {
  const folderKey = hidden_key(page.key);
  const accountId = folderKey.slice(0, folderKey.indexOf('|'));
  return listing_key({ accountId, folderId: folderKey.slice(accountId.length + 1), uidValidity: page.uidValidity ?? null });
}

export function without_hidden(page: ListPage, hidden: Record<string, readonly string[]>): ListPage {
  const set = hidden[hidden_set_key(page)];
  if (!set || set.length === 0) return page;
  const ids = new Set(set);
  const kept = page.messages.filter((m) => !ids.has(m.id));
  const dropped = page.messages.length - kept.length;
  if (dropped === 0) return page;
  return { ...page, messages: kept, total: Math.max(0, page.total - dropped) };
}
