// Start-up, folder lists and message lists: which account and view are
// shown, the cached lists painted first, the live lists that replace them,
// later pages, and the 60-second refresh.
import type { Folder, MessagePage } from '../../bridge/types';
import { load_correspondents, load_vips, read_stored_json, write_stored_json } from '../../lib/settings';
import { error_text } from '../../lib/error_text';
import { mark } from '../../lib/timing';
import { update_badge } from './badge';
import type { MainContext } from './context';
import type { MainState } from './model';
import { admits, choose_account, current_folder_id, current_key, folder_by_role } from './model';
import { FIRST_PAGE_SIZE, LATER_PAGE_SIZE, early_folder_id, joined_page, list_key, next_offset } from './pages';
import type { ListPage, StoredView } from './pages';
import { refresh_pins } from './pin_refresh';
import type { Ticket } from './requests';
import { is_newest } from './requests';
import type { ReadingController } from './reading';
import { quiet } from './startup';

export const REFRESH_MS = 60_000;

// A later page's load overtaken by a newer one stops asking again.
const DROPPED = new Error('overtaken');

// A first page asked for before its list is shown, under its list key.
interface EarlyPage {
  key: string;
  cached: Promise<MessagePage | null> | null;
  live: Promise<MessagePage> | null;
}

const remembered_view = (accountId: string): StoredView | undefined =>
  read_stored_json<Record<string, StoredView>>('quorvane.lastViews', {})[accountId];

export class ListsController {
  private refreshTimer: unknown = null;
  // Once per window: the page's entry script may start it before the
  // window mounts, and the mounted window starts it again.
  private started: Promise<void> | null = null;
  // The first page of an account without cached folders, asked for together
  // with its folder list (askFirstPageEarly); each answer is taken once.
  private early: EarlyPage | null = null;

  constructor(
    private readonly cx: MainContext,
    private readonly reading: ReadingController,
  ) {
    cx.reloadFolder = (accountId, folderId) => this.reloadFolder(accountId, folderId);
  }

  // A folder whose UIDVALIDITY changed: shown, it is listed again (its new
  // first page replaces every older row); else its remembered page goes.
  private reloadFolder(accountId: string, folderId: string): void {
    const s = this.state;
    if (s.accountId === accountId && current_folder_id(s) === folderId) void this.loadListPage(0, false);
    else this.cx.dispatch({ type: 'forgetPage', key: list_key(accountId, folderId, '') });
  }

  private get state(): MainState {
    return this.cx.state;
  }

  dispose(): void {
    if (this.refreshTimer !== null) this.cx.timers.clearEvery(this.refreshTimer);
  }

  // ---- start-up and accounts ----------------------------------------------

  start(): Promise<void> {
    this.started ??= this.startOnce();
    return this.started;
  }

  private async startOnce(): Promise<void> {
    const { cx } = this;
    mark('qv-start');
    cx.host.getSignatures().then(
      (s) => (cx.signatures = s),
      () => {},
    );
    try {
      const accounts = await (cx.startup?.takeAccounts() ?? cx.host.listAccounts());
      mark('qv-accounts');
      cx.dispatch({ type: 'accounts', accounts });
      const id = choose_account(accounts, this.state.accountId, read_stored_json<string | null>('quorvane.lastAccount', null));
      if (id) this.selectAccount(id);
      else update_badge(cx);
    } catch (e) {
      cx.dispatch({ type: 'accountsFailed' });
      cx.toastError(e);
    }
  }

  selectAccount(id: string | null): void {
    this.cx.dispatch({
      type: 'selectAccount',
      id,
      vips: id ? [...load_vips(id)] : [],
      correspondents: id ? [...load_correspondents(id)] : [],
    });
  }

