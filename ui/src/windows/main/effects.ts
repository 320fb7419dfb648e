// The main window's host calls and timers. Each handler reads the store's
// latest state when it runs; answers go back as actions that carry what
// they were asked for, and the reducer drops those that came too late.
import type { HostBridgeApi } from '../../bridge/host';
import type { AccountConfig, CalendarInvite, MailChanged, MessageDetail, MessagePage, MessageSummary, SignatureSettings } from '../../bridge/types';
import type { ConversationRow } from '../../features/messageList/rows';
import { add_correspondents, change_settings, load_correspondents, load_vips, read_stored_json, save_settings, write_stored_json } from '../../lib/settings';
import type { InterfaceSettings, SmartInboxSection } from '../../lib/settings';
import { classify_smart_inbox, same_counts, section_counts } from '../../features/smartInbox/classify';
import type { ClassifiedSection, SmartInboxContext } from '../../features/smartInbox/classify';
import { single_message_row } from '../../features/messageList/rows';
import { DetailCache, detail_key } from './detailCache';
import type { Action, MainState } from './model';
import { account_folders, badge_count, choose_account, current_folder_id, current_key, current_view, folder_by_role, reducer, sent_needed } from './model';
import { FIRST_PAGE_SIZE, LATER_PAGE_SIZE, early_folder_id, list_key, merge_first_page } from './pages';
import type { ListPage, StoredView } from './pages';
import { all_rows, displayed_rows } from './rows';
import { smart_context, smart_model } from './smart';
import { PREFETCH_DELAY_MS, around_selection, click_row, first_rows_to_prefetch, is_multi, messages_to_mark, row_index } from './selection';
import { Store } from './store';
import { quiet, type StartupLoads } from './startup';
import { confirm_dialog } from '../../bridge/plugins';
import type { FlagColor, Folder } from '../../bridge/types';
import type { ComposeRequest } from '../../features/compose/types';
import type { LocalChanges, SectionWord } from '../../features/actions/logic';
import {
  all_pinned, archive_folder, archive_section_question, can_archive, delete_plan, delete_section_question, flag_changes, link_action,
  next_after_removal, read_changes, toggle_pins, toggled_flag, toggled_read, trash_folder,
} from '../../features/actions/logic';
import { PINS_KEY, save_vips } from '../../lib/settings';
import { action_targets, selected_ids } from './selection';
import { current_account, current_folder, shown_list, smart_inbox_active } from './model';
import { new_mail_notices } from './notices';
import type { DesktopNotice } from '../../lib/notify';
import { mark } from '../../lib/timing';
import { error_text } from '../../lib/error_text';

export type MainHost = Pick<
  HostBridgeApi,
  | 'listAccounts'
  | 'getSignatures'
  | 'cachedFolders'
  | 'listFolders'
  | 'cachedMessages'
  | 'listMessages'
  | 'searchMessages'
  | 'getMessage'
  | 'prefetchMessages'
  | 'setRead'
  | 'calendarInvite'
  // message actions
  | 'moveMessages'
  | 'deleteMessages'
  | 'setFlag'
  | 'createFolder'
  | 'emptyFolder'
  | 'openUrl'
  | 'openAttachment'
>;

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
  every(fn: () => void, ms: number): unknown;
  clearEvery(handle: unknown): void;
}

export const realTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  every: (fn, ms) => setInterval(fn, ms),
  clearEvery: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

export const REFRESH_MS = 60_000;
// A removed message stays hidden this long after its command succeeded, so
// a refresh that still lists it (the server's change not yet seen) does not
// bring it back.
export const HIDE_MS = 30_000;
// The Smart Inbox deep load: steps of 200 up to 1000 messages.
export const DEEP_LOAD_STEP = 200;
export const DEEP_LOAD_CAP = 1000;
export const TOAST_MS = 5_000;

export function sent_recipients(sent: MessageSummary[]): string[] {
  return sent.flatMap((m) => m.to.map((a) => a.email.toLowerCase())).filter(Boolean);
}

// A Microsoft deep-load step appends what the list does not hold yet.
export function append_deep(list: ListPage, page: import('../../bridge/types').MessagePage): ListPage {
  const held = new Set(list.messages.map((m) => m.id));
  const fresh = page.messages.filter((m) => !held.has(m.id));
  return {
    key: list.key,
    messages: fresh.length ? [...list.messages, ...fresh] : list.messages,
    total: page.total,
    hasMore: fresh.length ? page.hasMore : false,
  };
}

// A first page asked for before its list is shown, under its list key.
interface EarlyPage {
  key: string;
  cached: Promise<MessagePage | null> | null;
  live: Promise<MessagePage> | null;
}

export class MainEffects {
  readonly cache = new DetailCache();
  signatures: SignatureSettings | null = null;
  private refreshTimer: unknown = null;
  private markTimer: unknown = null;
  private prefetchTimer: unknown = null;
  private toastTimer: unknown = null;
  private sentSeq = 0;
  private cachedFoldersFor: string | null = null;
  private liveFoldersArrived = new Set<string>();
  private unsubscribe: () => void;
  private lastRows: ConversationRow[] | null = null;
  // The question before a permanent deletion (the product's dialog).
  confirm: (message: string, okLabel: string) => Promise<boolean> = confirm_dialog;
  // Opens a compose window; the main window plugs in its compose protocol.
  composer: ((request: ComposeRequest) => void) | null = null;
  setComposer(composer: ((request: ComposeRequest) => void) | null): void {
    this.composer = composer;
  }
  private hideTimers = new Set<unknown>();
  private deepInFlight: string | null = null;
  private deepFinished = new Set<string>();
  // The first answers, asked for before the window mounted (startup.ts).
  startup: StartupLoads | null = null;
  // The first page of an account without cached folders, asked for together
  // with its folder list (askFirstPageEarly); each answer is taken once.
  private early: EarlyPage | null = null;

