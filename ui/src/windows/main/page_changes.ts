// The pages and folders of the main window's state: folder lists, list
// pages and their memory, the Sent list, mail-changed events and the Smart
// Inbox deep load. Part of the reducer (model.ts).
import type { Folder, MailChanged, MessagePage, MessageSummary } from '../../bridge/types';
import { answered, seen } from './answers';
import { event_over_edits, mark_passed } from './event_edits';
import { folders_over_edits, key_account, over_edits, pins_listed, with_list, without_settled_edits } from './local_changes';
import type { StoredView } from './pages';
import { LATER_PAGE_SIZE, append_page, is_search_key, list_key, merge_first_page, page_of, without_hidden } from './pages';
import { pins_refreshed } from './pin_refresh';
import type { Channel, Ticket } from './requests';
import { in_flight, is_newest, issue, retire } from './requests';
import type { MainState } from './state';
import { choose_view, current_key, shown_list } from './state';

export type PagesAction =
  // `ticket`: a cached list; else `asked`, the live list's request number
  // (askFolders), which makes a cached answer still on its way moot.
  | { type: 'folders'; accountId: string; folders: Folder[]; remembered: StoredView | undefined; ticket?: Ticket; asked?: number }
  | { type: 'askFolders'; accountId: string }
  | { type: 'forgetPage'; key: string }
  // `error`: the host's text.
  | { type: 'foldersFailed'; accountId: string; asked: number; error: string }
  // A request goes out: the reducer draws its ticket (read back from
  // `requests.newest`); a loud list load switches the loading indicator on.
  | { type: 'ask'; channel: Channel; key: string; loud?: boolean }
  // `later`: asked as a later page (it may have been asked again down to
  // offset 0 to join the rows held); else a page at offset 0 is a first page.
  | { type: 'loadDone'; ticket: Ticket; offset: number; page: MessagePage; later?: boolean }
  // `error`: the host's text.
  | { type: 'loadFailed'; ticket: Ticket; error: string }
  | { type: 'pageShown'; ticket: Ticket; page: MessagePage }
  | { type: 'sentShown'; key: string; messages: MessageSummary[] }
  | { type: 'sentCached'; ticket: Ticket; messages: MessageSummary[] }
  | { type: 'sentLive'; ticket: Ticket; page: MessagePage }
  | { type: 'mailChanged'; event: MailChanged }
  // The state of the shown folder's pins below its loaded page, asked for
  // the pins listed under `uidValidity`.
  | { type: 'pinsRefreshed'; ticket: Ticket; uidValidity?: number | null; messages: MessageSummary[] }
  | DeepAction;

// A folder list or a folder's page this window has had from the server
// (a search's pages are not kept: no word of the host names them).
function listed(s: MainState, kind: 'folders' | 'lists', key: string): MainState['listedLive'] {
  if (s.listedLive[kind][key] || (kind === 'lists' && is_search_key(key))) return s.listedLive;
  return { ...s.listedLive, [kind]: { ...s.listedLive[kind], [key]: true } };
}

