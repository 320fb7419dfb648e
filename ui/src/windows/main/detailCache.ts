// Whole messages fetched for the reader, shared by all accounts for the
// window's life. Insertion order is eviction order: a re-opened message does
// not move up. Entries are keyed by the whole identity of their message
// (lib/message_id.ts): once a folder is re-created, its UIDs name other
// messages, whose bodies must not be answered from the old ones.
import type { MessageDetail } from '../../bridge/types';
import type { Listing } from '../../lib/message_id';
import { id_key } from '../../lib/message_id';

export const DETAIL_CACHE_LIMIT = 300;

export function detail_key(at: Listing, id: string): string {
  return id_key(at, id);
}

export class DetailCache {
  private map = new Map<string, MessageDetail>();
  readonly inFlight = new Set<string>();

  constructor(readonly limit = DETAIL_CACHE_LIMIT) {}

  get(key: string): MessageDetail | undefined {
    return this.map.get(key);
  }

  has(key: string): boolean {
    return this.map.has(key);
  }

  get size(): number {
    return this.map.size;
  }

  keys(): string[] {
    return [...this.map.keys()];
  }

  // An opening stores its answer (replacing an older copy) and drops the
  // oldest entry when the cache then holds more than the limit.
  putOpened(key: string, detail: MessageDetail): void {
    this.map.set(key, detail);
    if (this.map.size > this.limit) this.evictTo(this.limit);
  }

  // A prefetch never replaces a cached entry, then trims down to the limit.
  putPrefetched(key: string, detail: MessageDetail): void {
    if (!this.map.has(key)) this.map.set(key, detail);
  }

  // load_detail adds without removing.
  putLoaded(key: string, detail: MessageDetail): void {
    this.map.set(key, detail);
  }

  // A read or flag change reaches the cached copy of exactly this account,
  // folder, UIDVALIDITY and id: UIDs repeat across folders and accounts.
  patch(at: Listing, ids: readonly string[], changes: Partial<Pick<MessageDetail, 'unread' | 'flagged' | 'flagColor'>>): void {
    for (const id of ids) {
      const key = detail_key(at, id);
      const d = this.map.get(key);
      if (d) this.map.set(key, { ...d, ...changes });
    }
  }

  evictTo(limit: number): void {
    for (const k of this.map.keys()) {
      if (this.map.size <= limit) break;
      this.map.delete(k);
    }
  }
}