  constructor(
    readonly store: Store<MainState, Action>,
    private readonly host: MainHost,
    private readonly timers: Timers = realTimers,
    private readonly badge: (n: number | null) => Promise<void> = async () => {},
    private readonly notify: (items: DesktopNotice[], sound: string) => Promise<unknown> = async () => false,
  ) {
    this.unsubscribe = store.subscribe((next, prev) => this.changed(next, prev));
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
    for (const t of [this.markTimer, this.prefetchTimer, this.toastTimer]) if (t !== null) this.timers.clear(t);
    for (const t of this.hideTimers) this.timers.clear(t);
    if (this.refreshTimer !== null) this.timers.clearEvery(this.refreshTimer);
  }

  // ---- start-up and accounts ----------------------------------------------

  // Once per window: the page's entry script may start it before the
  // window mounts, and the mounted window starts it again.
  private started: Promise<void> | null = null;

  start(): Promise<void> {
    this.started ??= this.startOnce();
    return this.started;
  }

  private async startOnce(): Promise<void> {
    mark('qv-start');
    this.host.getSignatures().then(
      (s) => (this.signatures = s),
      () => {},
    );
    try {
      const accounts = await (this.startup?.takeAccounts() ?? this.host.listAccounts());
      mark('qv-accounts');
      this.store.dispatch({ type: 'accounts', accounts });
      const id = choose_account(accounts, this.state.accountId, read_stored_json<string | null>('quorvane.lastAccount', null));
      if (id) this.selectAccount(id);
      else this.updateBadge();
    } catch (e) {
      this.store.dispatch({ type: 'accountsFailed' });
      this.toastError(e);
    }
  }

  selectAccount(id: string | null): void {
    this.store.dispatch({
      type: 'selectAccount',
      id,
      vips: id ? [...load_vips(id)] : [],
      correspondents: id ? [...load_correspondents(id)] : [],
    });
  }

  private accountShown(id: string): void {
    write_stored_json('quorvane.lastAccount', id);
    if (!this.state.folders[id]) {
      this.cachedFoldersFor = id;
      (this.startup?.takeFolders(id) ?? this.host.cachedFolders(id)).then(
        (folders) => {
          if (this.state.accountId !== id || this.liveFoldersArrived.has(id) || this.cachedFoldersFor !== id) return;
          if (folders) this.applyFolders(id, folders);
          else this.askFirstPageEarly(id);
        },
        () => {},
      );
    }
    this.refreshFolders(id).catch((e) => this.toastError(e));
  }

  // Without cached folders the list waits for the live folder list (the
  // network); the page of the folder it will almost surely show is asked
  // for now, so that its rows come with the folders, not one round of
  // answers after them. The host runs the two in the order asked. A guess
  // that the folder list proves wrong is never used.
  private askFirstPageEarly(accountId: string): void {
    if (this.state.views[accountId]) return;
    const account = this.state.accounts.find((a) => a.id === accountId);
    const remembered = read_stored_json<Record<string, StoredView>>('quorvane.lastViews', {})[accountId];
    const folderId = early_folder_id(account?.kind, remembered);
    if (!folderId) return;
    this.early = {
      key: list_key(accountId, folderId, ''),
      cached: quiet(this.host.cachedMessages(accountId, folderId)),
      live: quiet(this.host.listMessages(accountId, folderId, 0, FIRST_PAGE_SIZE)),
    };
  }

  private takeEarly<K extends 'cached' | 'live'>(key: string, which: K): EarlyPage[K] {
    const e = this.early;
    if (!e || e.key !== key) return null;
    const p = e[which];
    e[which] = null;
    return p;
  }

  private applyFolders(accountId: string, folders: import('../../bridge/types').Folder[]): void {
    const remembered = read_stored_json<Record<string, StoredView>>('quorvane.lastViews', {})[accountId];
    this.store.dispatch({ type: 'folders', accountId, folders, remembered });
    mark('qv-folders');
    const s = this.state;
    const view = s.views[accountId];
    if (s.settings.smartInbox && view?.type === 'vip') {
      const inbox = folder_by_role(folders, 'inbox');
      if (inbox) this.setView(accountId, { type: 'folder', id: inbox.id });
    }
  }

  async refreshFolders(accountId: string) {
    const folders = await this.host.listFolders(accountId);
    this.liveFoldersArrived.add(accountId);
    this.applyFolders(accountId, folders);
    return folders;
  }

  setView(accountId: string, view: StoredView): void {
    this.store.dispatch({ type: 'setView', accountId, view });
    const stored = read_stored_json<Record<string, StoredView>>('quorvane.lastViews', {});
    write_stored_json('quorvane.lastViews', { ...stored, ...this.state.views, [accountId]: view });
  }

  setQuery(query: string): void {
    this.store.dispatch({ type: 'setQuery', query });
  }

  // ---- lists --------------------------------------------------------------

