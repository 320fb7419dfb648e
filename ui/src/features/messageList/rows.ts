// The rows of the message list: conversations (with the Sent replies that
// belong to them), pinned messages first, the VIP view and the list filter.
import type { EmailAddress, FlagColor, MessageSummary } from '../../bridge/types';
import { first_name, in_sentence } from '../../lib/display';

export interface ConversationRow {
  key: string;
  message: MessageSummary;
  messages: MessageSummary[];
  thread: MessageSummary[];
  ids: string[];
  count: number;
  unread: boolean;
  flagged: boolean;
  flagColor?: FlagColor | null;
  participants: string | null;
  pinned?: boolean;
}

export interface PinnedMessage {
  folderId: string;
  id: string;
  // The UIDVALIDITY its id was listed under (absent in pins stored before
  // it was kept: the next listing of the folder gives it).
  uidValidity?: number | null;
  summary: MessageSummary;
}

export interface ListFilter {
  unread: boolean;
  flagged: boolean;
  pinned: boolean;
  match: 'any' | 'all';
}

export const EMPTY_FILTER: ListFilter = { unread: false, flagged: false, pinned: false, match: 'any' };

// Names a message across folders: pins, conversation lines, the message
// opened from inside a conversation.
export function message_key(m: { folderId: string; id: string }): string {
  return `${m.folderId}|${m.id}`;
}

export function message_time(m: MessageSummary): number {
  if (!m.date) return 0;
  const t = Date.parse(m.date);
  return Number.isNaN(t) ? 0 : t;
}

export function conversation_key(m: MessageSummary): string {
  return m.threadKey ? m.threadKey : `id:${m.id}`;
}

export function single_message_row(m: MessageSummary): ConversationRow {
  return {
    key: conversation_key(m),
    message: m,
    messages: [m],
    thread: [m],
    ids: [m.id],
    count: 1,
    unread: m.unread,
    flagged: m.flagged,
    flagColor: m.flagged ? m.flagColor : undefined,
    participants: null,
  };
}

function lower(a: EmailAddress | null | undefined): string {
  return (a?.email ?? '').toLowerCase();
}

function participants_of(thread: MessageSummary[], accountAddress: string): string {
  const me = accountAddress.toLowerCase();
  // A set keeps the first-seen order and finds a name in one step: a thread
  // of a stranger's thousands of senders costs time linear in its length.
  const names = new Set<string>();
  for (const m of thread) names.add(me && lower(m.from) === me ? 'Me' : first_name(m.from));
  return [...names].join(', ');
}

function group_rows(messages: MessageSummary[], threading: boolean, sentMessages: MessageSummary[], accountAddress: string): ConversationRow[] {
  if (!threading) return messages.map(single_message_row);
  const sentByKey = new Map<string, MessageSummary[]>();
  for (const s of sentMessages) {
    if (!s.threadKey) continue;
    const list = sentByKey.get(s.threadKey);
    if (list) list.push(s);
    else sentByKey.set(s.threadKey, [s]);
  }
  const groups = new Map<string, MessageSummary[]>();
  for (const m of messages) {
    const k = conversation_key(m);
    const g = groups.get(k);
    if (g) g.push(m);
    else groups.set(k, [m]);
  }
  const rows: ConversationRow[] = [];
  for (const [key, group] of groups) {
    const sent = group[0].threadKey ? sentByKey.get(key) ?? [] : [];
    if (group.length === 1 && sent.length === 0) {
      rows.push(single_message_row(group[0]));
      continue;
    }
    // Array.prototype.sort is stable: equal times keep their order, and a
    // message without a date (time 0) sorts last.
    const thread = [...group, ...sent].sort((a, b) => message_time(b) - message_time(a));
    const firstFlagged = group.find((m) => m.flagged);
    rows.push({
      key,
      message: group[0],
      messages: group,
      thread,
      ids: group.map((m) => m.id),
      count: thread.length,
      unread: group.some((m) => m.unread),
      flagged: firstFlagged !== undefined,
      flagColor: firstFlagged ? firstFlagged.flagColor : undefined,
      participants: participants_of(thread, accountAddress),
    });
  }
  return rows;
}

