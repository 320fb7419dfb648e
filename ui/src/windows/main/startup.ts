// The main window's first answers, asked for as the page's script is
// evaluated, before React mounts: the account list, and for the account
// shown last its cached folder list and the cached first page of the folder
// it will show. Asked one after another from the mounted window they would
// be three round trips in a row; asked here they run together, and the
// cached rows can be painted in the window's first render pass.
//
// Each answer is handed over once, to the window's effects, which treat it
// exactly as the answer of a call of their own; whatever the window asks
// for after its first list is shown goes to the host again.
import type { AccountConfig, Folder, MessagePage } from '../../bridge/types';
import { read_stored_json } from '../../lib/settings';
import { choose_view, folder_by_role } from './model';
import { list_key } from './pages';
import type { StoredView } from './pages';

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

  private constructor(private readonly host: StartupHost, lastAccount: string | null, remembered: StoredView | undefined) {
    const accounts = quiet(host.listAccounts());
    this.accounts = accounts;
    if (!lastAccount) {
      this.settled = accounts.then(() => {}, () => {});
      return;
    }
    const folders = quiet(host.cachedFolders(lastAccount));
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
  // and its view remembered under "quorvane.lastViews".
  static begin(host: StartupHost): StartupLoads {
    const last = read_stored_json<string | null>('quorvane.lastAccount', null);
    const account = typeof last === 'string' && last ? last : null;
    const views = read_stored_json<Record<string, StoredView>>('quorvane.lastViews', {});
    const remembered = account && views && typeof views === 'object' ? views[account] : undefined;
    return new StartupLoads(host, account, remembered);
  }

  private askPage(accountId: string, folderId: string): void {
    const key = list_key(accountId, folderId, '');
    if (this.closed || this.pages.has(key)) return;
    const page = quiet(this.host.cachedMessages(accountId, folderId));
    this.pages.set(key, page);
    this.asked.push(page);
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