  private showList(): void {
    const s = this.state;
    const key = current_key(s);
    this.cancelMarkRead();
    this.store.dispatch({ type: 'select', sel: { selectedId: null, selected: [], beingOpened: null, opened: null, readerLoading: false } });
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
    (this.startup?.takePage(accountId, folderId) ?? this.takeEarly(key, 'cached') ?? this.host.cachedMessages(accountId, folderId)).then(
      (page) => {
        if (current_key(this.state) !== key) return;
        if (!page) {
          void this.loadListPage(0, false);
          return;
        }
        this.store.dispatch({ type: 'pageShown', key, page: { key, messages: page.messages, total: page.total, hasMore: page.hasMore } });
        mark('qv-page');
        void this.loadListPage(0, true);
      },
      () => {
        if (current_key(this.state) === key) void this.loadListPage(0, false);
      },
    );
  }

  async loadListPage(offset: number, quiet = false): Promise<void> {
    const s = this.state;
    const accountId = s.accountId;
    const folderId = current_folder_id(s);
    if (!accountId || !folderId) return;
    const key = current_key(s);
    const query = s.query;
    this.store.dispatch({ type: 'loadStarted', quiet });
    const gen = this.state.loadGen;
    try {
      const early = query || offset !== 0 ? null : this.takeEarly(key, 'live');
      const page = query
        ? await this.host.searchMessages(accountId, folderId, query)
        : await (early ?? this.host.listMessages(accountId, folderId, offset, offset === 0 ? FIRST_PAGE_SIZE : LATER_PAGE_SIZE));
      this.store.dispatch({ type: 'loadDone', gen, key, offset, page });
      if (offset === 0) mark('qv-page');
    } catch (e) {
      if (gen === this.state.loadGen && !quiet) this.toastError(e);
      this.store.dispatch({ type: 'loadFailed', gen });
    }
  }

  loadMore(): void {
    const s = this.state;
    if (s.query) return;
    const list = s.list.key === current_key(s) ? s.list : s.pageMemory[current_key(s)];
    void this.loadListPage(list ? list.messages.length : 0, false);
  }

  // The menu's "refresh" and the brand bar's Refresh: the user asked, so a
  // failure is shown and the list loads loudly.
  refreshNow(): void {
    const s = this.state;
    if (!s.accountId) return;
    this.refreshFolders(s.accountId).catch((e) => this.toastError(e));
    void this.loadListPage(0, false);
  }

  private restartRefresh(): void {
    if (this.refreshTimer !== null) this.timers.clearEvery(this.refreshTimer);
    this.refreshTimer = null;
    if (!this.state.accountId) return;
    this.refreshTimer = this.timers.every(() => {
      const s = this.state;
      if (!s.accountId) return;
      this.refreshFolders(s.accountId).catch(() => {});
      if (!s.query) void this.loadListPage(0, true);
    }, REFRESH_MS);
  }

  // The Sent list feeds conversations; late answers (after the need, the
  // account or the Sent folder changed) are dropped by a sequence mark.
  private loadSent(): void {
    const seq = ++this.sentSeq;
    const s = this.state;
    if (!sent_needed(s) || !s.accountId) return;
    const sent = folder_by_role(account_folders(s), 'sent')!;
    const accountId = s.accountId;
    const key = list_key(accountId, sent.id, '');
    let liveArrived = false;
    const memory = s.pageMemory[key];
    if (memory) this.store.dispatch({ type: 'sentList', key, messages: memory.messages, live: false });
    else
      this.host.cachedMessages(accountId, sent.id).then(
        (page) => {
          if (page && seq === this.sentSeq && !liveArrived) this.store.dispatch({ type: 'sentList', key, messages: page.messages, live: false });
        },
        () => {},
      );
    this.host.listMessages(accountId, sent.id, 0, FIRST_PAGE_SIZE).then(
      (page) => {
        if (seq !== this.sentSeq) return;
        liveArrived = true;
        this.store.dispatch({ type: 'sentList', key, messages: page.messages, live: true, page });
        this.noteCorrespondents(accountId, page.messages);
      },
      () => {},
    );
  }

  // The To addresses of the Sent list join the people written to.
  private noteCorrespondents(accountId: string, sent: MessageSummary[]): void {
    if (this.state.accountId !== accountId) return;
    const known = new Set(this.state.correspondents);
    const next = add_correspondents(accountId, known, sent_recipients(sent));
    if (next) this.store.dispatch({ type: 'correspondents', correspondents: [...next] });
  }

  // After a send (the compose protocol calls it 1.5 s later): the Sent list
  // loads again when it is the selected account's.
  reloadSent(accountId: string): void {
    if (this.state.accountId === accountId) this.loadSent();
  }

  private sentSignature(s: MainState): string {
    if (!sent_needed(s) || !s.accountId) return '';
    return `${s.accountId}|${folder_by_role(account_folders(s), 'sent')?.id}`;
  }

  onAccountAdded(account: AccountConfig): void {
    this.store.dispatch({ type: 'accountAdded', account });
    this.selectAccount(account.id);
  }

  onAccountUpdated(account: AccountConfig): void {
    this.store.dispatch({ type: 'accountUpdated', account });
  }

  onAccountRemoved(accountId: string): void {
    const wasSelected = this.state.accountId === accountId;
    this.store.dispatch({ type: 'accountRemoved', accountId });
    if (wasSelected) this.selectAccount(this.state.accounts[0]?.id ?? null);
  }

  onSettings(settings: InterfaceSettings): void {
    this.store.dispatch({ type: 'settings', settings });
  }

  // The settings window changed a VIP set: read the selected account's again.
  onVipsChanged(accountId: string): void {
    if (accountId === this.state.accountId) this.store.dispatch({ type: 'vips', vips: [...load_vips(accountId)] });
  }

