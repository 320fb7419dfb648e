// Selection, opening and reading: what a click or a key selects, the
// message the reader shows, the delayed mark-read, and the details fetched
// ahead so that an opening finds its message in the cache.
import type { CalendarInvite, MessageDetail, MessageSummary } from '../../bridge/types';
import type { ConversationRow } from '../../features/messageList/rows';
import { id_key, message_id, message_id_key } from '../../lib/message_id';
import type { MainContext } from './context';
import { detail_key } from './detailCache';
import { edit_messages } from './local_copies';
import type { MainState } from './model';
import { admits, current_folder_id } from './model';
import type { Place } from './target';
import { list_validity, place_in } from './target';
import { all_rows, displayed_rows } from './rows';
import type { OpenedAt } from './selection';
import { PREFETCH_DELAY_MS, around_selection, click_row, first_rows_to_prefetch, is_multi, messages_to_mark, row_index } from './selection';

export class ReadingController {
  private markTimer: unknown = null;
  // The messages the pending mark-read will mark, by their detail keys.
  private marking: string[] = [];
  private prefetchTimer: unknown = null;
  private lastRows: ConversationRow[] | null = null;
  // Invitation summaries, asked once per attachment; a failure answers null
  // and is forgotten, so the next showing asks again.
  private invites = new Map<string, Promise<CalendarInvite | null>>();
  // Where each detail handed out by loadDetail was loaded.
  private loadedAt = new WeakMap<MessageSummary, Place>();

  constructor(private readonly cx: MainContext) {}

  private get state(): MainState {
    return this.cx.state;
  }

  dispose(): void {
    for (const t of [this.markTimer, this.prefetchTimer]) if (t !== null) this.cx.timers.clear(t);
  }

  // The rows drawn, in navigation order.
  rows(): ConversationRow[] {
    return displayed_rows(this.state);
  }

  clickRow(message: MessageSummary, range: boolean, toggle: boolean): void {
    const d = click_row(this.state.sel, this.rows(), message, range, toggle);
    if (d.kind === 'open') this.openMessage(d.message);
    else if (d.kind === 'clear') {
      this.clearSelection();
      this.cx.dispatch({ type: 'select', sel: { anchor: null } });
    } else {
      this.selectMessages(d.ids, d.primary);
      this.cx.dispatch({ type: 'select', sel: { anchor: d.anchor } });
    }
  }

  selectMessages(ids: string[], primary: string): void {
    if (ids.length === 1) {
      const row = this.rows().find((r) => r.message.id === ids[0]);
      if (row) this.openMessage(row.message);
      return;
    }
    this.cx.dispatch({
      type: 'select',
      sel: { openConvKey: null, selected: ids, selectedId: primary, beingOpened: primary, openingKey: null, opened: null, readerLoading: false },
    });
  }

  selectAll(): void {
    const rows = this.rows();
    if (!rows.length) return;
    this.selectMessages(
      rows.map((r) => r.message.id),
      this.state.sel.selectedId ?? rows[0].message.id,
    );
    this.cx.dispatch({ type: 'select', sel: { anchor: rows[0].message.id } });
  }

  clearSelection(): void {
    this.cancelMarkRead();
    this.cx.dispatch({
      type: 'select',
      sel: { openConvKey: null, selectedId: null, selected: [], beingOpened: null, openingKey: null, opened: null, readerLoading: false },
    });
  }

