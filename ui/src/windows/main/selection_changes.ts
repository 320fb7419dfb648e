// Selection and opening in the main window's state: what is selected, the
// message being opened and the one the reader shows. Part of the reducer
// (model.ts).
import type { MessageDetail } from '../../bridge/types';
import { answered } from './answers';
import { key_account, over_edits } from './local_changes';
import type { Ticket } from './requests';
import { retire } from './requests';
import type { Selection } from './selection';
import type { MainState } from './state';
import { same_view, view_key } from './state';

export type SelectionAction =
  | { type: 'selectAccount'; id: string | null; vips: string[]; correspondents: string[] }
  | { type: 'select'; sel: Partial<Selection> }
  | { type: 'detailShown'; ticket: Ticket; detail: MessageDetail }
  | { type: 'detailFailed'; ticket: Ticket };

// A selection that no longer names the message being fetched for the
// reader abandons that opening: its ticket is retired with it.
// Nothing opened is nothing shown, and no key being opened is no opening.
export function with_selection(s: MainState, next: Selection): MainState {
  let sel = next.shown && !next.opened ? { ...next, shown: null } : next;
  if (sel.opening && !sel.openingKey) sel = { ...sel, opening: null };
  const open = s.requests.newest.open;
  const requests = open && open.key !== sel.openingKey ? retire(s.requests, 'open') : s.requests;
  return { ...s, sel, requests };
}

export function selection_reducer(s: MainState, a: SelectionAction): MainState {
  switch (a.type) {
    case 'selectAccount': {
      const changed = a.id !== s.accountId;
      const next = { ...s, accountId: a.id, vips: a.vips, correspondents: a.correspondents };
      if (!changed) return next;
      return with_selection(next, { ...s.sel, opened: null, selectedId: null, selected: [], beingOpened: null, openingKey: null, readerLoading: false });
    }
    case 'select':
      return with_selection(s, { ...s.sel, ...a.sel });
    case 'detailShown':
      return answered(s, a.ticket, (s) => {
        const [opened] = over_edits(s, key_account(a.ticket.key), [a.detail], a.ticket.seq, s.sel.opening?.at.uidValidity);
        return { ...s, sel: { ...s.sel, opened, shown: s.sel.opening, readerLoading: false } };
      });
    case 'detailFailed':
      return answered(s, a.ticket, (s) => ({ ...s, sel: { ...s.sel, readerLoading: false } }));
  }
}

const holds_bare_ids = (sel: Selection): boolean =>
  sel.selectedId !== null || sel.selected.length > 0 || sel.anchor !== null || sel.beingOpened !== null || sel.openConvKey !== null;

// The one rule for bare ids, run after every change of the state: they
// belong to the view they were taken in, and go when another is shown (a
// folder, a search, an account, the same folder listed under another
// UIDVALIDITY or from another listing, another Smart Inbox tab, the Smart
// Inbox or conversations switched on or off). The first listing of a folder
// whose pinned rows were drawn before it is the same view when it is of
// the pins' UIDVALIDITY. The opened message is held by its whole key and
// stays shown where it was listed.
export function within_view(s: MainState): MainState {
  const sel = s.sel;
  if (!holds_bare_ids(sel)) return sel.view === null ? s : { ...s, sel: { ...sel, view: null } };
  const view = view_key(s);
  if (sel.view === view) return s;
  if (sel.view === null || same_view(sel.view, view)) return { ...s, sel: { ...sel, view } };
  return { ...s, sel: { ...sel, selectedId: null, selected: [], anchor: null, beingOpened: null, openConvKey: null, view: null } };
}