  onMailChanged(event: MailChanged, focused = false): void {
    this.store.dispatch({ type: 'mailChanged', event });
    const s = this.state;
    const notices = new_mail_notices(event, {
      settings: s.settings.notifications,
      focused,
      selectedAccountId: s.accountId,
      currentFolderId: current_folder_id(s),
      query: s.query,
      accounts: s.accounts,
      vips: event.accountId === s.accountId ? new Set(s.vips) : load_vips(event.accountId),
      sectionOf: s.settings.smartInbox ? this.smartSectionOf(event.accountId) : null,
    });
    if (notices.length) this.notify(notices, s.settings.notifications.sound).catch(() => {});
  }

  // ---- reading --------------------------------------------------------------

  rows(): ConversationRow[] {
    return displayed_rows(this.state);
  }

  clickRow(message: MessageSummary, range: boolean, toggle: boolean): void {
    const d = click_row(this.state.sel, this.rows(), message, range, toggle);
    if (d.kind === 'open') this.openMessage(d.message);
    else if (d.kind === 'clear') {
      this.clearSelection();
      this.store.dispatch({ type: 'select', sel: { anchor: null } });
    } else {
      this.selectMessages(d.ids, d.primary);
      this.store.dispatch({ type: 'select', sel: { anchor: d.anchor } });
    }
  }

  selectMessages(ids: string[], primary: string): void {
    if (ids.length === 1) {
      const row = this.rows().find((r) => r.message.id === ids[0]);
      if (row) this.openMessage(row.message);
      return;
    }
    this.store.dispatch({
      type: 'select',
      sel: { openConvKey: null, selected: ids, selectedId: primary, beingOpened: primary, opened: null, readerLoading: false },
    });
  }

  selectAll(): void {
    const rows = this.rows();
    if (!rows.length) return;
    this.selectMessages(
      rows.map((r) => r.message.id),
      this.state.sel.selectedId ?? rows[0].message.id,
    );
    this.store.dispatch({ type: 'select', sel: { anchor: rows[0].message.id } });
  }

  clearSelection(): void {
    this.cancelMarkRead();
    this.store.dispatch({
      type: 'select',
      sel: { openConvKey: null, selectedId: null, selected: [], beingOpened: null, opened: null, readerLoading: false },
    });
  }

  openMessage(message: MessageSummary, inConversation = false): void {
    const s = this.state;
    const accountId = s.accountId;
    const currentFolder = current_folder_id(s);
    if (!accountId || !currentFolder) return;
    this.cancelMarkRead();
    const folderId = message.folderId || currentFolder;
    const id = message.id;
    this.store.dispatch({
      type: 'select',
      sel: {
        openConvKey: inConversation ? `${folderId}|${id}` : null,
        selectedId: id,
        anchor: id,
        beingOpened: id,
        selected: [id],
      },
    });
    const key = detail_key(accountId, folderId, id);
    const cached = this.cache.get(key);
    if (cached) {
      const detail: MessageDetail = { ...cached, unread: message.unread, flagged: message.flagged, flagColor: message.flagColor };
      this.store.dispatch({ type: 'detailShown', id, detail });
      this.scheduleMarkRead(message, inConversation);
    } else {
      this.store.dispatch({ type: 'select', sel: { readerLoading: true } });
      this.host.getMessage(accountId, folderId, id).then(
        (detail) => {
          this.cache.putOpened(key, detail);
          if (this.state.sel.beingOpened !== id) return;
          this.store.dispatch({ type: 'detailShown', id, detail });
          this.scheduleMarkRead(message, inConversation);
        },
        (e) => {
          if (this.state.sel.beingOpened === id) this.toastError(e);
          this.store.dispatch({ type: 'detailFailed', id });
        },
      );
    }
  }

  private scheduleMarkRead(message: MessageSummary, inConversation: boolean): void {
    const s = this.state;
    const currentFolder = current_folder_id(s);
    if (!currentFolder || !s.accountId) return;
    const row = row_index(this.rows()).get(message.id);
    const marks = messages_to_mark(message, row, inConversation, s.settings.threading ? s.settings.readingPane : 'message', currentFolder);
    if (!marks.length) return;
    const delay = s.settings.markReadDelay;
    if (delay < 0) return;
    const accountId = s.accountId;
    const fire = () => {
      this.markTimer = null;
      if (this.state.sel.beingOpened !== message.id || this.state.accountId !== accountId) return;
      const ids = marks.map((m) => m.id);
      this.applyLocally(ids, { unread: false }, currentFolder);
      this.store.dispatch({ type: 'adjustUnread', accountId, folderId: currentFolder, delta: -ids.length });
      this.host.setRead(accountId, currentFolder, ids, true).catch((e) => this.toastError(e));
    };
    if (delay === 0) fire();
    else this.markTimer = this.timers.set(fire, delay * 1000);
  }

  private cancelMarkRead(): void {
    if (this.markTimer !== null) this.timers.clear(this.markTimer);
    this.markTimer = null;
  }

  // The cached detail, else get_message (stored without evicting).
  async loadDetail(message: MessageSummary): Promise<MessageDetail> {
    const s = this.state;
    const folderId = message.folderId || current_folder_id(s) || '';
    const key = detail_key(s.accountId ?? '', folderId, message.id);
    const hit = this.cache.get(key);
    if (hit) return hit;
    const detail = await this.host.getMessage(s.accountId ?? '', folderId, message.id);
    this.cache.putLoaded(key, detail);
    return detail;
  }