  private accountShown(id: string): void {
    const { cx } = this;
    write_stored_json('quorvane.lastAccount', id);
    if (!this.state.folders[id]) {
      const ticket = cx.ask('folderCache', id);
      (cx.startup?.takeFolders(id) ?? cx.host.cachedFolders(id)).then(
        (folders) => {
          if (!admits(this.state, ticket)) return;
          if (folders) this.applyFolders(id, folders, ticket);
          else this.askFirstPageEarly(id);
        },
        () => {},
      );
    }
    this.refreshFolders(id).catch((e) => cx.toastError(e, { accountId: id }, 'Loading the folders'));
  }

  // Without cached folders the list waits for the live folder list (the
  // network); the page of the folder it will almost surely show is asked
  // for now, so that its rows come with the folders, not one round of
  // answers after them. The host runs the two in the order asked. A guess
  // that the folder list proves wrong is never used.
  private askFirstPageEarly(accountId: string): void {
    if (this.state.views[accountId]) return;
    const account = this.state.accounts.find((a) => a.id === accountId);
    const folderId = early_folder_id(account?.kind, remembered_view(accountId));
    if (!folderId) return;
    this.early = {
      key: list_key(accountId, folderId, ''),
      cached: quiet(this.cx.host.cachedMessages(accountId, folderId)),
      live: quiet(this.cx.host.listMessages(accountId, folderId, 0, FIRST_PAGE_SIZE)),
    };
  }

  private takeEarly<K extends 'cached' | 'live'>(key: string, which: K): EarlyPage[K] {
    const e = this.early;
    if (!e || e.key !== key) return null;
    const p = e[which];
    e[which] = null;
    return p;
  }

  // A cached list comes with its ticket; the live one with its request
  // number.
  private applyFolders(accountId: string, folders: Folder[], ticket?: Ticket, asked?: number): void {
    this.cx.dispatch({ type: 'folders', accountId, folders, remembered: remembered_view(accountId), ticket, asked });
    mark('qv-folders');
    const s = this.state;
    if (s.settings.smartInbox && s.views[accountId]?.type === 'vip') {
      const inbox = folder_by_role(folders, 'inbox');
      if (inbox) this.setView(accountId, { type: 'folder', id: inbox.id });
    }
  }

  // Only the newest live list of an account is shown, with the read
  // changes it was asked too early to see (model.ts).
  async refreshFolders(accountId: string): Promise<Folder[]> {
    this.cx.dispatch({ type: 'askFolders', accountId });
    const asked = this.state.folderAsks[accountId];
    let folders: Folder[];
    try {
      folders = await this.cx.host.listFolders(accountId);
    } catch (e) {
      this.cx.dispatch({ type: 'foldersFailed', accountId, asked, error: error_text(e) });
      throw e;
    }
    this.applyFolders(accountId, folders, undefined, asked);
    return folders;
  }

  setView(accountId: string, view: StoredView): void {
    this.cx.dispatch({ type: 'setView', accountId, view });
    const stored = read_stored_json<Record<string, StoredView>>('quorvane.lastViews', {});
    write_stored_json('quorvane.lastViews', { ...stored, ...this.state.views, [accountId]: view });
  }

  setQuery(query: string): void {
    this.cx.dispatch({ type: 'setQuery', query });
  }

  // ---- lists --------------------------------------------------------------

  private showList(): void {
    const { cx } = this;
    const s = this.state;
    const key = current_key(s);
    this.reading.cancelMarkRead();
    cx.dispatch({ type: 'select', sel: { selectedId: null, selected: [], beingOpened: null, openingKey: null, opened: null, readerLoading: false } });
    if (!key) return;
    if (s.query) {
      void this.loadListPage(0, false);
      return;
    }
    if (s.pageMemory[key]) {
      void this.loadListPage(0, true);
      return;
    }
    const accountId = s.accountId!;
    const folderId = current_folder_id(s)!;
    if (this.early?.key !== key) this.early = null;
    const ticket = cx.ask('pageCache', key);
    (cx.startup?.takePage(accountId, folderId) ?? this.takeEarly(key, 'cached') ?? cx.host.cachedMessages(accountId, folderId)).then(
      (page) => {
        if (!admits(this.state, ticket)) return;
        if (!page) {
          void this.loadListPage(0, false);
          return;
        }
        cx.dispatch({ type: 'pageShown', ticket, page });
        mark('qv-page');
        void this.loadListPage(0, true);
      },
      () => {
        if (admits(this.state, ticket)) void this.loadListPage(0, false);
      },
    );
  }

