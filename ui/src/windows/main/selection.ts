// Selection, reading targets and prefetch choices of the main window: pure
// decisions over the displayed rows; the effects carry them out.
import type { MessageDetail, MessageSummary } from '../../bridge/types';
import type { ConversationRow } from '../../features/messageList/rows';
import type { MessageId } from '../../lib/message_id';

// A message being opened or shown, as it was pointed at: its whole
// identity (the UIDVALIDITY of the listing it was opened from included),
// and whether it was opened from inside a conversation.
export interface OpenedAt {
  at: MessageId;
  inConversation: boolean;
}

export interface Selection {
  selectedId: string | null;
  selected: string[];
  anchor: string | null;
  beingOpened: string | null;
  // The key of the message being opened (the detail cache's key): its
  // answer counts only while this still names it.
  openingKey: string | null;
  opening: OpenedAt | null;
  openConvKey: string | null;
  opened: MessageDetail | null;
  // Where the opened message was listed: the menu bar, the keys and the
  // reader act on it there, even once the list shows the folder under
  // another UIDVALIDITY or another message is being opened.
  shown: OpenedAt | null;
  readerLoading: boolean;
  // The view (state.ts `view_key`) in which the bare ids above were taken:
  // the selected ids, the anchor, the message being opened and the entry
  // opened inside a conversation. They are dropped as soon as another view
  // is shown (selection_changes.ts `within_view`).
  view: string | null;
}

export const NO_SELECTION: Selection = {
  selectedId: null,
  selected: [],
  anchor: null,
  beingOpened: null,
  openingKey: null,
  opening: null,
  openConvKey: null,
  opened: null,
  shown: null,
  readerLoading: false,
  view: null,
};

export type ClickDecision =
  | { kind: 'open'; message: MessageSummary }
  | { kind: 'select'; ids: string[]; primary: string; anchor: string | null }
  | { kind: 'clear' };

// The place of the row that holds an id (its head, or a message of its
// conversation).
function head_index(rows: ConversationRow[], id: string): number {
  return rows.findIndex((r) => r.message.id === id || r.ids.includes(id));
}

// What a click on a row does: a Shift range from the anchor (in display
// order), a Ctrl toggle of one id, or opening the message.
export function click_row(
  sel: Selection,
  rows: ConversationRow[],
  message: MessageSummary,
  range: boolean,
  toggle: boolean,
): ClickDecision {
  if (range && sel.anchor) {
    const from = head_index(rows, sel.anchor);
    const to = head_index(rows, message.id);
    if (from >= 0 && to >= 0) {
      const [a, b] = from <= to ? [from, to] : [to, from];
      let ids = rows.slice(a, b + 1).map((r) => r.message.id);
      if (toggle) ids = [...new Set([...current_set(sel), ...ids])];
      return { kind: 'select', ids, primary: message.id, anchor: sel.anchor };
    }
  }
  if (toggle) {
    // A row drawn selected is taken out whole, whichever of its ids made it so.
    const set = current_set(sel);
    const row = rows.find((r) => r.message.id === message.id);
    const inRow = (id: string) => id === message.id || (row?.ids.includes(id) ?? false);
    const next = set.some(inRow) ? set.filter((x) => !inRow(x)) : [...set, message.id];
    if (next.length === 0) return { kind: 'clear' };
    const primary = next.includes(message.id) ? message.id : next[next.length - 1];
    return { kind: 'select', ids: next, primary, anchor: message.id };
  }
  return { kind: 'open', message };
}

function current_set(sel: Selection): string[] {
  if (sel.selected.length) return sel.selected;
  return sel.selectedId ? [sel.selectedId] : [];
}

export function is_multi(sel: Selection): boolean {
  return sel.selected.length > 1;
}

// The opened message's id first; inside a conversation only the selected
// id, which a message of another folder (a Sent one) leaves empty, as does
// a folder listed again under another UIDVALIDITY (the opened message's id
// names another row then).
export function current_id(sel: Selection): string | null {
  if (sel.openConvKey || sel.selectedId === null) return sel.selectedId;
  return sel.opened?.id ?? sel.selectedId;
}

// The selection count the menu bar is told: a message opened from inside
// a conversation counts even when it names no row here (a Sent one).
export function selection_count(sel: Selection): number {
  if (is_multi(sel)) return sel.selected.length;
  return current_id(sel) || sel.opened ? 1 : 0;
}

export function selected_ids(sel: Selection): string[] {
  if (is_multi(sel)) return sel.selected;
  const id = current_id(sel);
  return id ? [id] : [];
}

// Every id of every row maps to its row (before any section split).
// Row lists are immutable and rebuilt only when their inputs change, so the
// index is kept per list: the menu state, the keys and the actions each ask
// for it after every change, and a folder scrolled to its end holds
// thousands of rows.
const indexes = new WeakMap<ConversationRow[], Map<string, ConversationRow>>();