  prefetchDetails(messages: MessageSummary[]): void {
    const s = this.state;
    const accountId = s.accountId;
    const currentFolder = current_folder_id(s);
    if (!accountId || !currentFolder) return;
    const byFolder = new Map<string, string[]>();
    for (const m of messages) {
      const folderId = m.folderId || currentFolder;
      const key = detail_key(accountId, folderId, m.id);
      if (this.cache.has(key) || this.cache.inFlight.has(key)) continue;
      this.cache.inFlight.add(key);
      const ids = byFolder.get(folderId);
      if (ids) ids.push(m.id);
      else byFolder.set(folderId, [m.id]);
    }
    for (const [folderId, ids] of byFolder) {
      const done = () => {
        for (const id of ids) this.cache.inFlight.delete(detail_key(accountId, folderId, id));
      };
      this.host.prefetchMessages(accountId, folderId, ids).then(
        (details) => {
          for (const d of details ?? []) this.cache.putPrefetched(detail_key(accountId, d.folderId || folderId, d.id), d);
          this.cache.evictTo(this.cache.limit);
          done();
        },
        done,
      );
    }
  }

  // Invitation summaries, asked once per attachment; a failure answers null
  // and is forgotten, so the next showing asks again.
  private invites = new Map<string, Promise<CalendarInvite | null>>();

  loadInvite(attachmentId: string, message: MessageSummary): Promise<CalendarInvite | null> {
    const s = this.state;
    const folderId = message.folderId || current_folder_id(s) || '';
    const key = [s.accountId ?? '', folderId, message.id, attachmentId].join('|');
    let p = this.invites.get(key);
    if (!p) {
      p = this.host.calendarInvite(s.accountId ?? '', folderId, message.id, attachmentId).catch(() => {
        this.invites.delete(key);
        return null;
      });
      this.invites.set(key, p);
    }
    return p;
  }

  // ---- notices --------------------------------------------------------------

  showToast(text: string): void {
    this.store.dispatch({ type: 'toast', text });
    const seq = this.state.toast?.seq;
    if (this.toastTimer !== null) this.timers.clear(this.toastTimer);
    this.toastTimer = this.timers.set(() => {
      this.toastTimer = null;
      if (this.state.toast?.seq === seq) this.store.dispatch({ type: 'toast', text: null });
    }, TOAST_MS);
  }

  toastError(e: unknown): void {
    this.showToast(error_text(e));
  }

  private updateBadge(): void {
    const n = badge_count(this.state);
    this.badge(n > 0 ? n : null).catch(() => {});
  }

  // ---- message actions ------------------------------------------------------
  // Every change shows before the server answers. Removals hide their
  // messages until 30 s after the command succeeded and come back through a
  // quiet reload when it fails; read, flag and pin changes stay as made (the
  // next refresh shows the server's state). The menu, keys, context menu,
  // reader and list call these.

  // The messages an action works on.
  targets(): MessageSummary[] {
    return action_targets(this.state.sel, this.rows());
  }

  canArchive(): boolean {
    const s = this.state;
    return can_archive(this.targets().length, account_folders(s), current_account(s)?.kind ?? null, current_folder_id(s));
  }

  // Changes the local copies of messages of the selected account and
  // current folder: the list, the remembered page, the opened message, the
  // pins and the detail cache, each matched by account, folder and id.
  applyLocally(ids: string[], changes: LocalChanges, folderId = current_folder_id(this.state)): void {
    const accountId = this.state.accountId;
    if (!accountId || !folderId || !ids.length) return;
    this.store.dispatch({ type: 'applyLocally', accountId, folderId, ids, changes });
    this.cache.patch(accountId, folderId, ids, changes);
    this.storePins();
  }

  adjustFolderUnread(delta: number): void {
    const s = this.state;
    const folderId = current_folder_id(s);
    if (s.accountId && folderId) this.store.dispatch({ type: 'adjustUnread', accountId: s.accountId, folderId, delta });
  }

  private storePins(): void {
    write_stored_json(PINS_KEY, this.state.pins);
  }

  // Takes messages out of the list and opens the next one.
  removeFromView(ids: string[]): void {
    const s = this.state;
    const folderId = current_folder_id(s);
    if (!s.accountId || !folderId || !ids.length) return;
    const next = next_after_removal(this.rows(), ids);
    this.store.dispatch({ type: 'removeFromView', accountId: s.accountId, folderId, ids });
    this.storePins();
    this.clearSelection();
    if (next) this.openMessage(next);
  }

  async runOptimistic(accountId: string, folderId: string, ids: string[], command: () => Promise<unknown>): Promise<boolean> {
    const key = list_key(accountId, folderId, '');
    this.store.dispatch({ type: 'hide', key, ids });
    this.removeFromView(ids);
    try {
      await command();
    } catch (e) {
      this.store.dispatch({ type: 'unhide', key, ids });
      this.toastError(e);
      void this.loadListPage(0, true);
      return false;
    }
    this.refreshFolders(accountId).catch(() => {});
    const timer = this.timers.set(() => {
      this.hideTimers.delete(timer);
      this.store.dispatch({ type: 'unhide', key, ids });
    }, HIDE_MS);
    this.hideTimers.add(timer);
    return true;
  }

  async deleteSelected(): Promise<void> {
    const s = this.state;
    const accountId = s.accountId;
    const folderId = current_folder_id(s);
    const ids = this.targets().map((m) => m.id);
    if (!accountId || !folderId || !ids.length) return;
    const plan = delete_plan(account_folders(s), folderId, ids.length);
    if (plan.question && !(await this.confirm(plan.question, 'Delete'))) return;
    await this.runOptimistic(accountId, folderId, ids, () => this.host.deleteMessages(accountId, folderId, ids, plan.trashFolderId));
  }

