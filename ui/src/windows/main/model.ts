// The main window's mail state and its reducer. Every answer from the host
// arrives as an action carrying the ticket it was asked with (requests.ts);
// the reducer drops answers that no longer belong to what is shown, so late
// answers are never merged.
import type { AccountConfig, Folder, MailChanged, MessageDetail, MessagePage, MessageSummary } from '../../bridge/types';
import type { ListFilter, PinnedMessage } from '../../features/messageList/rows';
import { EMPTY_FILTER, message_key } from '../../features/messageList/rows';
import type { InterfaceSettings, PaneLayout } from '../../lib/settings';
import type { ListPage, StoredView } from './pages';
import { EMPTY_PAGE, append_page, list_key, merge_first_page, page_of, without_hidden } from './pages';
import type { ActionsAction, LocalEdit } from './local_changes';
import { actions_reducer, folders_over_edits, key_account, over_edits, with_list, without_settled_edits } from './local_changes';
import { event_over_edits, mark_passed } from './event_edits';
import { pins_refreshed } from './pin_refresh';
import type { Selection } from './selection';
import type { Channel, Requests, Ticket } from './requests';
import { NO_REQUESTS, is_newest, issue, retire } from './requests';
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
  // Read and flag changes not yet shown by every answer still counting.
  edits: LocalEdit[];
  loadingSeq: number | null;
  // List keys whose Smart Inbox deep load has finished for good.
  deepFinished: string[];
  sent: { key: string; messages: MessageSummary[] };
  vips: string[];
  correspondents: string[];
  pins: Record<string, PinnedMessage[]>;
  unreadByAccount: Record<string, number>;
  settings: InterfaceSettings;
  toast: { text: string; seq: number } | null;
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
    edits: [],
    loadingSeq: null,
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

