// The local copies a change of messages touches before (or without) the
// server's answer: the list, the remembered page, the opened message, the
// pins and the detail cache. Both the reading path (the delayed mark-read)
// and the message actions change them, so the step lives here, below both.
import type { LocalChanges } from '../../features/actions/logic';
import { PINS_KEY, write_stored_json } from '../../lib/settings';
import type { MainContext } from './context';
import { current_folder_id } from './model';

export function store_pins(cx: MainContext): void {
  write_stored_json(PINS_KEY, cx.state.pins);
}

// Changes the copies of messages of the selected account in the given
// folder (the current one by default), each matched by account, folder and
// id.
export function apply_locally(cx: MainContext, ids: string[], changes: LocalChanges, folderId = current_folder_id(cx.state)): void {
  const accountId = cx.state.accountId;
  if (!accountId || !folderId || !ids.length) return;
  cx.dispatch({ type: 'applyLocally', accountId, folderId, ids, changes });
  cx.cache.patch(accountId, folderId, ids, changes);
  store_pins(cx);
}