  async archiveSelected(): Promise<void> {
    if (this.canArchive()) await this.archiveMessages(this.targets().map((m) => m.id));
  }

  async archiveMessages(ids: string[]): Promise<void> {
    const s = this.state;
    const accountId = s.accountId;
    if (!accountId || !ids.length) return;
    let archive: Folder | null = archive_folder(account_folders(s), current_account(s)?.kind ?? null);
    if (archive && archive.id === current_folder_id(s)) return;
    if (!archive) {
      try {
        archive = await this.host.createFolder(accountId, 'Archive', null);
      } catch (e) {
        this.toastError(e);
        return;
      }
      await this.refreshFolders(accountId).catch(() => {});
    }
    await this.moveMessagesTo(ids, archive.id);
  }

  async moveSelected(folderId: string): Promise<void> {
    await this.moveMessagesTo(
      this.targets().map((m) => m.id),
      folderId,
    );
  }

  async moveMessagesTo(ids: string[], destFolderId: string): Promise<void> {
    const s = this.state;
    const accountId = s.accountId;
    const folderId = current_folder_id(s);
    if (!accountId || !folderId || !ids.length) return;
    await this.runOptimistic(accountId, folderId, ids, () => this.host.moveMessages(accountId, folderId, ids, destFolderId));
  }

  // The New Folder dialog, for the selected account: the Move menus pass
  // the target ids, the sidebar's button none.
  openNewFolder(moveIds: string[] = []): void {
    const s = this.state;
    if (!s.accountId) return;
    this.store.dispatch({ type: 'newFolder', dialog: { accountId: s.accountId, folderId: current_folder_id(s), moveIds } });
  }

  openNewFolderForTargets(): void {
    this.openNewFolder(this.targets().map((m) => m.id));
  }

  closeNewFolder(): void {
    this.store.dispatch({ type: 'newFolder', dialog: null });
  }

  // The dialog's create step: the folder, the folder list (a failure only
  // shows its text), then the move of the messages it was opened for, while
  // their folder is still the one shown. A failed creation rejects, so the
  // dialog shows it and stays open.
  async createFolderAndMove(accountId: string, name: string, parentId: string | null, moveIds: string[], fromFolderId: string | null = null): Promise<void> {
    const folder = await this.host.createFolder(accountId, name, parentId);
    await this.refreshFolders(accountId).catch((e) => this.toastError(e));
    const s = this.state;
    const sameFolder = fromFolderId === null || current_folder_id(s) === fromFolderId;
    if (moveIds.length && s.accountId === accountId && sameFolder) void this.moveMessagesTo(moveIds, folder.id);
  }

  async setFlag(color: FlagColor | null): Promise<void> {
    const s = this.state;
    const accountId = s.accountId;
    const folderId = current_folder_id(s);
    const ids = this.targets().map((m) => m.id);
    if (!accountId || !folderId || !ids.length) return;
    this.applyLocally(ids, flag_changes(color), folderId);
    await this.host.setFlag(accountId, folderId, ids, color).catch((e) => this.toastError(e));
  }

  // Without a colour: red when any target is unflagged, else clear; with
  // one (null clears), that colour.
  async toggleFlag(color?: FlagColor | null): Promise<void> {
    await this.setFlag(color === undefined ? toggled_flag(this.targets()) : color);
  }

  async markRead(read: boolean, targets = this.targets()): Promise<void> {
    const s = this.state;
    const accountId = s.accountId;
    const folderId = current_folder_id(s);
    const ids = read_changes(targets, read);
    if (!accountId || !folderId || !ids.length) return;
    this.applyLocally(ids, { unread: !read }, folderId);
    this.adjustFolderUnread(read ? -ids.length : ids.length);
    await this.host.setRead(accountId, folderId, ids, read).catch((e) => this.toastError(e));
  }

  async toggleRead(): Promise<void> {
    const targets = this.targets();
    await this.markRead(toggled_read(targets), targets);
  }

  isPinned(): boolean {
    const s = this.state;
    return all_pinned(s.accountId ? s.pins[s.accountId] ?? [] : [], this.targets());
  }

  togglePin(): void {
    const s = this.state;
    const targets = this.targets();
    if (!s.accountId || !targets.length) return;
    const pins = toggle_pins(s.pins[s.accountId] ?? [], targets, (m) => ({ folderId: m.folderId, id: m.id, summary: m }));
    this.store.dispatch({ type: 'pins', accountId: s.accountId, pins });
    this.storePins();
  }

  toggleVip(address: string): void {
    const s = this.state;
    if (!s.accountId || !address) return;
    const a = address.toLowerCase();
    const vips = s.vips.includes(a) ? s.vips.filter((v) => v !== a) : [...s.vips, a];
    save_vips(s.accountId, vips);
    this.store.dispatch({ type: 'vips', vips });
  }

  // Trash or Junk: the listed messages go at once, then the whole folder on
  // the server; the list reloads afterwards.
  async emptyCurrentFolder(question: string, okLabel = 'Delete'): Promise<void> {
    const s = this.state;
    const accountId = s.accountId;
    const folder = current_folder(s);
    if (!accountId || !folder || (folder.role !== 'trash' && folder.role !== 'junk')) return;
    if (!(await this.confirm(question, okLabel))) return;
    this.clearSelection();
    const ids = (shown_list(this.state)?.messages ?? []).map((m) => m.id);
    await this.runOptimistic(accountId, folder.id, ids, () => this.host.emptyFolder(accountId, folder.id));
    void this.loadListPage(0, true);
  }

