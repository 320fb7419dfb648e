// Local changes of the main window's state: the list a page becomes (through
// the hidden-id filter, into the page memory) and the changes the message
// actions make before the server answers. Part of the reducer (model.ts).
import { hide_ids, patch_messages, unhide_ids } from '../../features/actions/logic';
import type { LocalChanges } from '../../features/actions/logic';
import type { PinnedMessage } from '../../features/messageList/rows';
import type { Folder, MessageSummary } from '../../bridge/types';
import type { Listing } from '../../lib/message_id';
import type { MainState } from './state';
import type { ListPage } from './pages';
import { hidden_key, is_search_key, list_key, without_hidden } from './pages';
import { held_for_events } from './event_edits';

// Every list that becomes the current one passes the hidden-id filter, and
// is remembered under its key unless it is a search.
export function with_list(s: MainState, list: ListPage): MainState {
  const filtered = without_hidden(list, s.hidden);
  const pageMemory = filtered.key && !is_search_key(filtered.key) ? { ...s.pageMemory, [filtered.key]: filtered } : s.pageMemory;
  return pins_listed({ ...s, list: filtered, pageMemory }, filtered.key, filtered.uidValidity);
}

// A folder listed (its list key) under a UIDVALIDITY: its pins of another
// go, since their ids now name other messages or none; pins stored without
// one take this one.
export function pins_listed(s: MainState, key: string, uidValidity: number | null | undefined): MainState {
  if (typeof uidValidity !== 'number' || !key) return s;
  const accountId = key_account(key);
  const folderId = hidden_key(key).slice(accountId.length + 1);
  const mine = s.pins[accountId];
  if (!mine?.some((p) => p.folderId === folderId && p.uidValidity !== uidValidity)) return s;
  const pins: PinnedMessage[] = [];
  for (const p of mine) {
    if (p.folderId !== folderId || p.uidValidity === uidValidity) pins.push(p);
    else if (p.uidValidity == null) pins.push({ ...p, uidValidity });
  }
  return { ...s, pins: { ...s.pins, [accountId]: pins } };
}

// ---- message actions ---------------------------------------------------------
// Local changes of the action paths. UIDs repeat across folders and
// accounts, so every copy is matched by account, folder and id together.

// A read or flag change made here before the server has it: `unread` is
// the change of the folder's unread count; `acked` the request number drawn
// when the host acknowledged it (null until then). Every answer asked at or
// before that number was read before the server had the change, so the
// change is laid over it again; answers asked later show it themselves.
// `ackedAt` is the clock time of the acknowledgement, for the host's
// events (event_edits.ts); `passed` that an event read after it has come.
export interface LocalEdit {
  n: number;
  accountId: string;
  folderId: string;
  // The UIDVALIDITY the ids were listed under: a page of the folder listed
  // under another holds other messages at those ids.
  uidValidity?: number | null;
  ids: string[];
  changes: LocalChanges;
  unread: number;
  acked: number | null;
  ackedAt?: number;
  passed?: boolean;
}

export type ActionsAction =
  | { type: 'localEdit'; edit: Omit<LocalEdit, 'acked'> }
  | { type: 'editSettled'; n: number; acked: boolean; at?: number }
  | ({ type: 'restore'; key: string; uidValidity: number | null } & TakenRows)
  | { type: 'hide'; key: string; ids: string[] }
  | { type: 'unhide'; key: string; ids: string[] }
  | { type: 'removeFromView'; at: Listing; ids: string[] }
  | { type: 'pins'; accountId: string; pins: PinnedMessage[] }
  | { type: 'rawSource'; raw: MainState['rawSource'] }
  | { type: 'newFolder'; dialog: MainState['newFolder'] };

function patch_page(p: ListPage, folderId: string, ids: Set<string>, changes: LocalChanges): ListPage {
  const messages = patch_messages(p.messages, folderId, ids, changes);
  return messages === p.messages ? p : { ...p, messages };
}

// The edits that an answer asked with this request number does not show.
function standing(s: MainState, accountId: string, asked: number): LocalEdit[] {
  return s.edits.filter((e) => e.accountId === accountId && (e.acked === null || e.acked >= asked));
}

// Whether ids listed under one UIDVALIDITY may name the messages of a
// listing under another (not when both are known and differ).
export const same_validity = (a: number | null | undefined, b: number | null | undefined) => a == null || b == null || a === b;

