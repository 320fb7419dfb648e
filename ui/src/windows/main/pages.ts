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
// last message stands in the old list.
function fewer_below(previous: ListPage, old: MessageSummary[], at: number, page: MessagePage): boolean {
  if (at + 1 >= old.length) return false; // no tail kept
  const held = new Set(old.slice(0, at + 1).map((m) => m.id));
  const stayed = page.messages.filter((m) => held.has(m.id)).length;
  const arrived = page.messages.length - stayed;
  const left = at + 1 - stayed;
  return page.total < previous.total + arrived - left;
}

// The ids of the messages of the newest list that a later page grew: the
// next page is checked against them, and a folder scrolled towards its end
// holds thousands. The set moves on to the grown list, so that a list it
// was taken from builds its own again.
const held_ids = new WeakMap<MessageSummary[], Set<string>>();

// A later page appends only what the list does not hold yet; a page that
// brings nothing new ends the scrolling. A page of another listing (the
// folder re-created on the server meanwhile) restarts the list: its ids
// name other messages than the ones held.
export function append_page(key: string, current: ListPage | null | undefined, page: MessagePage): ListPage {
  const uidValidity = validity_of(page);
  const held = current && current.key === key && (current.uidValidity ?? null) === uidValidity ? current.messages : [];
  const ids = held_ids.get(held) ?? new Set(held.map((m) => m.id));
  const fresh = page.messages.filter((m) => !ids.has(m.id));
  let messages = held;
  if (fresh.length) {
    messages = [...held, ...fresh];
    for (const m of fresh) ids.add(m.id);
    held_ids.delete(held);
  }
  held_ids.set(messages, ids);
  return { key, messages, total: page.total, hasMore: page.hasMore && fresh.length > 0, uidValidity };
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
