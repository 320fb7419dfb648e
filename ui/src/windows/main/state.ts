// The main window's mail state and what is read from it: the account,
// folder and list shown, the Sent list a view needs, the unread counts. The
// reducer that changes it is model.ts.
import type { AccountConfig, Folder, MessageSummary } from '../../bridge/types';
import type { ListFilter, PinnedMessage } from '../../features/messageList/rows';
import { EMPTY_FILTER } from '../../features/messageList/rows';
import type { InterfaceSettings, PaneLayout } from '../../lib/settings';
import type { ListPage, StoredView } from './pages';
import { EMPTY_PAGE, hidden_key, is_search_key, list_key } from './pages';
import type { FailureAbout } from './failure';
import type { LocalEdit } from './local_changes';
import type { Selection } from './selection';
import type { Requests } from './requests';
import { NO_REQUESTS } from './requests';
import { NO_SELECTION } from './selection';

export interface MainState {
  accounts: AccountConfig[];
  accountsLoaded: boolean;
  accountId: string | null;
  folders: Record<string, Folder[]>;
  // The current view of each account (the remembered views, in memory).
  views: Record<string, StoredView>;
  query: string;
  filter: ListFilter;
  list: ListPage;
  pageMemory: Record<string, ListPage>;
  hidden: Record<string, string[]>;
  // The newest request of each channel; a loud list load's number while it
  // runs (the loading indicator).
  requests: Requests;
  // The request number of each account's newest live folder list.
  folderAsks: Record<string, number>;
  // What this window has listed from the server itself: the folder lists
  // (by account) and the folders' first pages (by list key, searches
  // left out). The host's kept word is older than any of them.
  listedLive: { folders: Record<string, true>; lists: Record<string, true> };
  // The host's text of the failure that ended an account's newest live
  // folder list, until a list of it arrives: an account whose folders never
  // came is drawn as failed, not as an empty folder.
  foldersFailed: Record<string, string>;
  // Read and flag changes not yet shown by every answer still counting.
  edits: LocalEdit[];
  loadingSeq: number | null;
  // How the newest load of the list shown ended when it failed (the host's
  // text): a list that nothing brought is no longer loading. It belongs to
  // its list key and goes when another list is shown, a loud load of the
  // list starts again, or a load brings it.
  listFailed: { key: string; error: string } | null;
  // List keys whose Smart Inbox deep load has finished for good.
  deepFinished: string[];
  sent: { key: string; messages: MessageSummary[] };
  vips: string[];
  correspondents: string[];
  pins: Record<string, PinnedMessage[]>;
  unreadByAccount: Record<string, number>;
  settings: InterfaceSettings;
  // A failure's toast names the account and action it is about (failure.ts).
  toast: { text: string; seq: number; about?: FailureAbout } | null;
  // The message whose raw source the dialog shows, with its account and
  // the UIDVALIDITY its id was listed under.
  rawSource: { accountId: string; uidValidity: number | null; message: MessageSummary } | null;
  // The New Folder dialog: the account it was opened for, and the messages
  // (of that folder, listed under that UIDVALIDITY) it moves into the new
  // folder.
  newFolder: { accountId: string; folderId: string | null; uidValidity: number | null; moveIds: string[] } | null;
  sel: Selection;
  expanded: string[];
  layout: PaneLayout;
  sidebarShown: boolean;
}

export function initial_state(settings: InterfaceSettings, layout: PaneLayout, pins: Record<string, PinnedMessage[]>, views: Record<string, StoredView>): MainState {
  return {
    accounts: [],
    accountsLoaded: false,
    accountId: null,
    folders: {},
    views,
    query: '',
    filter: EMPTY_FILTER,
    list: EMPTY_PAGE,
    pageMemory: {},
    hidden: {},
    requests: NO_REQUESTS,
    folderAsks: {},
    listedLive: { folders: {}, lists: {} },
    foldersFailed: {},
    edits: [],
    loadingSeq: null,
    listFailed: null,
    deepFinished: [],
    sent: { key: '', messages: [] },
    vips: [],
    correspondents: [],
    pins,
    unreadByAccount: {},
    settings,
    toast: null,
    rawSource: null,
    newFolder: null,
    sel: NO_SELECTION,
    expanded: [],
    layout,
    sidebarShown: true,
  };
}

