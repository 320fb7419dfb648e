// The main window's first answers, asked for as the page's script is
// evaluated, before React mounts: the account list, and for the account
// shown last its cached folder list and the cached first page of the folder
// it will show. Asked one after another from the mounted window they would
// be three round trips in a row; asked here they run together, and the
// cached rows can be painted in the window's first render pass.
//
// Inside the host most of them need no call at all: the host reads them
// from its cache while the web process starts and puts them into the main
// window's document (`take_first_answers`), so that the window can show its
// cached rows in the very first frame it paints.
//
// Each answer is handed over once, to the window's effects, which treat it
// exactly as the answer of a call of their own; whatever the window asks
// for after its first list is shown goes to the host again.
import type { AccountConfig, Folder, MessagePage } from '../../bridge/types';
import { read_stored_json } from '../../lib/settings';
import type { MainState } from './model';
import type { Store } from './store';
import { choose_view, current_key, folder_by_role, shown_list } from './model';
import { list_key } from './pages';
import type { StoredView } from './pages';

// The first answers that the host put into the main window's document: the
// account list, the account it expects the window to show, and, when it had
// them in its cache, that account's folder list (null: the account has none
// cached) and the first page of one of its folders.
export interface FirstAnswers {
  accounts: AccountConfig[];
  accountId: string;
  folders?: Folder[] | null;
  folderId?: string;
  page?: MessagePage;
}

const FIRST_ANSWERS_ID = 'first-answers';

// Takes the answers out of the document (a data block, never run as
// script): once, since the block is removed. Null when the document has
// none or its text is not such a record.
export function take_first_answers(doc: Document): FirstAnswers | null {
  const block = doc.getElementById(FIRST_ANSWERS_ID);
  if (!block) return null;
  block.remove();
  try {
    const v = JSON.parse(block.textContent ?? '') as FirstAnswers | null;
    return v && Array.isArray(v.accounts) && typeof v.accountId === 'string' ? v : null;
  } catch {
    return null;
  }
}

// Whether the window has what its first screen shows: the list of the view
// it chose, or the knowledge that it shows none (no account, no folder list
// with a view in it).
export function first_screen_ready(s: MainState): boolean {
  if (!s.accountsLoaded) return false;
  if (s.accounts.length === 0) return true;
  if (!s.accountId || !s.folders[s.accountId]) return false;
  return !current_key(s) || shown_list(s) !== null;
}

export interface StartupHost {
  listAccounts(): Promise<AccountConfig[]>;
  cachedFolders(accountId: string): Promise<Folder[] | null>;
  cachedMessages(accountId: string, folderId: string): Promise<MessagePage | null>;
}

// A promise whose failure nobody may ever ask for must not be reported as
// unhandled; the one handed over still fails for its taker.
export function quiet<T>(p: Promise<T>): Promise<T> {
  p.catch(() => {});
  return p;
}

export class StartupLoads {
  private accounts: Promise<AccountConfig[]> | null;
  private folders = new Map<string, Promise<Folder[] | null>>();
  private pages = new Map<string, Promise<MessagePage | null>>();
  // Every page asked for, handed over or not: the window takes the page as
  // soon as it applies the folder list, which can be before `settled`
  // looks at what is still to come.
  private asked: Promise<MessagePage | null>[] = [];
  private closed = false;
  // Settles once every answer asked for here has come (or failed): the
  // host reads them from its own disk, never from the network.
  readonly settled: Promise<void>;
  // Whether every answer came with the document, none asked of the host.
  private asked_host = false;

