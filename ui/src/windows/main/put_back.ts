// What a removal takes out of the window, noted before it is made, so that
// a refusal puts back exactly that: the rows where they stood (in the list
// shown, a search of the folder included, and in the folder's remembered
// page) and the pins where they stood, at once, whatever a reload after it
// answers.
import type { MessageSummary } from '../../bridge/types';
import type { PinnedMessage } from '../../features/messageList/rows';
import type { MainContext } from './context';
import { store_pins } from './local_copies';
import type { MainState } from './model';
import type { ListPage } from './pages';
import { hidden_key, list_key } from './pages';
import type { Place } from './target';

export interface Taken {
  accountId: string;
  rows: { key: string; at: [number, MessageSummary][] }[];
  pins: [number, PinnedMessage][];
}

function positions(page: ListPage, folderId: string, gone: Set<string>): [number, MessageSummary][] {
  const out: [number, MessageSummary][] = [];
  page.messages.forEach((m, i) => {
    if (gone.has(m.id) && (m.folderId || folderId) === folderId) out.push([i, m]);
  });
  return out;
}

export function taken_by(s: MainState, at: Place, ids: string[]): Taken {
  const key = list_key(at.accountId, at.folderId, '');
  const gone = new Set(ids);
  const rows: Taken['rows'] = [];
  if (s.list.key && hidden_key(s.list.key) === key) rows.push({ key: s.list.key, at: positions(s.list, at.folderId, gone) });
  const mem = s.pageMemory[key];
  if (mem && s.list.key !== key) rows.push({ key, at: positions(mem, at.folderId, gone) });
  const pins: [number, PinnedMessage][] = [];
  (s.pins[at.accountId] ?? []).forEach((p, i) => {
    if (p.folderId === at.folderId && gone.has(p.id)) pins.push([i, p]);
  });
  return { accountId: at.accountId, rows, pins };
}

// Pins put back where they stood, unless pinned again meanwhile.
function with_pins(now: PinnedMessage[], taken: [number, PinnedMessage][]): PinnedMessage[] {
  const out = [...now];
  for (const [i, p] of taken)
    if (!out.some((q) => q.folderId === p.folderId && q.id === p.id)) out.splice(Math.min(i, out.length), 0, p);
  return out;
}

export function put_back(cx: MainContext, taken: Taken): void {
  for (const r of taken.rows) cx.dispatch({ type: 'restore', key: r.key, at: r.at });
  if (!taken.pins.length) return;
  cx.dispatch({ type: 'pins', accountId: taken.accountId, pins: with_pins(cx.state.pins[taken.accountId] ?? [], taken.pins) });
  store_pins(cx);
}
