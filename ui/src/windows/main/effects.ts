// The main window's host calls and timers, as controllers of one concern
// each over one store: start-up and lists (lists.ts), the Sent list and
// correspondents (sent.ts), selection, reading and prefetch (reading.ts),
// the optimistic message actions (optimistic.ts), the Smart Inbox deep
// load (deep.ts), and accounts, settings and mail events (accounts.ts).
// Each reads the store's latest state when it runs; answers go back as
// actions carrying their request's ticket, and the reducer drops those
// that came too late. This class binds them and is what the views hold.
import type { SignatureSettings } from '../../bridge/types';
import type { ComposeRequest } from '../../features/compose/types';
import type { DesktopNotice } from '../../lib/notify';
import { AccountsController } from './accounts';
import type { Controllers, MainHost, Timers } from './context';
import { MainContext, realTimers } from './context';
import { DeepLoad } from './deep';
import type { DetailCache } from './detailCache';
import { ContentController } from './content';
import { ListsController } from './lists';
import type { Action, MainState } from './model';
import { reducer } from './model';
import { OptimisticActions } from './optimistic';
import { ReadingController } from './reading';
import { SentController } from './sent';
import type { StartupLoads } from './startup';
import { Store } from './store';

export type { MainHost, Timers } from './context';
export { TOAST_MS, realTimers } from './context';
export { REFRESH_MS } from './lists';
export { HIDE_MS } from './optimistic';
export { DEEP_LOAD_CAP, DEEP_LOAD_STEP } from './deep';

export class MainEffects implements Controllers {
  readonly cx: MainContext;
  readonly lists: ListsController;
  readonly sent: SentController;
  readonly reading: ReadingController;
  readonly actions: OptimisticActions;
  readonly content: ContentController;
  readonly deep: DeepLoad;
  readonly accounts: AccountsController;
  private unsubscribe: () => void;

  constructor(
    readonly store: Store<MainState, Action>,
    host: MainHost,
    timers: Timers = realTimers,
    badge: (n: number | null) => Promise<void> = async () => {},
    notify: (items: DesktopNotice[], sound: string) => Promise<unknown> = async () => false,
  ) {
    this.cx = new MainContext(store, host, timers, badge, notify);
    // Each controller is handed the ones it calls, built before it: the
    // calls run one way, from accounts and actions down to lists and
    // reading.
    this.reading = new ReadingController(this.cx);
    this.lists = new ListsController(this.cx, this.reading);
    this.sent = new SentController(this.cx);
    this.actions = new OptimisticActions(this.cx, this.reading, this.lists);
    this.content = new ContentController(this.cx, this.reading);
    this.deep = new DeepLoad(this.cx);
    this.accounts = new AccountsController(this.cx, this.lists);
    // One listener, in this order: the list shown follows the account and
    // view before anything reacts to the rows it brings.
    this.unsubscribe = store.subscribe((next, prev) => {
      this.lists.changed(next, prev);
      this.reading.changed(next, prev);
      this.sent.changed(next, prev);
      this.accounts.changed(next, prev);
      this.deep.changed(next, prev);
    });
  }

  static create(
    state: MainState,
    host: MainHost,
    timers?: Timers,
    badge?: (n: number | null) => Promise<void>,
    notify?: (items: DesktopNotice[], sound: string) => Promise<unknown>,
  ): MainEffects {
    return new MainEffects(new Store(state, reducer), host, timers, badge, notify);
  }

  get state(): MainState {
    return this.store.get();
  }

  dispose(): void {
    this.unsubscribe();
    this.cx.dispose();
    this.lists.dispose();
    this.reading.dispose();
    this.actions.dispose();
  }

  // ---- shared values handed in from outside ----------------------------------