export function row_index(rows: ConversationRow[]): Map<string, ConversationRow> {
  const known = indexes.get(rows);
  if (known) return known;
  const map = new Map<string, ConversationRow>();
  for (const r of rows) {
    if (!map.has(r.message.id)) map.set(r.message.id, r);
    for (const id of r.ids) if (!map.has(id)) map.set(id, r);
  }
  indexes.set(rows, map);
  return map;
}

// The row of one id: through the index when the rows have one, else along
// the rows (the same row the index gives: the first that holds the id).
// Every page of a folder scrolled towards its end brings new rows, and
// indexing them all for the one selected message costs more than a walk.
function row_of(rows: ConversationRow[], id: string): ConversationRow | undefined {
  const known = indexes.get(rows);
  if (known) return known.get(id);
  return rows.find((r) => r.message.id === id || r.ids.includes(id));
}

// Up to this many selected ids are looked up one by one.
const WALK_AT_MOST = 4;

export function selected_row(sel: Selection, rows: ConversationRow[]): ConversationRow | null {
  if (is_multi(sel) || sel.openConvKey) return null;
  const id = current_id(sel);
  return id ? row_of(rows, id) ?? null : null;
}

// The thread the reader shows as a conversation, or null.
export function reader_conversation(sel: Selection, rows: ConversationRow[], readingPane: string, threading: boolean): MessageSummary[] | null {
  if (readingPane !== 'conversation' || !threading) return null;
  const row = selected_row(sel, rows);
  return row && row.thread.length > 1 ? row.thread : null;
}

// The rows drawn selected: every row that holds a selected id, once, in
// the order of the ids. The list draws these rows selected and every
// command on the selection acts on their messages, so that what a command
// takes is what the person sees: a conversation that grew a new head under
// the selection is drawn selected, with the new message counted.
export function selected_rows(sel: Selection, rows: ConversationRow[]): ConversationRow[] {
  const ids = selected_ids(sel);
  const find = ids.length > WALK_AT_MOST ? (id: string) => row_index(rows).get(id) : (id: string) => row_of(rows, id);
  const seen = new Set<ConversationRow>();
  for (const id of ids) {
    const r = find(id);
    if (r) seen.add(r);
  }
  return [...seen];
}

// The messages an action works on: the one opened from inside a
// conversation, else every current-folder message of the rows drawn
// selected (selected_rows).
export function action_targets(sel: Selection, rows: ConversationRow[]): MessageSummary[] {
  if (!is_multi(sel) && sel.openConvKey) {
    for (const r of rows) for (const m of r.messages) if (`${m.folderId}|${m.id}` === sel.openConvKey) return [m];
    return [];
  }
  return selected_rows(sel, rows).flatMap((r) => r.messages);
}

// Messages an opening marks read: in the conversation pane the row's unread
// ones, else the message itself; only those of the current folder.
export function messages_to_mark(
  message: MessageSummary,
  row: ConversationRow | undefined,
  inConversation: boolean,
  readingPane: string,
  currentFolderId: string,
): MessageSummary[] {
  const list = !inConversation && readingPane === 'conversation' && row ? row.messages : [message];
  return list.filter((m) => m.unread && (m.folderId || currentFolderId) === currentFolderId);
}

function row_messages(r: ConversationRow): MessageSummary[] {
  return r.messages.length ? r.messages : [r.message];
}

export const PREFETCH_FIRST_ROWS = 12;
export const PREFETCH_AFTER = 4;
export const PREFETCH_BEFORE = 2;
export const PREFETCH_DELAY_MS = 400;

export function first_rows_to_prefetch(rows: ConversationRow[]): MessageSummary[] {
  return rows.slice(0, PREFETCH_FIRST_ROWS).flatMap(row_messages);
}

// The 4 rows after the selected one, then the 2 before it.
export function around_selection(rows: ConversationRow[], selectedId: string | null): MessageSummary[] {
  if (!selectedId) return [];
  const at = rows.findIndex((r) => r.ids.includes(selectedId) || r.message.id === selectedId);
  if (at < 0) return [];
  const after = rows.slice(at + 1, at + 1 + PREFETCH_AFTER);
  const before = rows.slice(Math.max(0, at - PREFETCH_BEFORE), at).reverse();
  return [...after, ...before].flatMap(row_messages);
}

// The neighbouring row head for the arrow keys, or null at either end.
export function step_row(rows: ConversationRow[], focusedId: string | null, delta: 1 | -1): MessageSummary | null {
  if (rows.length === 0) return null;
  const at = focusedId ? head_index(rows, focusedId) : -1;
  if (at < 0) return rows[0].message;
  const next = at + delta;
  return next >= 0 && next < rows.length ? rows[next].message : null;
}