export function pages_reducer(s: MainState, a: PagesAction): MainState {
  switch (a.type) {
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
      const foldersFailed = { ...s.foldersFailed, [a.accountId]: a.error };
      return without_settled_edits({ ...s, folderAsks, foldersFailed });
    }
    case 'folders': {
      const asked = a.ticket?.seq ?? a.asked ?? s.requests.seq + 1;
      const apply = (s: MainState): MainState => {
        const folders = { ...s.folders, [a.accountId]: folders_over_edits(s, a.accountId, a.folders, asked) };
        // A view is chosen when the account has none, and again when the
        // live list lacks the view's folder (deleted or renamed on the
        // server, maybe while the app was closed), as at a first start.
        let views = s.views;
        const current = s.views[a.accountId];
        const gone = !a.ticket && current?.type === 'folder' && !a.folders.some((f) => f.id === current.id && f.selectable);
        if (!current || gone) {
          const view = choose_view(gone ? undefined : a.remembered, a.folders);
          if (view) views = { ...s.views, [a.accountId]: view };
        }
        const foldersFailed = { ...s.foldersFailed };
        delete foldersFailed[a.accountId];
        return { ...s, folders, views, foldersFailed };
      };
      if (a.ticket) return answered(s, a.ticket, apply);
      // Only the newest live list of an account counts: an older one was
      // read before changes the newer one may show.
      if (a.asked !== undefined && s.folderAsks[a.accountId] !== a.asked) return s;
      const folderAsks = { ...s.folderAsks };
      delete folderAsks[a.accountId];
      const cached = s.requests.newest.folderCache;
      const listedLive = listed(s, 'folders', a.accountId);
      const next = { ...s, folderAsks, listedLive, requests: cached?.key === a.accountId ? retire(s.requests, 'folderCache') : s.requests };
      return without_settled_edits(apply(next));
    }
    case 'ask': {
      const requests = issue(s.requests, a.channel, a.key);
      if (a.channel !== 'list' || !a.loud) return { ...s, requests };
      // A loud load asks again: the list loads until it answers.
      const listFailed = s.listFailed?.key === a.key ? null : s.listFailed;
      return { ...s, requests, loadingSeq: requests.seq, listFailed };
    }
    // Only the newest load counts: a refresh started while a later page
    // loads discards that page, and vice versa. The newest load, whatever
    // its outcome, ends the loading indicator; one that failed ends the
    // list's loading for good when it was loud or nothing is shown, until a
    // load asks again (a quiet refresh of a list shown keeps it quietly).
    case 'loadDone':
      if (!is_newest(s.requests, a.ticket)) return s;
      return answered({ ...s, loadingSeq: null }, a.ticket, (s) => {
        const key = a.ticket.key;
        const base = s.list.key === key ? s.list : s.pageMemory[key] ?? null;
        const page = seen(s, key, a.page, a.ticket.seq);
        // A live page makes the cached first page still on its way moot:
        // it would put an older listing over this one.
        const requests = in_flight(s.requests, 'pageCache', key) ? retire(s.requests, 'pageCache') : s.requests;
        const listFailed = s.listFailed?.key === key ? null : s.listFailed;
        return with_list({ ...s, requests, listFailed, listedLive: listed(s, 'lists', key) }, (a.later ?? a.offset > 0) ? append_page(key, base, page, a.offset, LATER_PAGE_SIZE) : merge_first_page(key, base, page));
      });
    case 'loadFailed': {
      if (!is_newest(s.requests, a.ticket)) return s;
      const loud = s.loadingSeq === a.ticket.seq;
      return answered({ ...s, loadingSeq: null }, a.ticket, (s) =>
        loud || shown_list(s) === null ? { ...s, listFailed: { key: a.ticket.key, error: a.error } } : s,
      );
    }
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
          const listedLive = listed(s, 'lists', key);
          return pins_listed({ ...s, sent: { key, messages: live.messages }, pageMemory: { ...s.pageMemory, [key]: page }, listedLive }, key, page.uidValidity);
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
      // A kept word was read before this window started: what the window
      // has listed from the server since is newer, and stays.
      const countsOwn = e.kept === true && s.listedLive.folders[e.accountId] === true;
      const pageOwn = e.kept === true && s.listedLive.lists[key] === true;
      let next: MainState = s;
      if (!countsOwn) {
        const unreadByAccount = { ...s.unreadByAccount, [e.accountId]: unread };
        let folders = s.folders;
        const list = folders[e.accountId];
        if (list) {
          folders = { ...folders, [e.accountId]: list.map((f) => (f.id === e.folderId ? { ...f, total: e.total, unread } : f)) };
        }
        next = { ...next, unreadByAccount, folders };
      }
      if (!pageOwn) {
        let pageMemory = s.pageMemory;
        if (pageMemory[key]) pageMemory = { ...pageMemory, [key]: without_hidden(merge_first_page(key, pageMemory[key], e.page), s.hidden) };
        next = pins_listed({ ...next, pageMemory }, key, e.page.sync?.uidValidity);
        if (s.list.key === key) next = with_list(next, merge_first_page(key, s.list, e.page));
      }
      return without_settled_edits(mark_passed(next, a.event));
    }
    case 'pinsRefreshed':
      return answered(s, a.ticket, (s) => pins_refreshed(s, a.ticket, a.uidValidity ?? null, a.messages));
    case 'deepLoaded':
    case 'deepFailed':
      return deep_reducer(s, a);
  }
}

// ---- Smart Inbox deep load -------------------------------------------------
// A step asked beyond the `held` messages the list held. A Microsoft step
// (`append`) asked what follows as a later page, at that offset with that
// limit; any other step asked the newest `wanted` again. The list is
// complete when the step grew it no further. A failed step finishes the
// list's deep load too.

export type DeepAction =
  | { type: 'deepLoaded'; ticket: Ticket; page: MessagePage; held: number; append: { offset: number; limit: number } | null }
  | { type: 'deepFailed'; ticket: Ticket };

const finish = (s: MainState, key: string): MainState =>
  s.deepFinished.includes(key) ? s : { ...s, deepFinished: [...s.deepFinished, key] };

function deep_reducer(s: MainState, a: DeepAction): MainState {
  if (a.type === 'deepFailed') return is_newest(s.requests, a.ticket) ? finish({ ...s, requests: retire(s.requests, 'deep') }, a.ticket.key) : s;
  return answered(s, a.ticket, (s) => {
    const key = a.ticket.key;
    const page = seen(s, key, a.page, a.ticket.seq);
    const next = with_list(s, a.append ? append_page(key, s.list, page, a.append.offset, a.append.limit) : merge_first_page(key, s.list, page));
    const done = a.append ? next.list.messages.length <= a.held || !next.list.hasMore : a.page.messages.length <= a.held;
    return done ? finish(next, key) : next;
  });
}


// A load's failure belongs to the list it was asked for: once another list
// is shown it goes (run after every change of the state, as the view's bare
// ids go).
export function failure_in_view(s: MainState): MainState {
  return s.listFailed && s.listFailed.key !== current_key(s) ? { ...s, listFailed: null } : s;
}