  // Smart Inbox section links: the ids are the section's messages of the
  // current folder.
  async markSectionRead(_section: string, ids: string[]): Promise<void> {
    const wanted = new Set(ids);
    const folderId = current_folder_id(this.state);
    await this.markRead(
      true,
      (shown_list(this.state)?.messages ?? []).filter((m) => wanted.has(m.id) && m.folderId === folderId),
    );
  }

  async archiveSection(word: SectionWord | string, ids: string[]): Promise<void> {
    if (!ids.length) return;
    if (!(await this.confirm(archive_section_question(ids.length, word as SectionWord, !!shown_list(this.state)?.hasMore), 'Archive'))) return;
    if (ids.some((id) => selected_ids(this.state.sel).includes(id))) this.clearSelection();
    await this.archiveMessages(ids);
  }

  async deleteSection(word: SectionWord | string, ids: string[]): Promise<void> {
    const s = this.state;
    const accountId = s.accountId;
    const folderId = current_folder_id(s);
    if (!accountId || !folderId || !ids.length) return;
    const trash = trash_folder(account_folders(s));
    const permanent = !trash || trash.id === folderId;
    if (!(await this.confirm(delete_section_question(ids.length, word as SectionWord, permanent, !!shown_list(s)?.hasMore), 'Delete'))) return;
    if (ids.some((id) => selected_ids(this.state.sel).includes(id))) this.clearSelection();
    const trashId = permanent ? (trash ? trash.id : null) : trash!.id;
    await this.runOptimistic(accountId, folderId, ids, () => this.host.deleteMessages(accountId, folderId, ids, trashId));
  }

  // The raw source dialog, for exactly one selected message: the one
  // opened inside a conversation, else the opened message, else the first
  // target.
  showRawSource(): void {
    const s = this.state;
    if (!s.accountId || selected_ids(s.sel).length !== 1) return;
    const targets = this.targets();
    const message = s.sel.openConvKey ? targets[0] : s.sel.opened ?? targets[0];
    if (message) this.store.dispatch({ type: 'rawSource', raw: { accountId: s.accountId, message } });
  }

  closeRawSource(): void {
    this.store.dispatch({ type: 'rawSource', raw: null });
  }

  // An attachment chip of a list row: the attachment of the message's
  // detail whose name is the chip's, else the one at the chip's place.
  async openRowAttachment(message: MessageSummary, index: number): Promise<void> {
    const s = this.state;
    const accountId = s.accountId;
    if (!accountId) return;
    const folderId = message.folderId || current_folder_id(s) || '';
    try {
      const detail = await this.loadDetail(message);
      const name = message.attachmentNames[index];
      const att = (name !== undefined ? detail.attachments.find((a) => a.name === name) : undefined) ?? detail.attachments[index];
      if (!att) throw new Error(`Couldn't find ${name ?? 'the attachment'} in the message`);
      await this.host.openAttachment(accountId, folderId, message.id, att.id);
    } catch (e) {
      this.toastError(e);
    }
  }

  // A draft opened from the Drafts folder (a double click) goes back into a
  // compose window.
  async openDraft(message: MessageSummary): Promise<void> {
    if (current_folder(this.state)?.role !== 'drafts') return;
    try {
      const draft = await this.loadDetail(message);
      this.composer?.({ mode: 'new', draft });
    } catch (e) {
      this.toastError(e);
    }
  }

  // A link of the reader (or the host's compose-mailto): mailto starts a
  // message, http(s) goes to the system's browser, anything else nowhere.
  openLink(url: string): void {
    const action = link_action(url);
    if (!action) return;
    if (action.kind === 'compose') this.composer?.({ mode: 'new', to: action.to });
    else this.host.openUrl(action.url).catch((e) => this.toastError(e));
  }

  // ---- Smart Inbox deep load ------------------------------------------------
  // While Smart Inbox applies, the Inbox list grows by about 200 messages
  // at a time up to 1000, so that its sections cover more than the first
  // page. A failed step is not tried again for that list in this window's
  // life.
  private considerDeepLoad(): void {
    const s = this.state;
    if (!smart_inbox_active(s)) return;
    const key = current_key(s);
    const list = s.list.key === key ? s.list : null;
    if (!list || !s.accountId) return;
    const held = list.messages.length;
    const cap = Math.min(list.total, DEEP_LOAD_CAP);
    if (held >= cap || this.deepInFlight === key || this.deepFinished.has(key)) return;
    const wanted = Math.min(cap, held + DEEP_LOAD_STEP);
    this.deepInFlight = key;
    const accountId = s.accountId;
    const folderId = current_folder_id(s)!;
    const graph = current_account(s)?.kind === 'microsoft';
    const ask = graph ? this.host.listMessages(accountId, folderId, held, wanted - held) : this.host.listMessages(accountId, folderId, 0, wanted);
    ask.then(
      (page) => {
        if (this.deepInFlight === key) this.deepInFlight = null;
        const cur = this.state.list;
        if (cur.key !== key) return;
        if (graph) {
          if (page.messages.length === 0) this.deepFinished.add(key);
          this.store.dispatch({ type: 'deepLoaded', key, page: append_deep(cur, page) });
        } else {
          if (page.messages.length <= held) this.deepFinished.add(key);
          this.store.dispatch({ type: 'deepLoaded', key, page: merge_first_page(key, cur, page) });
        }
        this.considerDeepLoad();
      },
      () => {
        if (this.deepInFlight === key) this.deepInFlight = null;
        this.deepFinished.add(key);
      },
    );
  }

  // ---- reactions to state changes -------------------------------------------