  get cache(): DetailCache {
    return this.cx.cache;
  }
  get signatures(): SignatureSettings | null {
    return this.cx.signatures;
  }
  set signatures(s: SignatureSettings | null) {
    this.cx.signatures = s;
  }
  get startup(): StartupLoads | null {
    return this.cx.startup;
  }
  set startup(s: StartupLoads | null) {
    this.cx.startup = s;
  }
  get confirm(): (message: string, okLabel: string) => Promise<boolean> {
    return this.cx.confirm;
  }
  set confirm(c: (message: string, okLabel: string) => Promise<boolean>) {
    this.cx.confirm = c;
  }
  get composer(): ((request: ComposeRequest) => void) | null {
    return this.cx.composer;
  }
  set composer(c: ((request: ComposeRequest) => void) | null) {
    this.cx.composer = c;
  }
  setComposer(composer: ((request: ComposeRequest) => void) | null): void {
    this.cx.composer = composer;
  }

  // ---- the views' entry points, each carried out by its controller -------------

  // notices
  readonly showToast = (text: string): void => this.cx.showToast(text);
  readonly toastError = (e: unknown): void => this.cx.toastError(e);
  // start-up and lists
  readonly start: ListsController['start'] = () => this.lists.start();
  readonly selectAccount: ListsController['selectAccount'] = (...a) => this.lists.selectAccount(...a);
  readonly refreshFolders: ListsController['refreshFolders'] = (...a) => this.lists.refreshFolders(...a);
  readonly setView: ListsController['setView'] = (...a) => this.lists.setView(...a);
  readonly setQuery: ListsController['setQuery'] = (...a) => this.lists.setQuery(...a);
  readonly loadListPage: ListsController['loadListPage'] = (...a) => this.lists.loadListPage(...a);
  readonly loadMore: ListsController['loadMore'] = () => this.lists.loadMore();
  readonly refreshNow: ListsController['refreshNow'] = () => this.lists.refreshNow();
  // Sent list and correspondents
  readonly reloadSent: SentController['reloadSent'] = (...a) => this.sent.reloadSent(...a);
  readonly addCorrespondents: SentController['addCorrespondents'] = (...a) => this.sent.addCorrespondents(...a);
  // accounts, settings and mail events
  readonly onAccountAdded: AccountsController['onAccountAdded'] = (...a) => this.accounts.onAccountAdded(...a);
  readonly onAccountUpdated: AccountsController['onAccountUpdated'] = (...a) => this.accounts.onAccountUpdated(...a);
  readonly onAccountRemoved: AccountsController['onAccountRemoved'] = (...a) => this.accounts.onAccountRemoved(...a);
  readonly onSettings: AccountsController['onSettings'] = (...a) => this.accounts.onSettings(...a);
  readonly onVipsChanged: AccountsController['onVipsChanged'] = (...a) => this.accounts.onVipsChanged(...a);
  readonly onMailChanged: AccountsController['onMailChanged'] = (...a) => this.accounts.onMailChanged(...a);
  readonly setSettingsSink: AccountsController['setSettingsSink'] = (...a) => this.accounts.setSettingsSink(...a);
  readonly updateSettings: AccountsController['updateSettings'] = (...a) => this.accounts.updateSettings(...a);
  readonly goToMailbox: AccountsController['goToMailbox'] = (...a) => this.accounts.goToMailbox(...a);
  readonly jumpToSection: AccountsController['jumpToSection'] = (...a) => this.accounts.jumpToSection(...a);
  readonly setSenderSection: AccountsController['setSenderSection'] = (...a) => this.accounts.setSenderSection(...a);
  // selection, reading and prefetch
  readonly rows: ReadingController['rows'] = () => this.reading.rows();
  readonly clickRow: ReadingController['clickRow'] = (...a) => this.reading.clickRow(...a);
  readonly selectMessages: ReadingController['selectMessages'] = (...a) => this.reading.selectMessages(...a);
  readonly selectAll: ReadingController['selectAll'] = () => this.reading.selectAll();
  readonly clearSelection: ReadingController['clearSelection'] = () => this.reading.clearSelection();
  readonly openMessage: ReadingController['openMessage'] = (...a) => this.reading.openMessage(...a);
  readonly loadDetail: ReadingController['loadDetail'] = (...a) => this.reading.loadDetail(...a);
  readonly prefetchDetails: ReadingController['prefetchDetails'] = (...a) => this.reading.prefetchDetails(...a);
  readonly loadInvite: ReadingController['loadInvite'] = (...a) => this.reading.loadInvite(...a);
  // message actions
  readonly targets: OptimisticActions['targets'] = () => this.actions.targets();
  readonly canArchive: OptimisticActions['canArchive'] = (...a) => this.actions.canArchive(...a);
  readonly adjustFolderUnread: OptimisticActions['adjustFolderUnread'] = (...a) => this.actions.adjustFolderUnread(...a);
  readonly removeFromView: OptimisticActions['removeFromView'] = (...a) => this.actions.removeFromView(...a);
  readonly runOptimistic: OptimisticActions['runOptimistic'] = (...a) => this.actions.runOptimistic(...a);
  readonly deleteSelected: OptimisticActions['deleteSelected'] = () => this.actions.deleteSelected();
  readonly deleteTargets: OptimisticActions['deleteTargets'] = (...a) => this.actions.deleteTargets(...a);
  readonly archiveSelected: OptimisticActions['archiveSelected'] = () => this.actions.archiveSelected();
  readonly archiveTargets: OptimisticActions['archiveTargets'] = (...a) => this.actions.archiveTargets(...a);
  readonly archiveMessages: OptimisticActions['archiveMessages'] = (...a) => this.actions.archiveMessages(...a);
  readonly moveSelected: OptimisticActions['moveSelected'] = (...a) => this.actions.moveSelected(...a);
  readonly moveMessagesTo: OptimisticActions['moveMessagesTo'] = (...a) => this.actions.moveMessagesTo(...a);
  readonly openNewFolder: OptimisticActions['openNewFolder'] = (...a) => this.actions.openNewFolder(...a);
  readonly openNewFolderForTargets: OptimisticActions['openNewFolderForTargets'] = () => this.actions.openNewFolderForTargets();
  readonly closeNewFolder: OptimisticActions['closeNewFolder'] = () => this.actions.closeNewFolder();
  readonly createFolderAndMove: OptimisticActions['createFolderAndMove'] = (...a) => this.actions.createFolderAndMove(...a);
  readonly setFlag: OptimisticActions['setFlag'] = (...a) => this.actions.setFlag(...a);
  readonly toggleFlag: OptimisticActions['toggleFlag'] = (...a) => this.actions.toggleFlag(...a);
  readonly markRead: OptimisticActions['markRead'] = (...a) => this.actions.markRead(...a);
  readonly toggleRead: OptimisticActions['toggleRead'] = () => this.actions.toggleRead();
  readonly isPinned: OptimisticActions['isPinned'] = () => this.actions.isPinned();
  readonly togglePin: OptimisticActions['togglePin'] = (...a) => this.actions.togglePin(...a);
  readonly toggleVip: OptimisticActions['toggleVip'] = (...a) => this.actions.toggleVip(...a);
  readonly emptyCurrentFolder: OptimisticActions['emptyCurrentFolder'] = (...a) => this.actions.emptyCurrentFolder(...a);
  readonly markSectionRead: OptimisticActions['markSectionRead'] = (...a) => this.actions.markSectionRead(...a);
  readonly archiveSection: OptimisticActions['archiveSection'] = (...a) => this.actions.archiveSection(...a);
  readonly deleteSection: OptimisticActions['deleteSection'] = (...a) => this.actions.deleteSection(...a);
  readonly showRawSource: ContentController['showRawSource'] = () => this.content.showRawSource();
  readonly closeRawSource: ContentController['closeRawSource'] = () => this.content.closeRawSource();
  readonly openRowAttachment: ContentController['openRowAttachment'] = (...a) => this.content.openRowAttachment(...a);
  readonly openDraft: ContentController['openDraft'] = (...a) => this.content.openDraft(...a);
  readonly openLink: ContentController['openLink'] = (...a) => this.content.openLink(...a);
}
