// A `mail-changed` event is an answer too, only not one this window asked
// for: the host's watcher read its page at some moment before it came, and
// says when (`readAt`, milliseconds since the epoch on the machine's clock,
// which this page reads too). A read or flag change acknowledged at or after
// that moment may be missing from the page, since the server may not have
// applied it when the page was read; it is laid over the event like a change
// not yet acknowledged. An event without the stamp counts as read before
// every change still held. A change is laid only over a page listed under
// the UIDVALIDITY its ids were listed under: in a folder re-created on the
// server the same ids name other messages. Part of the reducer (model.ts).
import { patch_messages } from '../../features/actions/logic';
import type { MailChanged, MessageSummary } from '../../bridge/types';
import { listing_key } from '../../lib/message_id';
import type { LocalEdit } from './local_changes';
import { same_validity } from './local_changes';
import { list_key } from './pages';
import type { MainState } from './state';

// Acknowledged changes kept only for events still on their way: past this
// many (an account whose watcher sends nothing), the oldest are let go.
export const MAX_EDITS_FOR_EVENTS = 200;

// The UIDVALIDITY the event's page was listed under; a page without one
// is of the listing in memory.
function event_validity(s: MainState, e: MailChanged): number | null {
  return e.page.sync?.uidValidity ?? s.pageMemory[list_key(e.accountId, e.folderId, '')]?.uidValidity ?? null;
}

// The changes of the event's account, made under its page's UIDVALIDITY,
// that an event read at `readAt` may not show.
function edits_over(s: MainState, e: MailChanged): LocalEdit[] {
  const { readAt } = e;
  const uidValidity = event_validity(s, e);
  const early = (x: LocalEdit) => x.acked === null || readAt === undefined || (x.ackedAt ?? Infinity) >= readAt;
  return s.edits.filter((x) => x.accountId === e.accountId && same_validity(x.uidValidity, uidValidity) && early(x));
}

// The event's page and Inbox count with those changes laid over them.
export function event_over_edits(s: MainState, e: MailChanged): { page: MailChanged['page']; unread: number } {
  const edits = edits_over(s, e);
  let messages = e.page.messages;
  let unread = e.unread;
  for (const x of edits) {
    messages = patch_messages(messages, x.folderId, new Set(x.ids), x.changes);
    if (x.folderId === e.folderId) unread += x.unread;
  }
  return { page: messages === e.page.messages ? e.page : { ...e.page, messages }, unread: Math.max(0, unread) };
}

// The event's new messages that the person has not already read, deleted or
// moved here: a desktop notice for them would announce what is done.
export function unseen_new_messages(s: MainState, e: MailChanged): MessageSummary[] {
  const gone = new Set(s.hidden[listing_key({ accountId: e.accountId, folderId: e.folderId, uidValidity: event_validity(s, e) })] ?? []);
  const kept = e.newMessages.filter((m) => !gone.has(m.id));
  let seen = kept;
  for (const x of edits_over(s, e)) seen = patch_messages(seen, x.folderId, new Set(x.ids), x.changes);
  return kept.filter((m, i) => !(m.unread && !seen[i].unread));
}

// An event read after a change was acknowledged shows it; the watcher reads
// in order, so no later event of the account needs that change any more.
export function mark_passed(s: MainState, e: MailChanged): MainState {
  const readAt = e.readAt;
  if (readAt === undefined) return s;
  const passes = (x: LocalEdit) => x.accountId === e.accountId && !x.passed && x.ackedAt !== undefined && x.ackedAt < readAt;
  if (!s.edits.some(passes)) return s;
  return { ...s, edits: s.edits.map((x) => (passes(x) ? { ...x, passed: true } : x)) };
}

// Of the acknowledged changes that no request in flight needs any more,
// those an event may still need, within the bound.
export function held_for_events(edits: LocalEdit[], settled: (e: LocalEdit) => boolean): LocalEdit[] {
  const waiting = edits.filter((e) => settled(e) && !e.passed);
  const dropped = new Set(waiting.slice(0, Math.max(0, waiting.length - MAX_EDITS_FOR_EVENTS)));
  return edits.filter((e) => !settled(e) || (!e.passed && !dropped.has(e)));
}