  async loadListPage(offset: number, quiet = false): Promise<void> {
    const { cx } = this;
    const s = this.state;
    const accountId = s.accountId;
    const folderId = current_folder_id(s);
    if (!accountId || !folderId) return;
    const key = current_key(s);
    const query = s.query;
    const ticket = cx.ask('list', key, !quiet);
    try {
      const early = query || offset !== 0 ? null : this.takeEarly(key, 'live');
      const later = offset > 0 && !query;
      let page: MessagePage;
      if (query) page = await cx.host.searchMessages(accountId, folderId, query);
      else if (offset === 0) page = await (early ?? cx.host.listMessages(accountId, folderId, 0, FIRST_PAGE_SIZE));
      else {
        // A later page must join the rows held (pages.ts); one that does
        // not is asked again while this load is still the newest. A page
        // of another listing (the folder re-created on the server
        // meanwhile), or rows held of which nothing is left, continue
        // nothing: the list starts again from its first page.
        const joined = await joined_page(
          (at) => (is_newest(this.state.requests, ticket) ? cx.host.listMessages(accountId, folderId, at, LATER_PAGE_SIZE) : Promise.reject(DROPPED)),
          () => this.held(key),
          offset,
          LATER_PAGE_SIZE,
        );
        if (joined === 'restart') {
          if (is_newest(this.state.requests, ticket)) void this.loadListPage(0, quiet);
          return;
        }
        ({ page, offset } = joined);
      }
      cx.dispatch({ type: 'loadDone', ticket, offset, page, later });
      if (!later) mark('qv-page');
      if (!later && !query && current_key(this.state) === key) void refresh_pins(cx);
    } catch (e) {
      if (is_newest(this.state.requests, ticket) && !quiet && e !== DROPPED) cx.toastError(e, { accountId }, query ? 'The search' : 'Loading the folder');
      cx.dispatch({ type: 'loadFailed', ticket, error: error_text(e) });
    }
  }

  // The list held under a key: the one shown, else its remembered page.
  private held(key: string): ListPage | null {
    const s = this.state;
    return s.list.key === key ? s.list : s.pageMemory[key] ?? null;
  }

  loadMore(): void {
    const s = this.state;
    if (s.query) return;
    const list = this.held(current_key(s));
    void this.loadListPage(list?.messages.length ? Math.max(1, next_offset(list)) : 0, false);
  }

  // The menu's "refresh" and the brand bar's Refresh: the user asked, so a
  // failure is shown and the list loads loudly.
  refreshNow(): void {
    const s = this.state;
    if (!s.accountId) return;
    const accountId = s.accountId;
    this.refreshFolders(accountId).catch((e) => this.cx.toastError(e, { accountId }, 'Loading the folders'));
    void this.loadListPage(0, false);
  }

  private restartRefresh(): void {
    const { timers } = this.cx;
    if (this.refreshTimer !== null) timers.clearEvery(this.refreshTimer);
    this.refreshTimer = null;
    if (!this.state.accountId) return;
    this.refreshTimer = timers.every(() => {
      const s = this.state;
      if (!s.accountId) return;
      this.refreshFolders(s.accountId).catch(() => {});
      if (!s.query) void this.loadListPage(0, true);
    }, REFRESH_MS);
  }

  changed(next: MainState, prev: MainState): void {
    if (next.accountId !== prev.accountId && next.accountId) this.accountShown(next.accountId);
    if (current_key(next) !== current_key(prev)) this.showList();
    if (next.accountId !== prev.accountId || current_folder_id(next) !== current_folder_id(prev) || next.query !== prev.query) this.restartRefresh();
  }
}
