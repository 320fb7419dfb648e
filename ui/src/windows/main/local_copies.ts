// The local copies a change of messages touches before (or without) the
// server's answer: the list, the remembered page, the opened message, the
// pins and the detail cache. Both the reading path (the delayed mark-read)
// and the message actions change them, so the step lives here, below both.
import type { LocalChanges } from '../../features/actions/logic';
import { PINS_KEY, write_stored_json } from '../../lib/settings';
import type { MainContext } from './context';
import type { Place } from './target';

export function store_pins(cx: MainContext): void {
  write_stored_json(PINS_KEY, cx.state.pins);
}

let edits = 0;

// A read or flag change of messages of one place, shown at once and kept
// over every answer asked before the host acknowledged it (model.ts); the
// folder's unread count moves by `unread`. A refused change shows its
// error; the next answer then shows the server's state.
export async function edit_messages(
  cx: MainContext,
  at: Place,
  ids: string[],
  changes: LocalChanges,
  unread: number,
  send: () => Promise<unknown>,
  // The action, as the window names it, for its failure's toast.
  what: string,
): Promise<void> {
  if (!ids.length) return;
  const n = ++edits;
  cx.dispatch({ type: 'localEdit', edit: { n, accountId: at.accountId, folderId: at.folderId, uidValidity: at.uidValidity, ids, changes, unread } });
  cx.cache.patch(at, ids, changes);
  try {
    await send();
    // The clock time too: the host's events say when they were read.
    cx.dispatch({ type: 'editSettled', n, acked: true, at: Date.now() });
  } catch (e) {
    cx.dispatch({ type: 'editSettled', n, acked: false });
    cx.toastError(e, at, what);
  }
}