// The last build, so that a list grown by a later page (the same messages
// followed by new ones) adds only the rows of the new ones: a folder
// scrolled towards its end holds thousands of messages, and building them
// all again for every page of 50 grows with the length of the list.
interface Build {
  messages: MessageSummary[];
  threading: boolean;
  sent: MessageSummary[];
  accountAddress: string;
  rows: ConversationRow[];
  // The conversation keys of the rows (with conversations on).
  keys: Set<string> | null;
}

let last: Build | null = null;

function starts_with(list: MessageSummary[], head: MessageSummary[]): boolean {
  if (list.length < head.length) return false;
  for (let i = 0; i < head.length; i++) if (list[i] !== head[i]) return false;
  return true;
}

// The rows of the messages that follow the last build's, when they open
// conversations of their own; else null (a full build is needed).
function grown_rows(messages: MessageSummary[], threading: boolean, sent: MessageSummary[], accountAddress: string): Build | null {
  const b = last;
  if (!b || b.threading !== threading || b.sent !== sent || b.accountAddress !== accountAddress || !starts_with(messages, b.messages)) return null;
  const tail = messages.slice(b.messages.length);
  const keys = b.keys;
  if (keys) {
    const fresh = new Set<string>();
    for (const m of tail) {
      const k = conversation_key(m);
      if (keys.has(k)) return null;
      fresh.add(k);
    }
    // The set moves on to the new build; the old one is not used again.
    for (const k of fresh) keys.add(k);
    b.keys = null;
  } else if (threading) return null;
  const rows = tail.length ? b.rows.concat(group_rows(tail, threading, sent, accountAddress)) : b.rows;
  return { messages, threading, sent, accountAddress, rows, keys };
}

export function build_conversation_rows(
  messages: MessageSummary[],
  threading: boolean,
  sentMessages: MessageSummary[],
  accountAddress: string,
): ConversationRow[] {
  let b = grown_rows(messages, threading, sentMessages, accountAddress);
  if (!b) {
    const rows = group_rows(messages, threading, sentMessages, accountAddress);
    b = { messages, threading, sent: sentMessages, accountAddress, rows, keys: threading ? new Set(rows.map((r) => r.key)) : null };
  }
  last = b;
  return b.rows;
}

export function filter_active(f: ListFilter): boolean {
  return f.unread || f.flagged || f.pinned;
}

export function row_matches_filter(row: ConversationRow, f: ListFilter): boolean {
  const tests: boolean[] = [];
  if (f.unread) tests.push(row.unread);
  if (f.flagged) tests.push(row.flagged);
  if (f.pinned) tests.push(row.pinned === true);
  if (tests.length === 0) return true;
  return f.match === 'all' ? tests.every(Boolean) : tests.some(Boolean);
}

export function describe_filter(f: ListFilter): string {
  const labels: string[] = [];
  if (f.unread) labels.push('Unread');
  if (f.flagged) labels.push('Flagged');
  if (f.pinned) labels.push('Pinned');
  return labels.join(f.match === 'all' ? ' and ' : ' or ');
}

export function is_vip_sender(m: MessageSummary, vips: ReadonlySet<string>): boolean {
  const a = lower(m.from);
  return a !== '' && vips.has(a);
}

const NO_SENT: MessageSummary[] = [];

export interface ViewRowsInput {
  messages: MessageSummary[];
  folderId: string | null;
  pins: PinnedMessage[];
  vipView: boolean;
  vips: ReadonlySet<string>;
  threading: boolean;
  sent: MessageSummary[];
  accountAddress: string;
  filter: ListFilter;
  selectedIds: ReadonlySet<string>;
}