// A page's messages (listed under `uidValidity`, when known) with the
// account's standing edits laid over them.
export function over_edits<M extends MessageSummary>(s: MainState, accountId: string, messages: M[], asked: number, uidValidity?: number | null): M[] {
  let out = messages;
  for (const e of standing(s, accountId, asked)) if (same_validity(e.uidValidity, uidValidity)) out = patch_messages(out, e.folderId, new Set(e.ids), e.changes);
  return out;
}

export function count_over_edits(s: MainState, accountId: string, folderId: string, unread: number | null, asked: number): number | null {
  if (unread === null) return null;
  let n = unread;
  for (const e of standing(s, accountId, asked)) if (e.folderId === folderId) n += e.unread;
  return Math.max(0, n);
}

export function folders_over_edits(s: MainState, accountId: string, folders: Folder[], asked: number): Folder[] {
  if (!standing(s, accountId, asked).some((e) => e.unread)) return folders;
  return folders.map((f) => ({ ...f, unread: count_over_edits(s, accountId, f.id, f.unread, asked) }));
}

// The account of a list key (account ids never hold "|").
export function key_account(key: string): string {
  return key.slice(0, key.indexOf('|'));
}

// An acknowledged edit is forgotten once no answer asked before its
// acknowledgement can still count, the host's events included.
export function without_settled_edits(s: MainState): MainState {
  if (!s.edits.length) return s;
  const asked = [...Object.values(s.requests.newest).map((t) => t!.seq), ...Object.values(s.folderAsks)];
  const oldest = asked.length ? Math.min(...asked) : Infinity;
  const edits = held_for_events(s.edits, (e) => e.acked !== null && oldest > e.acked);
  return edits.length === s.edits.length ? s : { ...s, edits };
}

// Rows a removal took from a page: each with its position there, and the
// page's rows as they stood then (by `row_key`), newest first.
export interface TakenRows {
  at: [number, MessageSummary][];
  order: string[];
}

export const row_key = (m: MessageSummary): string => `${m.folderId}|${m.id}`;

// Messages put back where they stood in the listing, into the page that is
// listed under this key (the list shown and the remembered page), when not
// there already: each above the first row that followed it then and is
// still there, else below the nearest one before it. Positions alone go
// stale once another removal or an answer changed the page meanwhile.
function restore_into(p: ListPage, r: TakenRows): ListPage {
  const have = new Set(p.messages.map(row_key));
  const back = r.at.filter(([, m]) => !have.has(row_key(m)));
  if (!back.length) return p;
  const messages = [...p.messages];
  // From the bottom up, so that each finds the ones below it put back.
  for (const [i, m] of [...back].sort((x, y) => y[0] - x[0])) {
    const after = r.order.slice(i + 1).find((k) => have.has(k));
    const before = after === undefined ? r.order.slice(0, i).reverse().find((k) => have.has(k)) : undefined;
    let at = Math.min(i, messages.length);
    if (after !== undefined) at = messages.findIndex((x) => row_key(x) === after);
    else if (before !== undefined) at = messages.findIndex((x) => row_key(x) === before) + 1;
    messages.splice(at, 0, m);
    have.add(row_key(m));
  }
  return { ...p, messages, total: p.total + back.length };
}

function apply_edit(s: MainState, a: Omit<LocalEdit, 'n' | 'unread' | 'acked'>): MainState {
  const ids = new Set(a.ids);
  const key = list_key(a.accountId, a.folderId, '');
  let next: MainState = s;
  // The current list (a search of that folder included) and the
  // remembered page of exactly this account, folder and UIDVALIDITY.
  if (hidden_key(s.list.key) === key && same_validity(a.uidValidity, s.list.uidValidity)) {
    const list = patch_page(s.list, a.folderId, ids, a.changes);
    if (list !== s.list) next = { ...next, list };
  }
  const mem = s.pageMemory[key];
  if (mem && same_validity(a.uidValidity, mem.uidValidity)) {
    const page = patch_page(mem, a.folderId, ids, a.changes);
    if (page !== mem) next = { ...next, pageMemory: { ...next.pageMemory, [key]: page } };
  }
  if (s.sent.key === key) {
    const messages = patch_messages(s.sent.messages, a.folderId, ids, a.changes);
    if (messages !== s.sent.messages) next = { ...next, sent: { ...s.sent, messages } };
  }
  if (a.accountId === s.accountId) {
    const opened = s.sel.opened;
    const shown = s.sel.shown?.at.uidValidity;
    if (opened && opened.folderId === a.folderId && ids.has(opened.id) && same_validity(a.uidValidity, shown)) next = { ...next, sel: { ...next.sel, opened: { ...opened, ...a.changes } } };
  }
  const mine = s.pins[a.accountId];
  if (mine) {
    let changed = false;
    const pins = mine.map((p) => {
      if (p.folderId !== a.folderId || !ids.has(p.id) || !same_validity(a.uidValidity, p.uidValidity)) return p;
      changed = true;
      return { ...p, summary: { ...p.summary, ...a.changes } };
    });
    if (changed) next = { ...next, pins: { ...s.pins, [a.accountId]: pins } };
  }
  return next;
}