// ---- selectors -------------------------------------------------------------

export function current_account(s: MainState): AccountConfig | null {
  return s.accounts.find((a) => a.id === s.accountId) ?? null;
}

export function account_folders(s: MainState): Folder[] {
  return s.accountId ? s.folders[s.accountId] ?? [] : [];
}

export function current_view(s: MainState): StoredView | null {
  return s.accountId ? s.views[s.accountId] ?? null : null;
}

export function folder_by_role(folders: Folder[], role: string): Folder | null {
  let found: Folder | null = null;
  for (const f of folders) if (f.role === role) found = f;
  return found;
}

// The folder the view lists: the Inbox for the VIP view.
export function current_folder(s: MainState): Folder | null {
  const view = current_view(s);
  const folders = account_folders(s);
  if (!view) return null;
  if (view.type === 'vip') return folder_by_role(folders, 'inbox');
  return folders.find((f) => f.id === view.id) ?? null;
}

export function current_folder_id(s: MainState): string | null {
  const view = current_view(s);
  if (!view) return null;
  if (view.type === 'vip') return folder_by_role(account_folders(s), 'inbox')?.id ?? null;
  return view.id;
}

// The folder a message lives in: its own (a row of the VIP view or of a
// conversation names it), else the folder shown.
export function message_folder_id(s: MainState, message: { folderId: string }): string {
  return message.folderId || current_folder_id(s) || '';
}

export function current_key(s: MainState): string {
  return list_key(s.accountId, current_folder_id(s), s.query);
}

// The current list when its key is the list key, else the remembered page,
// else nothing (the list pane shows its loading state).
export function shown_list(s: MainState): ListPage | null {
  const key = current_key(s);
  if (!key) return null;
  if (s.list.key === key) return s.list;
  return s.pageMemory[key] ?? null;
}

// The UIDVALIDITY the rows of a folder are drawn from: its listing in
// memory (the list shown, else its remembered page); before the folder is
// listed, the one its pinned rows were stored with (the only rows drawn
// then). Null when none is known.
export function drawn_validity(s: MainState, accountId: string, folderId: string): number | null {
  const key = list_key(accountId, folderId, '');
  if (s.list.key && hidden_key(s.list.key) === key && (s.list.uidValidity != null || is_search_key(s.list.key))) return s.list.uidValidity ?? null;
  const page = s.pageMemory[key];
  if (page) return page.uidValidity ?? null;
  return pin_validity(s, accountId, folderId);
}

// The UIDVALIDITY the folder's pins were stored with (the first that has
// one), or null.
export function pin_validity(s: MainState, accountId: string, folderId: string, id?: string): number | null {
  for (const p of s.pins[accountId] ?? [])
    if (p.folderId === folderId && (id === undefined || p.id === id) && p.uidValidity != null) return p.uidValidity;
  return null;
}

// The view shown, as a key: exactly what decides which rows are drawn. Its
// list key (account, folder and search), the Smart Inbox tab while the
// Smart Inbox applies, the conversation setting, and last the UIDVALIDITY
// its rows were drawn from: the listing's, else the pins' while the folder
// is not listed yet ("?" when they have none, "-" for a listing without
// one). A bare id means something only inside the view it was taken in.
export function view_key(s: MainState): string {
  const key = current_key(s);
  if (!key) return '';
  const list = shown_list(s);
  const folderId = current_folder_id(s) ?? '';
  const pinned = list ? null : pin_validity(s, s.accountId ?? '', folderId);
  const validity = list ? list.uidValidity ?? '-' : pinned ?? '?';
  const tab = smart_inbox_active(s) ? s.settings.smartInboxTab : '';
  return `${key}#${tab}#${s.settings.threading ? 'conversations' : 'messages'}#${validity}`;
}

// Whether ids taken in view `taken` still mean the same messages in view
// `now`: the same view, or the first listing of a view whose rows were
// drawn from no known UIDVALIDITY ("?": pinned rows stored without one).
export function same_view(taken: string, now: string): boolean {
  if (taken === now) return true;
  if (!taken.endsWith('#?')) return false;
  const stem = taken.slice(0, -1);
  return now.startsWith(stem) && !now.slice(stem.length).includes('#');
}