  openMessage(message: MessageSummary, inConversation = false): void {
    const { cx } = this;
    const s = this.state;
    const accountId = s.accountId;
    const currentFolder = current_folder_id(s);
    if (!accountId || !currentFolder) return;
    this.cancelMarkRead();
    const folderId = message.folderId || currentFolder;
    const id = message.id;
    // The message as listed now: it keeps this UIDVALIDITY while it is
    // opened and shown, whatever the folder is listed under later.
    const opening: OpenedAt = { at: message_id({ accountId, folderId, uidValidity: list_validity(s, accountId, folderId) }, id), inConversation };
    const key = message_id_key(opening.at);
    // A message of another folder (a Sent one inside a conversation) names
    // no row of this list: its bare id would select a namesake here.
    const own = !inConversation || folderId === currentFolder;
    cx.dispatch({
      type: 'select',
      sel: own
        ? { openConvKey: inConversation ? `${folderId}|${id}` : null, selectedId: id, anchor: id, beingOpened: id, openingKey: key, opening, selected: [id] }
        : { openConvKey: `${folderId}|${id}`, selectedId: null, beingOpened: id, openingKey: key, opening, selected: [] },
    });
    const cached = cx.cache.get(key);
    if (cached) {
      const detail: MessageDetail = { ...cached, unread: message.unread, flagged: message.flagged, flagColor: message.flagColor };
      cx.dispatch({ type: 'select', sel: { opened: detail, shown: opening, readerLoading: false } });
      this.scheduleMarkRead(message, opening);
      return;
    }
    cx.dispatch({ type: 'select', sel: { readerLoading: true } });
    const ticket = cx.ask('open', key);
    cx.host.getMessage(accountId, folderId, id, opening.at.uidValidity).then(
      (detail) => {
        cx.cache.putOpened(key, detail);
        const shown = admits(this.state, ticket);
        cx.dispatch({ type: 'detailShown', ticket, detail });
        if (shown) this.scheduleMarkRead(message, opening);
      },
      (e) => {
        if (admits(this.state, ticket)) cx.toastError(e, { accountId, folderId }, 'Opening the message');
        cx.dispatch({ type: 'detailFailed', ticket });
      },
    );
  }

  private scheduleMarkRead(message: MessageSummary, opening: OpenedAt): void {
    const { cx } = this;
    const s = this.state;
    const currentFolder = current_folder_id(s);
    if (!currentFolder || !s.accountId) return;
    // Looked up over every row: the row of the message may sit in another
    // Smart Inbox section than the one shown.
    const row = row_index(all_rows(s)).get(message.id);
    const marks = messages_to_mark(message, row, opening.inConversation, s.settings.threading ? s.settings.readingPane : 'message', currentFolder);
    if (!marks.length) return;
    const delay = s.settings.markReadDelay;
    if (delay < 0) return;
    // Marked under the UIDVALIDITY the opened message was listed under.
    const own = opening.at.folderId === currentFolder;
    const at: Place = { accountId: s.accountId, folderId: currentFolder, uidValidity: own ? opening.at.uidValidity : list_validity(s, s.accountId, currentFolder) };
    const key = message_id_key(opening.at);
    const ids = marks.map((m) => m.id);
    // Only while the message is still the one being opened, within the
    // view it was opened in: once the folder is listed again under another
    // UIDVALIDITY (which drops the bare id), the host would refuse its id.
    const fire = () => {
      this.cancelMarkRead();
      const now = this.state.sel;
      if (now.openingKey !== key || now.beingOpened !== opening.at.id) return;
      void edit_messages(cx, at, ids, { unread: false }, -ids.length, () => cx.host.setRead(at.accountId, at.folderId, ids, true, at.uidValidity), 'Mark as Read');
    };
    if (delay === 0) fire();
    else {
      this.markTimer = cx.timers.set(fire, delay * 1000);
      this.marking = ids.map((id) => detail_key(at, id));
    }
  }

  cancelMarkRead(): void {
    if (this.markTimer !== null) this.cx.timers.clear(this.markTimer);
    this.markTimer = null;
    this.marking = [];
  }

  // Read or unread set by hand on any message the pending mark-read would
  // mark: the person's choice stands, and the count moves once.
  markedByHand(at: Place, ids: string[]): void {
    if (ids.some((id) => this.marking.includes(detail_key(at, id)))) this.cancelMarkRead();
  }

  // Where a message of the selected account lives, fixed now: the opened
  // message (the reader's own copy) where it was listed, any other (a
  // row's) as its folder is listed now. A row may carry the opened
  // message's id and be another message, once the folder was re-created.
  // A detail loaded for the reader (a conversation's entries) is placed
  // where it was loaded.
  placeOf(message: MessageSummary): Place {
    const s = this.state;
    const shown = s.sel.shown?.at;
    if (shown && message === s.sel.opened) return { accountId: shown.accountId, folderId: shown.folderId, uidValidity: shown.uidValidity };
    return this.loadedAt.get(message) ?? place_in(s, message);
  }

