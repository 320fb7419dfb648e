// What the main window's controllers share: the store, the host, the
// timers, the detail cache, the toast, and the few values handed in from
// outside (start-up answers, the signature library, the confirm dialog and
// the compose opener).
import type { HostBridgeApi } from '../../bridge/host';
import type { SignatureSettings } from '../../bridge/types';
import { confirm_dialog } from '../../bridge/plugins';
import type { ComposeRequest } from '../../features/compose/types';
import type { DesktopNotice } from '../../lib/notify';
import { error_text } from '../../lib/error_text';
import { DetailCache } from './detailCache';
import type { FailureAbout } from './failure';
import type { Action, MainState } from './model';
import type { Channel, Ticket } from './requests';
import type { StartupLoads } from './startup';
import type { Store } from './store';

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
  | 'saveAttachment'
  // a list whose load the account's refused grant ended
  | 'reauthorizeAccount'
  // the window's frame
  | 'appInfo'
  | 'openSettingsWindow'
>;

export type Composer = (request: ComposeRequest, accountId?: string, draftValidity?: number | null) => void;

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

export const TOAST_MS = 5_000;

// The host's refusal of ids listed under a UIDVALIDITY the folder no longer
// has.
export const STALE_IDS_TEXT = 'This folder changed on the server. It has been reloaded; try again.';

export class MainContext {
  readonly cache = new DetailCache();
  signatures: SignatureSettings | null = null;
  // The first answers, asked for before the window mounted (startup.ts).
  startup: StartupLoads | null = null;
  // The question before a permanent deletion (the product's dialog).
  confirm: (message: string, okLabel: string) => Promise<boolean> = confirm_dialog;
  // Opens a compose window, for the given account (the selected one by
  // default; a reopened draft with the UIDVALIDITY it was listed under);
  // the main window plugs in its compose protocol.
  composer: Composer | null = null;
  // Reloads a folder whose ids the host refused as stale (lists.ts).
  reloadFolder: ((accountId: string, folderId: string) => void) | null = null;
  private toastTimer: unknown = null;

  constructor(
    readonly store: Store<MainState, Action>,
    readonly host: MainHost,
    readonly timers: Timers,
    readonly badge: (n: number | null) => Promise<void>,
    readonly notify: (items: DesktopNotice[], sound: string) => Promise<unknown>,
  ) {}

  get state(): MainState {
    return this.store.get();
  }

  setComposer(composer: Composer | null): void {
    this.composer = composer;
  }

  dispatch(action: Action): void {
    this.store.dispatch(action);
  }

  // A request goes out: its ticket, recorded as the newest of its channel.
  ask(channel: Channel, key: string, loud = false): Ticket {
    this.store.dispatch({ type: 'ask', channel, key, loud });
    return this.state.requests.newest[channel]!;
  }

  // The toast goes 5 s after its text was shown, unless another text has
  // replaced it meanwhile.
  showToast(text: string, about?: FailureAbout): void {
    this.dispatch({ type: 'toast', text, about });
    const seq = this.state.toast?.seq;
    if (this.toastTimer !== null) this.timers.clear(this.toastTimer);
    this.toastTimer = this.timers.set(() => {
      this.toastTimer = null;
      if (this.state.toast?.seq === seq) this.dispatch({ type: 'toast', text: null });
    }, TOAST_MS);
  }

  // `at`: the folder whose ids the failed command named; when the host
  // refused them as stale, that folder is listed again. The toast names
  // its account (and `what` failed) when the window shows another.
  toastError(e: unknown, at: { accountId: string; folderId?: string } | null = null, what?: string): void {
    const text = error_text(e);
    this.showToast(text, at ? { accountId: at.accountId, what } : undefined);
    if (at?.folderId !== undefined && text === STALE_IDS_TEXT) this.reloadFolder?.(at.accountId, at.folderId);
  }

  dispose(): void {
    if (this.toastTimer !== null) this.timers.clear(this.toastTimer);
  }
}

// The controllers, as the views reach them: each view calls the controller
// of its concern, and a controller is handed only those it calls.
export interface Controllers {
  readonly cx: MainContext;
  readonly lists: import('./lists').ListsController;
  readonly sent: import('./sent').SentController;
  readonly reading: import('./reading').ReadingController;
  readonly actions: import('./optimistic').OptimisticActions;
  readonly content: import('./content').ContentController;
  readonly frame: import('./frame').FrameController;
  readonly deep: import('./deep').DeepLoad;
  readonly accounts: import('./accounts').AccountsController;
}