  private constructor(
    private readonly host: StartupHost,
    lastAccount: string | null,
    remembered: StoredView | undefined,
    given: FirstAnswers | null,
  ) {
    // What the document brought is handed over as if it had been asked for.
    if (given?.folders !== undefined) this.folders.set(given.accountId, Promise.resolve(given.folders));
    if (given?.folderId && given.page) this.pages.set(list_key(given.accountId, given.folderId, ''), Promise.resolve(given.page));
    const accounts = given ? Promise.resolve(given.accounts) : this.ask(() => host.listAccounts());
    this.accounts = accounts;
    if (!lastAccount) {
      this.settled = accounts.then(() => {}, () => {});
      return;
    }
    const folders = this.folders.get(lastAccount) ?? this.ask(() => host.cachedFolders(lastAccount));
    this.folders.set(lastAccount, folders);
    // A remembered folder is asked at once; otherwise (the VIP view, or a
    // folder that is gone) the folder the window will choose from the
    // cached list, as soon as that list is known.
    if (remembered?.type === 'folder') this.askPage(lastAccount, remembered.id);
    folders.then(
      (list) => {
        if (!list) return;
        const view = choose_view(remembered, list);
        const folderId = view?.type === 'vip' ? folder_by_role(list, 'inbox')?.id : view?.id;
        if (folderId) this.askPage(lastAccount, folderId);
      },
      () => {},
    );
    // The page chosen from the folder list is asked for by the reaction
    // above, which runs before this one.
    this.settled = Promise.allSettled([accounts, folders])
      .then(() => Promise.allSettled(this.asked))
      .then(() => {});
  }

  // Starts the loads for the account stored under "quorvane.lastAccount"
  // and its view remembered under "quorvane.lastViews"; what `given` holds
  // is not asked for.
  static begin(host: StartupHost, given: FirstAnswers | null = null): StartupLoads {
    const last = read_stored_json<string | null>('quorvane.lastAccount', null);
    const account = typeof last === 'string' && last ? last : null;
    const views = read_stored_json<Record<string, StoredView>>('quorvane.lastViews', {});
    const remembered = account && views && typeof views === 'object' ? views[account] : undefined;
    return new StartupLoads(host, account, remembered, given);
  }

  private askPage(accountId: string, folderId: string): void {
    const key = list_key(accountId, folderId, '');
    if (this.closed || this.pages.has(key)) return;
    const page = this.ask(() => this.host.cachedMessages(accountId, folderId));
    this.pages.set(key, page);
    this.asked.push(page);
  }

  private ask<T>(call: () => Promise<T>): Promise<T> {
    this.asked_host = true;
    return quiet(call());
  }

  // Whether all of the window's first answers came with its document.
  get from_document(): boolean {
    return !this.asked_host;
  }

  takeAccounts(): Promise<AccountConfig[]> | null {
    const p = this.accounts;
    this.accounts = null;
    return p;
  }

  takeFolders(accountId: string): Promise<Folder[] | null> | null {
    const p = this.folders.get(accountId) ?? null;
    this.folders.delete(accountId);
    return p;
  }

  // The cached first page of the window's first list, if it was asked for;
  // after that first list nothing more is handed over.
  takePage(accountId: string, folderId: string): Promise<MessagePage | null> | null {
    const p = this.pages.get(list_key(accountId, folderId, '')) ?? null;
    this.close();
    return p;
  }

  close(): void {
    this.closed = true;
    this.accounts = null;
    this.folders.clear();
    this.pages.clear();
  }
}

// When the main window renders for the first time. As soon as its first
// screen is ready, in the very turn of the answer that made it so (so that,
// when the document brought the answers, the page's first frame already
// shows the rows rather than an empty window); when answers had to be
// asked of the host, at the latest once they have come (`settled`) and
// their reactions have run, with whatever they brought; never later than
// `limitMs` from now. (When the document brought everything the host had
// cached and the list still waits for the network, as at the very first
// start, the window renders once with the live rows, within that limit.)
export function first_render_gate(
  store: Pick<Store<MainState, unknown>, 'get' | 'subscribe'>,
  loads: StartupLoads | null,
  limitMs: number,
): Promise<void> {
  return new Promise<void>((resolve) => {
    if (first_screen_ready(store.get())) return resolve();
    const done = () => {
      unsubscribe();
      clearTimeout(timer);
      resolve();
    };
    const unsubscribe = store.subscribe((next) => {
      if (first_screen_ready(next)) done();
    });
    const timer = setTimeout(done, limitMs);
    // Their reactions in the window's effects run before the render.
    if (loads && !loads.from_document) void loads.settled.then(() => setTimeout(done, 0));
  });
}