// Pinned rows of this folder first (from the loaded summary when the page
// holds it, else from the stored one), then the conversations of the rest;
// the filter keeps what passes and every selected row.
export function view_rows(input: ViewRowsInput): ConversationRow[] {
  const pins = input.pins.filter((p) => p.folderId === input.folderId);
  let pinned: ConversationRow[] = [];
  let rest = input.messages;
  // Without pins in this folder the list is taken as it is: a folder
  // scrolled to its end holds thousands of messages.
  if (pins.length) {
    const pinnedKeys = new Set(pins.map(message_key));
    const loaded = new Map<string, MessageSummary>();
    for (const m of input.messages) {
      const key = message_key(m);
      if (pinnedKeys.has(key)) loaded.set(key, m);
    }
    pinned = pins.map((p) => ({ ...single_message_row(loaded.get(message_key(p)) ?? p.summary), pinned: true }));
    rest = input.messages.filter((m) => !pinnedKeys.has(message_key(m)));
  }
  if (input.vipView) rest = rest.filter((m) => is_vip_sender(m, input.vips));
  const built = build_conversation_rows(rest, input.threading, input.threading ? input.sent : NO_SENT, input.accountAddress);
  const rows = pinned.length ? [...pinned, ...built] : built;
  if (!filter_active(input.filter)) return rows;
  return rows.filter((r) => row_matches_filter(r, input.filter) || r.ids.some((id) => input.selectedIds.has(id)) || input.selectedIds.has(r.message.id));
}

// The rows that hold any of the ids (as a head or inside a conversation).
export function rows_holding(rows: readonly ConversationRow[], ids: readonly string[]): ConversationRow[] {
  if (!ids.length) return [];
  const wanted = new Set(ids);
  return rows.filter((r) => wanted.has(r.message.id) || r.ids.some((id) => wanted.has(id)));
}

// The number in the list's count line.
export function count_total(rows: ConversationRow[], filter: ListFilter, vipView: boolean, vipLoaded: number, pageTotal: number): number {
  if (filter_active(filter)) return rows.reduce((n, r) => n + r.messages.length, 0);
  if (vipView) return vipLoaded;
  return pageTotal;
}

export function count_line(total: number, filter: ListFilter): string {
  const text = `${total.toLocaleString()} ${total === 1 ? 'Message' : 'Messages'}`;
  return filter_active(filter) ? `${text} · ${describe_filter(filter)}` : text;
}

// A conversation is expanded when its thread has two or more messages and
// the user toggled it away from the default.
export function is_expanded(row: ConversationRow, toggled: ReadonlySet<string>, byDefault: boolean): boolean {
  return row.thread.length >= 2 && toggled.has(row.key) !== byDefault;
}

// With conversations off, rows of the focused row's thread are marked.
export function related_keys(rows: ConversationRow[], focusedId: string | null, markRelated: boolean, selectionCount: number): string | null {
  if (!markRelated || selectionCount > 1 || !focusedId) return null;
  const focused = rows.find((r) => r.message.id === focusedId);
  const key = focused?.message.threadKey;
  if (!key) return null;
  return rows.some((r) => r !== focused && r.message.threadKey === key) ? key : null;
}

export function greeting_for_hour(hour: number): string {
  if (hour < 5) return 'Working late';
  if (hour < 12) return 'Good morning';
  if (hour < 17) return 'Good afternoon';
  return 'Good evening';
}

// A null count is one the server did not give.
export function welcome_status(name: string | null, unread: number | null, total: number | null): string {
  if (!name) return 'Choose a mailbox to get started.';
  const mailbox = in_sentence(name);
  if (unread === null) return total === 0 ? `${mailbox} is empty.` : `— unread messages in ${mailbox}.`;
  if (unread > 0) return `${unread.toLocaleString()} unread ${unread === 1 ? 'message' : 'messages'} in ${mailbox}.`;
  if (total === null) return `— unread messages in ${mailbox}.`;
  if (total > 0) return `You're all caught up in ${mailbox}.`;
  return `${mailbox} is empty.`;
}

export type StatusLine = 'Loading…' | 'No results' | 'No messages match the filter' | 'No messages from your VIPs' | 'No messages' | null;

export function status_line(loading: boolean, rowCount: number, query: string, filter: ListFilter, vipTab: boolean): StatusLine {
  if (loading) return 'Loading…';
  if (rowCount > 0) return null;
  if (query) return 'No results';
  if (filter_active(filter)) return 'No messages match the filter';
  if (vipTab) return 'No messages from your VIPs';
  return 'No messages';
}