export function is_loading(s: MainState): boolean {
  return s.loadingSeq !== null || (current_key(s) !== '' && shown_list(s) === null);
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
  return list_key(s.accountId, folder_by_role(account_folders(s), 'sent')?.id ?? null, '');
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

// ---- answers -----------------------------------------------------------------

// What a channel's ticket must still name for its answer to count. Nothing
// shown ("") admits nothing: with no account, no list or no message being
// opened, every answer still on its way is late.
function subject(s: MainState, channel: Channel): string {
  switch (channel) {
    case 'list':
    case 'pageCache':
      return current_key(s);
    case 'folderCache':
      return s.accountId ?? '';
    case 'sentCache':
    case 'sent':
      return sent_key(s);
    case 'deep':
      return s.list.key;
    case 'open':
      return s.sel.openingKey ?? '';
    case 'pins':
      return list_key(s.accountId, current_folder_id(s), '');
  }
}

// Whether an answer asked with this ticket still counts.
export function admits(s: MainState, t: Ticket): boolean {
  if (!is_newest(s.requests, t)) return false;
  const want = subject(s, t.channel);
  return want !== '' && want === t.key;
}

// A selection that no longer names the message being fetched for the
// reader abandons that opening: its ticket is retired with it.
function with_selection(s: MainState, sel: Selection): MainState {
  const open = s.requests.newest.open;
  const requests = open && open.key !== sel.openingKey ? retire(s.requests, 'open') : s.requests;
  return { ...s, sel, requests };
}

// An answer ends its request: a newest ticket is retired (with any
// channels its answer makes moot) whether or not the answer still counts;
// `apply` runs only when it does.
function answered(s: MainState, t: Ticket, apply: (s: MainState) => MainState, moot: Channel[] = []): MainState {
  if (!is_newest(s.requests, t)) return s;
  const counts = admits(s, t);
  const next = { ...s, requests: retire(s.requests, t.channel, ...moot) };
  return without_settled_edits(counts ? apply(next) : next);
}

// A page as the window keeps it: the read and flag changes its request
// came too early to see laid over it.
function seen(s: MainState, key: string, page: MessagePage, asked: number): MessagePage {
  const messages = over_edits(s, key_account(key), page.messages, asked);
  return messages === page.messages ? page : { ...page, messages };
}

// ---- actions ---------------------------------------------------------------

export type Action =
  | { type: 'accounts'; accounts: AccountConfig[] }
  | { type: 'accountsFailed' }
  | { type: 'selectAccount'; id: string | null; vips: string[]; correspondents: string[] }
  // `ticket`: a cached list; else `asked`, the live list's request number
  // (askFolders), which makes a cached answer still on its way moot.
  | { type: 'folders'; accountId: string; folders: Folder[]; remembered: StoredView | undefined; ticket?: Ticket; asked?: number }
  | { type: 'askFolders'; accountId: string }
  | { type: 'forgetPage'; key: string }
  | { type: 'foldersFailed'; accountId: string; asked: number }
  | { type: 'setView'; accountId: string; view: StoredView }
  | { type: 'setQuery'; query: string }
  | { type: 'setFilter'; filter: ListFilter }
  // A request goes out: the reducer draws its ticket (read back from
  // `requests.newest`); a loud list load switches the loading indicator on.
  | { type: 'ask'; channel: Channel; key: string; loud?: boolean }
  | { type: 'loadDone'; ticket: Ticket; offset: number; page: MessagePage }
  | { type: 'loadFailed'; ticket: Ticket }
  | { type: 'pageShown'; ticket: Ticket; page: MessagePage }
  | { type: 'sentShown'; key: string; messages: MessageSummary[] }
  | { type: 'sentCached'; ticket: Ticket; messages: MessageSummary[] }
  | { type: 'sentLive'; ticket: Ticket; page: MessagePage }
  | { type: 'mailChanged'; event: MailChanged }
  | { type: 'select'; sel: Partial<Selection> }
  | { type: 'detailShown'; ticket: Ticket; detail: MessageDetail }
  | { type: 'detailFailed'; ticket: Ticket }
  | { type: 'pinsRefreshed'; ticket: Ticket; messages: MessageSummary[] }
  | ActionsAction
  | DeepAction
  | { type: 'toast'; text: string | null }
  | { type: 'toggleExpand'; key: string }
  | { type: 'layout'; layout: PaneLayout }
  | { type: 'sidebar'; shown: boolean }
  | { type: 'settings'; settings: InterfaceSettings }
  | { type: 'vips'; vips: string[] }
  | { type: 'correspondents'; correspondents: string[] }
  | { type: 'accountAdded'; account: AccountConfig }
  | { type: 'accountUpdated'; account: AccountConfig }
  | { type: 'accountRemoved'; accountId: string };

export function reducer(s: MainState, a: Action): MainState {
  switch (a.type) {
    case 'accounts':
      return { ...s, accounts: a.accounts, accountsLoaded: true };
    case 'accountsFailed':
      return { ...s, accountsLoaded: true };
    case 'selectAccount': {
      const changed = a.id !== s.accountId;
      const next = { ...s, accountId: a.id, vips: a.vips, correspondents: a.correspondents };
      if (!changed) return next;
      return with_selection(next, { ...s.sel, opened: null, selectedId: null, selected: [], beingOpened: null, openingKey: null, readerLoading: false });
    }
    case 'forgetPage': {
      const pageMemory = { ...s.pageMemory };
      delete pageMemory[a.key];
      return { ...s, pageMemory };
    }
    case 'askFolders': {
      const seq = s.requests.seq + 1;
      return { ...s, requests: { ...s.requests, seq }, folderAsks: { ...s.folderAsks, [a.accountId]: seq } };
    }
    case 'foldersFailed': {
      if (s.folderAsks[a.accountId] !== a.asked) return s;
      const folderAsks = { ...s.folderAsks };
      delete folderAsks[a.accountId];
      return without_settled_edits({ ...s, folderAsks });
    }
    case 'folders': {
      const asked = a.ticket?.seq ?? a.asked ?? s.requests.seq + 1;
      const apply = (s: MainState): MainState => {
        const folders = { ...s.folders, [a.accountId]: folders_over_edits(s, a.accountId, a.folders, asked) };
        let views = s.views;
        if (!s.views[a.accountId]) {
          const view = choose_view(a.remembered, a.folders);
          if (view) views = { ...s.views, [a.accountId]: view };
        }
        return { ...s, folders, views };
      };
      if (a.ticket) return answered(s, a.ticket, apply);
      // Only the newest live list of an account counts: an older one was
      // read before changes the newer one may show.
      if (a.asked !== undefined && s.folderAsks[a.accountId] !== a.asked) return s;
      const folderAsks = { ...s.folderAsks };
      delete folderAsks[a.accountId];
      const cached = s.requests.newest.folderCache;
      const next = { ...s, folderAsks, requests: cached?.key === a.accountId ? retire(s.requests, 'folderCache') : s.requests };
      return without_settled_edits(apply(next));
    }
    case 'setView':
      return { ...s, views: { ...s.views, [a.accountId]: a.view } };
    case 'setQuery':
      return { ...s, query: a.query };
    case 'setFilter':
      return { ...s, filter: a.filter };
    case 'ask': {
      const requests = issue(s.requests, a.channel, a.key);
      return { ...s, requests, loadingSeq: a.channel === 'list' && a.loud ? requests.seq : s.loadingSeq };
    }
    // Only the newest load counts: a refresh started while a later page
    // loads discards that page, and vice versa. The newest load, whatever
    // its outcome, ends the loading indicator.
    case 'loadDone':
      if (!is_newest(s.requests, a.ticket)) return s;
      return answered({ ...s, loadingSeq: null }, a.ticket, (s) => {
        const key = a.ticket.key;
        const base = s.list.key === key ? s.list : s.pageMemory[key] ?? null;
        const page = seen(s, key, a.page, a.ticket.seq);
        return with_list(s, a.offset > 0 ? append_page(key, base, page) : merge_first_page(key, base, page));
      });
    case 'loadFailed':
      return is_newest(s.requests, a.ticket) ? answered({ ...s, loadingSeq: null }, a.ticket, (s) => s) : s;
    case 'pageShown':
      return answered(s, a.ticket, (s) => with_list(s, page_of(a.ticket.key, seen(s, a.ticket.key, a.page, a.ticket.seq))));
    // The page memory's copy makes a cached answer still on its way moot.
    case 'sentShown':
      return { ...s, sent: { key: a.key, messages: a.messages }, requests: retire(s.requests, 'sentCache') };
    case 'sentCached':
      return answered(s, a.ticket, (s) => ({ ...s, sent: { key: a.ticket.key, messages: over_edits(s, key_account(a.ticket.key), a.messages, a.ticket.seq) } }));
    case 'sentLive':
      return answered(
        s,
        a.ticket,
        (s) => {
          const key = a.ticket.key;
          const live = seen(s, key, a.page, a.ticket.seq);
          const page = without_hidden(merge_first_page(key, s.pageMemory[key], live), s.hidden);
          return { ...s, sent: { key, messages: live.messages }, pageMemory: { ...s.pageMemory, [key]: page } };
        },
        ['sentCache'],
      );
    case 'mailChanged': {
      // Read by the host's watcher at some moment before it came: the
      // changes it may predate are laid over it (event_edits.ts).
      const over = event_over_edits(s, a.event);
      const e = { ...a.event, page: over.page };
      const unread = over.unread;
      const key = list_key(e.accountId, e.folderId, '');
      const unreadByAccount = { ...s.unreadByAccount, [e.accountId]: unread };
      let folders = s.folders;
      const list = folders[e.accountId];
      if (list) {
        folders = { ...folders, [e.accountId]: list.map((f) => (f.id === e.folderId ? { ...f, total: e.total, unread } : f)) };
      }
      let pageMemory = s.pageMemory;
      if (pageMemory[key]) pageMemory = { ...pageMemory, [key]: without_hidden(merge_first_page(key, pageMemory[key], e.page), s.hidden) };
      let next: MainState = { ...s, unreadByAccount, folders, pageMemory };
      if (s.list.key === key) next = with_list(next, merge_first_page(key, s.list, e.page));
      return without_settled_edits(mark_passed(next, a.event));
    }
    case 'select':
      return with_selection(s, { ...s.sel, ...a.sel });
    case 'detailShown':
      return answered(s, a.ticket, (s) => {
        const [opened] = over_edits(s, key_account(a.ticket.key), [a.detail], a.ticket.seq);
        return { ...s, sel: { ...s.sel, opened, readerLoading: false } };
      });
    case 'detailFailed':
      return answered(s, a.ticket, (s) => ({ ...s, sel: { ...s.sel, readerLoading: false } }));
    case 'pinsRefreshed':
      return answered(s, a.ticket, (s) => pins_refreshed(s, a.ticket, a.messages));
    case 'localEdit':
    case 'editSettled':
    case 'restore':
    case 'hide':
    case 'unhide':
    case 'removeFromView':
    case 'pins':
    case 'rawSource':
    case 'newFolder':
      return actions_reducer(s, a);
    case 'deepLoaded':
    case 'deepFailed':
      return deep_reducer(s, a);
    case 'toast':
      return { ...s, toast: a.text === null ? null : { text: a.text, seq: (s.toast?.seq ?? 0) + 1 } };
    case 'toggleExpand': {
      const has = s.expanded.includes(a.key);
      return { ...s, expanded: has ? s.expanded.filter((k) => k !== a.key) : [...s.expanded, a.key] };
    }
    case 'layout':
      return { ...s, layout: a.layout };
    case 'sidebar':
      return { ...s, sidebarShown: a.shown };
    case 'settings': {
      const wasDefault = s.settings.threading && s.settings.expandConversations;
      const isDefault = a.settings.threading && a.settings.expandConversations;
      return { ...s, settings: a.settings, expanded: wasDefault === isDefault ? s.expanded : [] };
    }
    case 'vips':
      return { ...s, vips: a.vips };
    case 'correspondents':
      return { ...s, correspondents: a.correspondents };
    case 'accountAdded':
      return s.accounts.some((x) => x.id === a.account.id) ? s : { ...s, accounts: [...s.accounts, a.account] };
    case 'accountUpdated':
      return { ...s, accounts: s.accounts.map((x) => (x.id === a.account.id ? a.account : x)) };
    case 'accountRemoved': {
      // Its folders, its view, its remembered pages and its pins go with it.
      const accounts = s.accounts.filter((x) => x.id !== a.accountId);
      const folders = { ...s.folders };
      delete folders[a.accountId];
      const views = { ...s.views };
      delete views[a.accountId];
      const pins = { ...s.pins };
      delete pins[a.accountId];
      const pageMemory = Object.fromEntries(Object.entries(s.pageMemory).filter(([k]) => !k.startsWith(`${a.accountId}|`)));
      const next = { ...s, accounts, folders, views, pins, pageMemory };
      if (accounts.length === 0) return with_selection({ ...next, list: EMPTY_PAGE }, NO_SELECTION);
      return next;
    }
  }
}

// ---- Smart Inbox deep load -------------------------------------------------
// A step asked `held` messages' worth beyond what the list held. A
// Microsoft step (`append`) asked the next messages by offset; its list is
// complete when the answer is empty. Any other step asked the newest
// `wanted` again; its list is complete when the answer holds no more than
// was held. A failed step finishes the list's deep load too.

export type DeepAction =
  | { type: 'deepLoaded'; ticket: Ticket; page: MessagePage; held: number; append: boolean }
  | { type: 'deepFailed'; ticket: Ticket };

const finish = (s: MainState, key: string): MainState =>
  s.deepFinished.includes(key) ? s : { ...s, deepFinished: [...s.deepFinished, key] };

function deep_reducer(s: MainState, a: DeepAction): MainState {
  if (a.type === 'deepFailed') return is_newest(s.requests, a.ticket) ? finish({ ...s, requests: retire(s.requests, 'deep') }, a.ticket.key) : s;
  return answered(s, a.ticket, (s) => {
    const key = a.ticket.key;
    const done = a.append ? a.page.messages.length === 0 : a.page.messages.length <= a.held;
    const page = seen(s, key, a.page, a.ticket.seq);
    const next = with_list(s, a.append ? append_page(key, s.list, page) : merge_first_page(key, s.list, page));
    return done ? finish(next, key) : next;
  });
}

export { message_key };