  // The cached detail, else get_message (stored without evicting), of the
  // message at its place (by default: of the selected account, now).
  async loadDetail(message: MessageSummary, at: Place = this.placeOf(message)): Promise<MessageDetail> {
    const { cx } = this;
    const key = detail_key(at, message.id);
    const hit = cx.cache.get(key);
    if (hit) {
      this.loadedAt.set(hit, at);
      return hit;
    }
    const detail = await cx.host.getMessage(at.accountId, at.folderId, message.id, at.uidValidity);
    cx.cache.putLoaded(key, detail);
    this.loadedAt.set(detail, at);
    return detail;
  }

  // A draft to reopen in a compose window. The reader's copy serves when it
  // left no "cid:" reference: a picture it shows past the reader's bound on
  // repeats stays one, and the editor would save the draft again without
  // it, so such a draft comes from the host with every picture in place.
  async loadDraft(message: MessageSummary, at: Place): Promise<MessageDetail> {
    const hit = this.cx.cache.get(detail_key(at, message.id));
    if (hit && !hit.html?.includes('cid:')) return hit;
    return this.cx.host.getMessage(at.accountId, at.folderId, message.id, at.uidValidity, true);
  }

  prefetchDetails(messages: MessageSummary[]): void {
    const { cache, host } = this.cx;
    const s = this.state;
    const accountId = s.accountId;
    const currentFolder = current_folder_id(s);
    if (!accountId || !currentFolder) return;
    const byFolder = new Map<string, string[]>();
    const placeIn = (folderId: string): Place => ({ accountId, folderId, uidValidity: list_validity(s, accountId, folderId) });
    for (const m of messages) {
      const folderId = m.folderId || currentFolder;
      const key = detail_key(placeIn(folderId), m.id);
      if (cache.has(key) || cache.inFlight.has(key)) continue;
      cache.inFlight.add(key);
      const ids = byFolder.get(folderId);
      if (ids) ids.push(m.id);
      else byFolder.set(folderId, [m.id]);
    }
    // Each folder's details are kept under the UIDVALIDITY they were asked
    // under: the host refuses ids of another.
    for (const [folderId, ids] of byFolder) {
      const at = placeIn(folderId);
      const done = () => {
        for (const id of ids) cache.inFlight.delete(detail_key(at, id));
      };
      host.prefetchMessages(accountId, folderId, ids, at.uidValidity).then(
        (details) => {
          for (const d of details ?? []) cache.putPrefetched(detail_key(at, d.id), d);
          cache.evictTo(cache.limit);
          done();
        },
        done,
      );
    }
  }

  loadInvite(attachmentId: string, message: MessageSummary): Promise<CalendarInvite | null> {
    const at = this.placeOf(message);
    const key = `${id_key(at, message.id)}|${attachmentId}`;
    let p = this.invites.get(key);
    if (!p) {
      p = this.cx.host.calendarInvite(at.accountId, at.folderId, message.id, attachmentId, at.uidValidity).catch(() => {
        this.invites.delete(key);
        return null;
      });
      this.invites.set(key, p);
    }
    return p;
  }

  // A pending mark-read ends with the account or the folder; the rows are
  // fetched ahead 400 ms after they settle, and around every selection.
  changed(next: MainState, prev: MainState): void {
    const folderMoved = next.accountId !== prev.accountId || current_folder_id(next) !== current_folder_id(prev);
    if (folderMoved) this.cancelMarkRead();
    const rows = displayed_rows(this.state);
    const rowsChanged = rows !== this.lastRows;
    this.lastRows = rows;
    if (rowsChanged || folderMoved) {
      const { timers } = this.cx;
      if (this.prefetchTimer !== null) timers.clear(this.prefetchTimer);
      this.prefetchTimer = timers.set(() => {
        this.prefetchTimer = null;
        this.prefetchDetails(first_rows_to_prefetch(this.rows()));
      }, PREFETCH_DELAY_MS);
    }
    if ((rowsChanged || next.sel.selectedId !== prev.sel.selectedId) && !is_multi(next.sel) && next.sel.selectedId) {
      this.prefetchDetails(around_selection(rows, next.sel.selectedId));
    }
  }
}