// The host's text of the failure that ended the newest load of the list
// shown, or null.
export function list_failure(s: MainState): string | null {
  const f = s.listFailed;
  return f && f.key !== '' && f.key === current_key(s) ? f.error : null;
}

// The host's text of the failure that ended the newest folder list of the
// selected account while none of its lists has arrived, or null.
export function folders_failure(s: MainState): string | null {
  if (!s.accountId || s.folders[s.accountId]) return null;
  return s.foldersFailed[s.accountId] ?? null;
}

// A loud load runs, or a list is asked for that nothing has brought yet and
// whose load has not ended in failure.
export function is_loading(s: MainState): boolean {
  return s.loadingSeq !== null || (current_key(s) !== '' && shown_list(s) === null && list_failure(s) === null);
}

export function sent_needed(s: MainState): boolean {
  const folders = account_folders(s);
  const sent = folder_by_role(folders, 'sent');
  const role = current_folder(s)?.role ?? null;
  if (!sent || role === 'sent' || role === 'drafts' || role === 'all') return false;
  return s.settings.threading || smart_inbox_active(s);
}

// The Sent list's key while the view needs it, else "".
export function sent_key(s: MainState): string {
  if (!sent_needed(s)) return '';
  return own_sent_key(s);
}

// The key of the selected account's Sent folder, needed or not.
function own_sent_key(s: MainState): string {
  return list_key(s.accountId, folder_by_role(account_folders(s), 'sent')?.id ?? null, '');
}

const NO_SENT: MessageSummary[] = [];

// The one check every reader of the Sent list goes through: the list held
// counts only under the selected account's own Sent key (the key scoping
// its ids), so that after an account switch no other account's Sent list
// is drawn, classified or announced, whether the new account's own list is
// still on its way or failed. Empty (always the same array) otherwise.
export function account_sent(s: MainState): MessageSummary[] {
  const key = own_sent_key(s);
  return key && s.sent.key === key ? s.sent.messages : NO_SENT;
}

// The Sent list the view takes in: the selected account's, while the view
// needs one.
export function view_sent(s: MainState): MessageSummary[] {
  return sent_needed(s) ? account_sent(s) : NO_SENT;
}

export function smart_inbox_active(s: MainState): boolean {
  const view = current_view(s);
  return s.settings.smartInbox && !s.query && view?.type === 'folder' && current_folder(s)?.role === 'inbox';
}

// For each account: its Inbox's unread count from the folder list in
// memory, else the last mail-changed number, else 0 (so also when the
// server gave the Inbox no count).
export function account_unread(s: MainState): Record<string, number> {
  const out: Record<string, number> = {};
  for (const a of s.accounts) {
    const inbox = folder_by_role(s.folders[a.id] ?? [], 'inbox');
    out[a.id] = inbox?.unread ?? s.unreadByAccount[a.id] ?? 0;
  }
  return out;
}

export function badge_count(s: MainState): number {
  return Object.values(account_unread(s)).reduce((a, b) => a + b, 0);
}

// The account already selected if still listed, else the stored one, else
// the first.
export function choose_account(accounts: AccountConfig[], current: string | null, last: string | null): string | null {
  if (current && accounts.some((a) => a.id === current)) return current;
  if (last && accounts.some((a) => a.id === last)) return last;
  return accounts[0]?.id ?? null;
}

// The view an account shows when its folders arrive: the remembered one if
// it still fits, else the Inbox, else the first selectable folder.
export function choose_view(remembered: StoredView | undefined, folders: Folder[]): StoredView | null {
  if (remembered?.type === 'vip') return remembered;
  if (remembered?.type === 'folder' && folders.some((f) => f.id === remembered.id && f.selectable)) return remembered;
  const inbox = folder_by_role(folders, 'inbox');
  if (inbox) return { type: 'folder', id: inbox.id };
  const first = folders.find((f) => f.selectable);
  return first ? { type: 'folder', id: first.id } : null;
}
