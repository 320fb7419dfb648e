// The main window's state reducer. Every answer from the host arrives as
// an action carrying the ticket it was asked with (requests.ts); answers
// that no longer belong to what is shown are dropped (answers.ts), so late
// answers are never merged. The state and its selectors are state.ts; the
// changes of each concern have their own file: pages and folders
// (page_changes.ts), selection and opening (selection_changes.ts), local
// changes (local_changes.ts).
import type { AccountConfig } from '../../bridge/types';
import type { ListFilter } from '../../features/messageList/rows';
import { message_key } from '../../features/messageList/rows';
import type { InterfaceSettings, PaneLayout } from '../../lib/settings';
import type { StoredView } from './pages';
import { EMPTY_PAGE } from './pages';
import type { ActionsAction } from './local_changes';
import { actions_reducer } from './local_changes';
import type { PagesAction } from './page_changes';
import { failure_in_view, pages_reducer } from './page_changes';
import type { SelectionAction } from './selection_changes';
import { selection_reducer, with_selection, within_view } from './selection_changes';
import type { FailureAbout } from './failure';
import type { MainState } from './state';
import { NO_SELECTION } from './selection';

export * from './state';
export { admits } from './answers';

export type Action =
  | { type: 'accounts'; accounts: AccountConfig[] }
  | { type: 'accountsFailed' }
  | { type: 'setView'; accountId: string; view: StoredView }
  | { type: 'setQuery'; query: string }
  | { type: 'setFilter'; filter: ListFilter }
  | PagesAction
  | SelectionAction
  | ActionsAction
  | { type: 'toast'; text: string | null; about?: FailureAbout }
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
  const next = reduce(s, a);
  return next === s ? s : within_view(failure_in_view(next));
}

function reduce(s: MainState, a: Action): MainState {
  switch (a.type) {
    case 'accounts':
      return { ...s, accounts: a.accounts, accountsLoaded: true };
    case 'accountsFailed':
      return { ...s, accountsLoaded: true };
    case 'setView':
      return { ...s, views: { ...s.views, [a.accountId]: a.view } };
    case 'setQuery':
      return { ...s, query: a.query };
    case 'setFilter':
      return { ...s, filter: a.filter };
    case 'forgetPage':
    case 'askFolders':
    case 'foldersFailed':
    case 'folders':
    case 'ask':
    case 'loadDone':
    case 'loadFailed':
    case 'pageShown':
    case 'sentShown':
    case 'sentCached':
    case 'sentLive':
    case 'mailChanged':
    case 'pinsRefreshed':
    case 'deepLoaded':
    case 'deepFailed':
      return pages_reducer(s, a);
    case 'selectAccount':
    case 'select':
    case 'detailShown':
    case 'detailFailed':
      return selection_reducer(s, a);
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
    case 'toast':
      return { ...s, toast: a.text === null ? null : { text: a.text, seq: (s.toast?.seq ?? 0) + 1, about: a.about } };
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

export { message_key };
