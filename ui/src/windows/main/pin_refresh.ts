// Pins of messages below the loaded page are drawn from their stored copy,
// which no list answer touches: after each refresh of a folder's first page
// their state is asked from the server too, so that they show it as rows
// do (a refused read or flag change is not rolled back, it is refreshed).
// Only pins listed under the folder's UIDVALIDITY are asked for, with it,
// and the answer reaches only those: under another the same ids name
// other messages.
import type { MessageSummary } from '../../bridge/types';
import type { MainContext } from './context';
import { key_account, over_edits } from './local_changes';
import { list_key } from './pages';
import type { Ticket } from './requests';
import type { MainState } from './state';
import { shown_list } from './state';
import { place_of } from './target';

const validity_of = (p: { uidValidity?: number | null }) => p.uidValidity ?? null;

export async function refresh_pins(cx: MainContext): Promise<void> {
  const s = cx.state;
  const at = place_of(s);
  if (!at) return;
  const uidValidity = at.uidValidity ?? null;
  const listed = new Set((shown_list(s)?.messages ?? []).filter((m) => (m.folderId || at.folderId) === at.folderId).map((m) => m.id));
  const below = (s.pins[at.accountId] ?? [])
    .filter((p) => p.folderId === at.folderId && validity_of(p) === uidValidity && !listed.has(p.id))
    .map((p) => p.id);
  if (!below.length) return;
  const ticket = cx.ask('pins', list_key(at.accountId, at.folderId, ''));
  let messages: MessageSummary[] = [];
  try {
    const got: unknown = await cx.host.prefetchMessages(at.accountId, at.folderId, below, uidValidity);
    if (Array.isArray(got)) messages = got as MessageSummary[];
  } catch {
    // Left as they are until the next refresh.
  }
  cx.dispatch({ type: 'pinsRefreshed', ticket, uidValidity, messages });
}

// The fresh state of the pinned messages listed under `uidValidity`, with
// the read and flag changes the request came too early to see laid over it.
export function pins_refreshed(s: MainState, ticket: Ticket, uidValidity: number | null, messages: MessageSummary[]): MainState {
  const accountId = key_account(ticket.key);
  const folderId = ticket.key.slice(accountId.length + 1);
  const fresh = new Map(over_edits(s, accountId, messages, ticket.seq, uidValidity).map((m) => [m.id, m]));
  const mine = s.pins[accountId];
  if (!mine || !fresh.size) return s;
  let changed = false;
  const pins = mine.map((p) => {
    const m = p.folderId === folderId && validity_of(p) === uidValidity ? fresh.get(p.id) : undefined;
    if (!m || (m.unread === p.summary.unread && m.flagged === p.summary.flagged && m.flagColor === p.summary.flagColor)) return p;
    changed = true;
    return { ...p, summary: { ...p.summary, unread: m.unread, flagged: m.flagged, flagColor: m.flagColor } };
  });
  return changed ? { ...s, pins: { ...s.pins, [accountId]: pins } } : s;
}
