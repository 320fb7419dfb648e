// Local changes of the main window's state: the list a page becomes (through
// the hidden-id filter, into the page memory) and the changes the message
// actions make before the server answers. Part of the reducer (model.ts).
import { hide_ids, patch_messages, unhide_ids } from '../../features/actions/logic';
import type { LocalChanges } from '../../features/actions/logic';
import type { PinnedMessage } from '../../features/messageList/rows';
import type { MainState } from './model';
import type { ListPage } from './pages';
import { hidden_key, is_search_key, list_key, without_hidden } from './pages';

// Every list that becomes the current one passes the hidden-id filter, and
// is remembered under its key unless it is a search.
export function with_list(s: MainState, list: ListPage): MainState {
  const filtered = without_hidden(list, s.hidden);
  const pageMemory = filtered.key && !is_search_key(filtered.key) ? { ...s.pageMemory, [filtered.key]: filtered } : s.pageMemory;
  return { ...s, list: filtered, pageMemory };
}

// ---- message actions ---------------------------------------------------------
// Local changes of the action paths. UIDs repeat across folders and
// accounts, so every copy is matched by account, folder and id together.

export type ActionsAction =
  | { type: 'applyLocally'; accountId: string; folderId: string; ids: string[]; changes: LocalChanges }
  | { type: 'adjustUnread'; accountId: string; folderId: string; delta: number }
  | { type: 'hide'; key: string; ids: string[] }
  | { type: 'unhide'; key: string; ids: string[] }
  | { type: 'removeFromView'; accountId: string; folderId: string; ids: string[] }
  | { type: 'pins'; accountId: string; pins: PinnedMessage[] }
  | { type: 'rawSource'; raw: MainState['rawSource'] }
  | { type: 'newFolder'; dialog: MainState['newFolder'] };

function patch_page(p: ListPage, folderId: string, ids: Set<string>, changes: LocalChanges): ListPage {
  const messages = patch_messages(p.messages, folderId, ids, changes);
  return messages === p.messages ? p : { ...p, messages };
}

export function actions_reducer(s: MainState, a: ActionsAction): MainState {
  switch (a.type) {
    case 'applyLocally': {
      const ids = new Set(a.ids);
      const key = list_key(a.accountId, a.folderId, '');
      let next: MainState = s;
      // The current list (a search of that folder included) and the
      // remembered page of exactly this account and folder.
      if (hidden_key(s.list.key) === key) {
        const list = patch_page(s.list, a.folderId, ids, a.changes);
        if (list !== s.list) next = { ...next, list };
      }
      const mem = s.pageMemory[key];
      if (mem) {
        const page = patch_page(mem, a.folderId, ids, a.changes);
        if (page !== mem) next = { ...next, pageMemory: { ...next.pageMemory, [key]: page } };
      }
      if (s.sent.key === key) {
        const messages = patch_messages(s.sent.messages, a.folderId, ids, a.changes);
        if (messages !== s.sent.messages) next = { ...next, sent: { ...s.sent, messages } };
      }
      if (a.accountId === s.accountId) {
        const opened = s.sel.opened;
        if (opened && opened.folderId === a.folderId && ids.has(opened.id)) next = { ...next, sel: { ...next.sel, opened: { ...opened, ...a.changes } } };
      }
      const mine = s.pins[a.accountId];
      if (mine) {
        let changed = false;
        const pins = mine.map((p) => {
          if (p.folderId !== a.folderId || !ids.has(p.id)) return p;
          changed = true;
          return { ...p, summary: { ...p.summary, ...a.changes } };
        });
        if (changed) next = { ...next, pins: { ...s.pins, [a.accountId]: pins } };
      }
      return next;
    }
    case 'adjustUnread': {
      const list = s.folders[a.accountId];
      if (!list || !a.delta) return s;
      const folders = list.map((f) => (f.id === a.folderId ? { ...f, unread: f.unread === null ? null : Math.max(0, f.unread + a.delta) } : f));
      return { ...s, folders: { ...s.folders, [a.accountId]: folders } };
    }
    case 'hide':
      return { ...s, hidden: hide_ids(s.hidden, a.key, a.ids) };
    case 'unhide':
      return { ...s, hidden: unhide_ids(s.hidden, a.key, a.ids) };
    case 'removeFromView': {
      const ids = new Set(a.ids);
      const key = list_key(a.accountId, a.folderId, '');
      let next: MainState = s;
      const mine = s.pins[a.accountId];
      if (mine?.some((p) => p.folderId === a.folderId && ids.has(p.id)))
        next = { ...next, pins: { ...s.pins, [a.accountId]: mine.filter((p) => !(p.folderId === a.folderId && ids.has(p.id))) } };
      if (hidden_key(s.list.key) === key) {
        const messages = s.list.messages.filter((m) => !(ids.has(m.id) && m.folderId === a.folderId));
        next = with_list(next, { ...s.list, messages, total: Math.max(0, s.list.total - a.ids.length) });
      }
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

