// The main window's host calls and timers, as controllers of one concern
// each over one store: start-up and lists (lists.ts), the Sent list and
// correspondents (sent.ts), selection, reading and prefetch (reading.ts),
// the optimistic message actions (optimistic.ts), what a message leads to
// outside the list (content.ts), the Smart Inbox deep load (deep.ts),
// accounts, settings and mail events (accounts.ts), and the window's frame
// (frame.ts). Each reads the store's
// latest state when it runs; answers go back as actions carrying their
// request's ticket, and the reducer drops those that came too late. This
// class builds and binds them; the views call the controller of their
// concern, and reach the shared values through the context.
import { HostBridge, in_host, setBadgeCount } from '../../bridge';
import type { PinnedMessage } from '../../features/messageList/rows';
import type { DesktopNotice } from '../../lib/notify';
import { notify_desktop } from '../../lib/notify';
import { PINS_KEY, load_layout, load_settings, read_stored_json } from '../../lib/settings';
import { AccountsController } from './accounts';
import { ContentController } from './content';
import type { Controllers, MainHost, Timers } from './context';
import { MainContext, realTimers } from './context';
import { DeepLoad } from './deep';
import { FrameController } from './frame';
import { ListsController } from './lists';
import type { Action, MainState } from './model';
import { initial_state, reducer } from './model';
import { OptimisticActions } from './optimistic';
import { ReadingController } from './reading';
import { SentController } from './sent';
import type { FirstAnswers } from './startup';
import { store_pins } from './local_copies';
import { StartupLoads } from './startup';
import { Store } from './store';

export type { MainHost, Timers } from './context';

export class MainEffects implements Controllers {
  readonly cx: MainContext;
  readonly lists: ListsController;
  readonly sent: SentController;
  readonly reading: ReadingController;
  readonly actions: OptimisticActions;
  readonly content: ContentController;
  readonly deep: DeepLoad;
  readonly accounts: AccountsController;
  readonly frame: FrameController;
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
    // calls run one way, from accounts, actions and content down to lists
    // and reading.
    this.reading = new ReadingController(this.cx);
    this.lists = new ListsController(this.cx, this.reading);
    this.sent = new SentController(this.cx);
    this.actions = new OptimisticActions(this.cx, this.reading, this.lists);
    this.content = new ContentController(this.cx, this.reading);
    this.deep = new DeepLoad(this.cx);
    this.accounts = new AccountsController(this.cx, this.lists);
    this.frame = new FrameController(this.cx);
    // One listener, in this order: the list shown follows the account and
    // view before anything reacts to the rows it brings.
    this.unsubscribe = store.subscribe((next, prev) => {
      this.lists.changed(next, prev);
      this.reading.changed(next, prev);
      this.sent.changed(next, prev);
      this.accounts.changed(next, prev);
      this.deep.changed(next, prev);
      // Every change of the pins is stored here, whatever made it.
      if (next.pins !== prev.pins) store_pins(this.cx);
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
}

// The window's effects over its stored state. Inside the host the first
// answers are asked for at once, all together (startup.ts); the page's entry
// script creates and starts them before React mounts the window.
export function create_main_effects(given: FirstAnswers | null = null): MainEffects {
  const state = initial_state(
    load_settings(),
    load_layout(),
    read_stored_json<Record<string, PinnedMessage[]>>(PINS_KEY, {}),
    {},
  );
  const fx = MainEffects.create(state, HostBridge, undefined, in_host ? (n) => setBadgeCount(n) : undefined, notify_desktop);
  if (in_host) fx.cx.startup = StartupLoads.begin(HostBridge, given);
  return fx;
}