function adjust_unread(s: MainState, accountId: string, folderId: string, delta: number): MainState {
  const list = s.folders[accountId];
  if (!list || !delta) return s;
  const folders = list.map((f) => (f.id === folderId ? { ...f, unread: f.unread === null ? null : Math.max(0, f.unread + delta) } : f));
  return { ...s, folders: { ...s.folders, [accountId]: folders } };
}

export function actions_reducer(s: MainState, a: ActionsAction): MainState {
  switch (a.type) {
    case 'localEdit': {
      const next = adjust_unread(apply_edit(s, a.edit), a.edit.accountId, a.edit.folderId, a.edit.unread);
      return { ...next, edits: [...next.edits, { ...a.edit, acked: null }] };
    }
    case 'editSettled': {
      // A refused change is dropped: the next answer shows the server's state.
      const edits = a.acked
        ? s.edits.map((e) => (e.n === a.n ? { ...e, acked: s.requests.seq, ackedAt: a.at } : e))
        : s.edits.filter((e) => e.n !== a.n);
      return without_settled_edits({ ...s, edits });
    }
    case 'restore': {
      // Only into a page listed under the UIDVALIDITY they were taken from.
      const same = (p: ListPage) => (p.uidValidity ?? null) === a.uidValidity;
      let next = s;
      if (s.list.key === a.key && same(s.list)) next = with_list(next, restore_into(s.list, a));
      const mem = next.pageMemory[a.key];
      if (mem && same(mem) && next.list.key !== a.key) next = { ...next, pageMemory: { ...next.pageMemory, [a.key]: without_hidden(restore_into(mem, a), next.hidden) } };
      return next;
    }
    case 'hide':
      return { ...s, hidden: hide_ids(s.hidden, a.key, a.ids) };
    case 'unhide':
      return { ...s, hidden: unhide_ids(s.hidden, a.key, a.ids) };
    case 'removeFromView': {
      // Exactly the messages of this listing: pins of the same ids under
      // another UIDVALIDITY, and a list of another, name other messages.
      const ids = new Set(a.ids);
      const { accountId, folderId } = a.at;
      const key = list_key(accountId, folderId, '');
      const gone = (p: PinnedMessage) => p.folderId === folderId && ids.has(p.id) && same_validity(p.uidValidity, a.at.uidValidity);
      let next: MainState = s;
      const mine = s.pins[accountId];
      if (mine?.some(gone)) next = { ...next, pins: { ...s.pins, [accountId]: mine.filter((p) => !gone(p)) } };
      // Every page of the listing that holds them: the list shown (a search
      // of the folder included) and the folder's remembered page, which is
      // what the window shows when it comes back to the folder.
      const listed = (p: ListPage) => (p.uidValidity ?? null) === (a.at.uidValidity ?? null);
      const drop = (p: ListPage): ListPage => ({
        ...p,
        messages: p.messages.filter((m) => !(ids.has(m.id) && (m.folderId || folderId) === folderId)),
        total: Math.max(0, p.total - a.ids.length),
      });
      if (hidden_key(s.list.key) === key && listed(s.list)) next = with_list(next, drop(s.list));
      const mem = next.pageMemory[key];
      if (mem && mem !== next.list && listed(mem)) next = { ...next, pageMemory: { ...next.pageMemory, [key]: drop(mem) } };
      return next;
    }
    case 'pins':
      return { ...s, pins: { ...s.pins, [a.accountId]: a.pins } };
    case 'rawSource':
      return { ...s, rawSource: a.raw };
    case 'newFolder':
      return { ...s, newFolder: a.dialog };
  }
}

