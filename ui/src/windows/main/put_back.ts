// What a removal takes out of the window, noted before it is made, so that
// a refusal puts back exactly that: the rows where they stood in the
// listing (in the list shown, a search of the folder included, and in the
// folder's remembered page) and the pins where they stood, at once,
// whatever a reload after it answers. All of it as listed under the
// UIDVALIDITY the removal named: rows go back only into a listing under
// it, and pins keep theirs.
import type { MessageSummary } from '../../bridge/types';
import type { PinnedMessage } from '../../features/messageList/rows';
import type { MainContext } from './context';
import type { TakenRows } from './local_changes';
import { row_key, same_validity } from './local_changes';
import type { ListPage } from './pages';
import { hidden_key, list_key } from './pages';
import type { MainState } from './state';
import type { Place } from './target';
import { list_validity } from './target';

export interface Taken {
  at: Place;
  rows: ({ key: string } & TakenRows)[];
  pins: [number, PinnedMessage][];
}

function positions(page: ListPage, at: Place, gone: Set<string>): TakenRows {
  const out: [number, MessageSummary][] = [];
  if ((page.uidValidity ?? null) !== (at.uidValidity ?? null)) return { at: out, order: [] };
  page.messages.forEach((m, i) => {
    if (gone.has(m.id) && (m.folderId || at.folderId) === at.folderId) out.push([i, m]);
  });
  return { at: out, order: out.length ? page.messages.map(row_key) : [] };
}

const same_pin = (p: PinnedMessage, q: PinnedMessage) => p.folderId === q.folderId && p.id === q.id && (p.uidValidity ?? null) === (q.uidValidity ?? null);

export function taken_by(s: MainState, at: Place, ids: string[]): Taken {
  const key = list_key(at.accountId, at.folderId, '');
  const gone = new Set(ids);
  const rows: Taken['rows'] = [];
  if (s.list.key && hidden_key(s.list.key) === key) rows.push({ key: s.list.key, ...positions(s.list, at, gone) });
  const mem = s.pageMemory[key];
  if (mem && s.list.key !== key) rows.push({ key, ...positions(mem, at, gone) });
  const pins: [number, PinnedMessage][] = [];
  (s.pins[at.accountId] ?? []).forEach((p, i) => {
    if (p.folderId === at.folderId && gone.has(p.id) && same_validity(p.uidValidity, at.uidValidity)) pins.push([i, p]);
  });
  return { at, rows, pins };
}

// Pins put back where they stood, unless pinned again meanwhile or their
// folder is listed under another UIDVALIDITY by now.
function with_pins(s: MainState, at: Place, taken: [number, PinnedMessage][]): PinnedMessage[] {
  const out = [...(s.pins[at.accountId] ?? [])];
  const now = list_validity(s, at.accountId, at.folderId);
  for (const [i, p] of taken)
    if (same_validity(p.uidValidity, now) && !out.some((q) => same_pin(p, q))) out.splice(Math.min(i, out.length), 0, p);
  return out;
}

export function put_back(cx: MainContext, taken: Taken): void {
  const uidValidity = taken.at.uidValidity ?? null;
  for (const r of taken.rows) cx.dispatch({ type: 'restore', key: r.key, uidValidity, at: r.at, order: r.order });
  if (!taken.pins.length) return;
  cx.dispatch({ type: 'pins', accountId: taken.at.accountId, pins: with_pins(cx.state, taken.at, taken.pins) });
}