  private changed(next: MainState, prev: MainState): void {
    if (next.accountId !== prev.accountId) {
      this.cancelMarkRead();
      if (next.accountId) this.accountShown(next.accountId);
      else this.updateBadge();
    }
    const key = current_key(next);
    const prevKey = current_key(prev);
    if (key !== prevKey) this.showList();
    const folderId = current_folder_id(next);
    if (next.accountId !== prev.accountId || folderId !== current_folder_id(prev) || next.query !== prev.query) {
      if (folderId !== current_folder_id(prev) || next.accountId !== prev.accountId) this.cancelMarkRead();
      this.restartRefresh();
    }
    if (this.sentSignature(next) !== this.sentSignature(prev)) this.loadSent();
    if (next.folders !== prev.folders || next.unreadByAccount !== prev.unreadByAccount || next.accounts !== prev.accounts) this.updateBadge();
    const rows = displayed_rows(this.state);
    const rowsChanged = rows !== this.lastRows;
    this.lastRows = rows;
    if (rowsChanged || next.accountId !== prev.accountId || folderId !== current_folder_id(prev)) {
      if (this.prefetchTimer !== null) this.timers.clear(this.prefetchTimer);
      this.prefetchTimer = this.timers.set(() => {
        this.prefetchTimer = null;
        this.prefetchDetails(first_rows_to_prefetch(this.rows()));
      }, PREFETCH_DELAY_MS);
    }
    if ((rowsChanged || next.sel.selectedId !== prev.sel.selectedId) && !is_multi(next.sel) && next.sel.selectedId) {
      this.prefetchDetails(around_selection(rows, next.sel.selectedId));
    }
    if (
      smart_inbox_active(next) &&
      (!smart_inbox_active(prev) || next.list.messages.length !== prev.list.messages.length || next.list.total !== prev.list.total)
    )
      this.considerDeepLoad();
    this.smartChanged(next, prev);
  }

  // ---- menu, keys and Smart Inbox --------------------------------------------

  // Where a changed settings record goes besides this window's store: the
  // settings window (the root binds it inside the host).
  private settingsSink: (record: InterfaceSettings) => void = () => {};

  setSettingsSink(sink: (record: InterfaceSettings) => void): void {
    this.settingsSink = sink;
  }

  // Merges the given top-level keys into the record, stores it and tells
  // the settings window.
  updateSettings(changes: Partial<InterfaceSettings>): void {
    const record = change_settings(this.state.settings, changes);
    save_settings(record);
    this.store.dispatch({ type: 'settings', settings: record });
    this.settingsSink(record);
  }

  // "go-inbox", "go-vip", … from the menu: the VIP view (or its Smart Inbox
  // section), else the folder with that role; nothing when it is missing.
  goToMailbox(target: string): void {
    const s = this.state;
    const accountId = s.accountId;
    if (!accountId) return;
    const folders = account_folders(s);
    if (target === 'vip') {
      if (s.settings.smartInbox && folder_by_role(folders, 'inbox')) this.jumpToSection('vip');
      else this.setView(accountId, { type: 'vip' });
      return;
    }
    const folder = folder_by_role(folders, target);
    if (!folder) return;
    this.setQuery('');
    this.setView(accountId, { type: 'folder', id: folder.id });
  }

  jumpToSection(section: string): void {
    const s = this.state;
    const accountId = s.accountId;
    const inbox = folder_by_role(account_folders(s), 'inbox');
    if (!accountId || !inbox) return;
    this.setQuery('');
    const view = current_view(s);
    if (view?.type !== 'folder' || view.id !== inbox.id) this.setView(accountId, { type: 'folder', id: inbox.id });
    if (this.state.settings.smartInboxTab !== section) this.updateSettings({ smartInboxTab: section });
  }

  setSenderSection(address: string, section: SmartInboxSection | null): void {
    const a = address.toLowerCase();
    if (!a) return;
    const senders = { ...this.state.settings.smartInboxSenders };
    if (section) senders[a] = section;
    else delete senders[a];
    this.updateSettings({ smartInboxSenders: senders });
  }

  // The Smart Inbox section a new message of an account would land in, as
  // a one-message row: the current account's VIPs, correspondents and
  // replied threads from memory, another account's from its stores.
  private smartSectionOf(accountId: string): (m: MessageSummary) => ClassifiedSection {
    const s = this.state;
    const current = accountId === s.accountId;
    const context: SmartInboxContext = current
      ? smart_context(s)
      : {
          vips: load_vips(accountId),
          correspondents: load_correspondents(accountId),
          repliedThreads: new Set(),
          senders: s.settings.smartInboxSenders,
          me: s.accounts.find((a) => a.id === accountId)?.email ?? '',
        };
    return (m) => classify_smart_inbox(single_message_row(m), context).bucket;
  }

  private smartChanged(next: MainState, prev: MainState): void {
    const active = smart_inbox_active(next);
    // Turning the Smart Inbox on while the VIP view is shown goes to the Inbox.
    if (next.settings.smartInbox && !prev.settings.smartInbox && current_view(next)?.type === 'vip' && next.accountId) {
      const inbox = folder_by_role(account_folders(next), 'inbox');
      if (inbox) this.setView(next.accountId, { type: 'folder', id: inbox.id });
    }
    if (!active || !next.accountId) return;
    const model = smart_model(next, all_rows(next));
    if (model) {
      const counts = section_counts(model.lists);
      if (!same_counts(next.sectionCounts[next.accountId], counts)) {
        this.store.dispatch({ type: 'sectionCounts', accountId: next.accountId, counts });
      }
    }
  }
}
