// What a gesture acts on, fixed when it is made. Keys, the menu bar and the
// reader act on what the reader shows and the list highlights; a row's
// toolbar and a menu opened on a row act on that row. Each target carries
// the account, the folder and the UIDVALIDITY its ids were listed under, so
// that a step that runs after an answer still names the same messages.
import type { MessageSummary } from '../../bridge/types';
import type { CommandTarget } from '../../lib/commands';
import { same_listing } from '../../lib/message_id';
import type { MainState } from './model';
import { current_folder_id, drawn_validity, message_folder_id, pin_validity, shown_list } from './model';
import { all_rows, displayed_rows } from './rows';
import type { OpenedAt } from './selection';
import { action_targets, is_multi, row_index, selected_ids, selected_rows } from './selection';

export type Target = CommandTarget;

// Where messages of one folder live: their account, folder and UIDVALIDITY.
export type Place = Pick<Target, 'accountId' | 'folderId' | 'uidValidity'>;

// The UIDVALIDITY the rows of a folder are drawn from (state.ts
// `drawn_validity`: its listing in memory, else its pins'), or null when
// none is known. The hits of a search shown act under the search's own:
// the folder's page may be of another.
export function list_validity(s: MainState, accountId: string, folderId: string): number | null {
  return drawn_validity(s, accountId, folderId);
}

// A message of the selected account as the state `s` places it: in its
// folder as that folder is listed in `s`.
export function place_in(s: MainState, m: MessageSummary): Place {
  const accountId = s.accountId ?? '';
  const folderId = message_folder_id(s, m);
  return { accountId, folderId, uidValidity: list_validity(s, accountId, folderId) };
}

// A folder of the selected account (the one shown by default), as a place.
export function place_of(s: MainState, folderId: string | null = current_folder_id(s)): Place | null {
  if (!s.accountId || !folderId) return null;
  return { accountId: s.accountId, folderId, uidValidity: list_validity(s, s.accountId, folderId) };
}

// Messages of the folder shown, as drawn on a row: under the UIDVALIDITY
// the row was drawn from, a pinned row's own while its folder is not
// listed yet.
export function rows_target(s: MainState, messages: MessageSummary[], head: MessageSummary | null = messages[0] ?? null): Target | null {
  const at = place_of(s);
  if (!at) return null;
  const own = head && !shown_list(s) ? pin_validity(s, at.accountId, at.folderId, head.id) : null;
  return { ...at, uidValidity: own ?? at.uidValidity, messages, head };
}

// What the reader shows: with a message open (and no multi-selection),
// that message where it was listed, even while another is being opened;
// else the selected rows' messages of the folder shown.
export function selection_target(s: MainState): Target | null {
  const shown = !is_multi(s.sel) && s.sel.opened ? s.sel.shown : null;
  if (shown) return shown_target(s, shown);
  const rows = displayed_rows(s);
  const messages = action_targets(s.sel, rows);
  const rowHead = s.sel.selectedId ? row_index(rows).get(s.sel.selectedId)?.message : undefined;
  const head = s.sel.openConvKey ? messages[0] : rowHead ?? messages[0];
  return rows_target(s, messages, head ?? null);
}

// The messages an action on the selection works on (see selection_target).
export function targets_of(s: MainState): MessageSummary[] {
  return selection_target(s)?.messages ?? [];
}

// The opened message's target, as the reader's buttons take it. Once its
// folder is listed under another UIDVALIDITY, or another view of it is
// shown (a Smart Inbox tab, a search), the selection is gone and the
// reader's buttons with it: no target. Else, opened from inside a
// conversation, that message alone (one of another folder, a Sent one, is
// no target); else the messages of its row while the list draws that row,
// and the message alone, never its row, while the row is listed but not
// drawn (moved to another Smart Inbox section).
function shown_target(s: MainState, shown: OpenedAt): Target | null {
  const { at } = shown;
  const opened = s.sel.opened!;
  const place = { accountId: at.accountId, folderId: at.folderId, uidValidity: at.uidValidity };
  const none = { ...place, messages: [], head: opened };
  const here = place_of(s);
  if (!here || here.accountId !== at.accountId || here.folderId !== at.folderId) return none;
  if (!same_listing(place, here) || !selected_ids(s.sel).length) return none;
  if (shown.inConversation) {
    const messages = action_targets({ ...s.sel, openConvKey: `${at.folderId}|${at.id}` }, all_rows(s));
    return { ...place, messages, head: messages[0] ?? opened };
  }
  const row = row_index(displayed_rows(s)).get(at.id);
  if (row) return { ...place, messages: row.messages, head: row.message };
  const listed = row_index(all_rows(s)).get(at.id)?.messages.find((m) => m.id === at.id);
  return { ...place, messages: listed ? [listed] : [], head: listed ?? opened };
}

// A menu opened on a row: the whole multi-selection when the row is inside
// it, else that row alone (whatever the reader still shows).
export function context_target(s: MainState, m: MessageSummary): Target | null {
  const rows = displayed_rows(s);
  const row = row_index(rows).get(m.id);
  if (is_multi(s.sel) && row && selected_rows(s.sel, rows).includes(row)) return selection_target(s);
  return rows_target(s, row ? row.messages : [m], row?.message ?? m);
}

// A target as the view shows its messages now, while it is still of the
// listing shown: a right-click opens its row first, which may mark it read,
// and the menu offers what is true after that.
export function as_shown(s: MainState, t: Target): Target {
  const here = place_of(s, t.folderId);
  const list = shown_list(s);
  if (!here || !list || !same_listing(t, here)) return t;
  const key = (m: MessageSummary) => `${m.folderId || t.folderId}|${m.id}`;
  const wanted = new Set(t.messages.map(key));
  if (t.head) wanted.add(key(t.head));
  const found = new Map<string, MessageSummary>();
  for (const m of list.messages) if (wanted.has(key(m))) found.set(key(m), m);
  if (!found.size) return t;
  const now = (m: MessageSummary) => found.get(key(m)) ?? m;
  return { ...t, messages: t.messages.map(now), head: t.head ? now(t.head) : null };
}
