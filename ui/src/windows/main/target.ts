// What a gesture acts on, fixed when it is made. Keys, the menu bar and the
// reader act on what the reader shows and the list highlights; a row's
// toolbar and a menu opened on a row act on that row. Each target carries
// the account, the folder and the UIDVALIDITY its ids were listed under, so
// that a step that runs after an answer still names the same messages.
import type { MessageSummary } from '../../bridge/types';
import type { CommandTarget } from '../../lib/commands';
import type { MainState } from './model';
import { current_folder_id } from './model';
import { hidden_key, list_key } from './pages';
import { all_rows, targets_of } from './rows';
import { is_multi, row_index, selected_ids } from './selection';

export type Target = CommandTarget;

// Where messages of one folder live: their account, folder and UIDVALIDITY.
export type Place = Pick<Target, 'accountId' | 'folderId' | 'uidValidity'>;

// The UIDVALIDITY of a folder's listing in memory (the list shown, a search
// of it included, else its remembered page), or null when none is known.
export function list_validity(s: MainState, accountId: string, folderId: string): number | null {
  const key = list_key(accountId, folderId, '');
  if (s.list.key && hidden_key(s.list.key) === key && s.list.uidValidity != null) return s.list.uidValidity;
  return s.pageMemory[key]?.uidValidity ?? null;
}

// A folder of the selected account (the one shown by default), as a place.
export function place_of(s: MainState, folderId: string | null = current_folder_id(s)): Place | null {
  if (!s.accountId || !folderId) return null;
  return { accountId: s.accountId, folderId, uidValidity: list_validity(s, s.accountId, folderId) };
}

// Messages of the folder shown, as drawn on a row.
export function rows_target(s: MainState, messages: MessageSummary[], head: MessageSummary | null = messages[0] ?? null): Target | null {
  const at = place_of(s);
  return at ? { ...at, messages, head } : null;
}

// What the reader shows and the list highlights: the message opened inside
// a conversation, else the selected rows' messages of the folder shown.
export function selection_target(s: MainState): Target | null {
  const messages = targets_of(s);
  const rowHead = s.sel.selectedId ? row_index(all_rows(s)).get(s.sel.selectedId)?.message : undefined;
  const head = s.sel.openConvKey ? messages[0] : rowHead ?? messages[0];
  return rows_target(s, messages, head ?? null);
}

// A menu opened on a row: the whole multi-selection when the row is inside
// it, else that row alone (whatever the reader still shows).
export function context_target(s: MainState, m: MessageSummary): Target | null {
  if (is_multi(s.sel) && selected_ids(s.sel).includes(m.id)) return selection_target(s);
  const row = row_index(all_rows(s)).get(m.id);
  return rows_target(s, row ? row.messages : [m], row?.message ?? m);
}
