// The message actions: every change shows before the server answers.
// Removals hide their messages until 30 s after the command succeeded and
// come back where they stood when it fails; read and flag changes stay
// over every answer asked before the server had them, and pin changes stay
// as made. Each action works on the target its gesture fixed (target.ts):
// the menu bar, keys and reader pass what the reader shows, a row's toolbar
// and the context menu their rows; nothing after an answer reads the
// selection, account or folder again.
import type { FlagColor, Folder, MessageSummary } from '../../bridge/types';
import type { SectionWord } from '../../features/actions/logic';
import {
  all_pinned, archive_folder, archive_section_question, can_archive, delete_plan, delete_section_question, flag_changes, next_after_removal,
  read_changes, toggle_pins, toggled_flag, toggled_read, trash_folder,
} from '../../features/actions/logic';
import { listing_key, same_listing } from '../../lib/message_id';
import { save_vips } from '../../lib/settings';
import type { MainContext } from './context';
import type { ListsController } from './lists';
import { edit_messages } from './local_copies';
import type { MainState } from './model';
import { current_folder, current_folder_id, current_key, shown_list } from './model';
import { hidden_key, list_key } from './pages';
import { put_back, taken_by } from './put_back';
import type { ReadingController } from './reading';
import { selected_ids } from './selection';
import type { Place, Target } from './target';
import { place_of, rows_target, selection_target } from './target';

// A removed message stays hidden this long after its command succeeded, so
// a refresh that still lists it (the server's change not yet seen) does not
// bring it back.
export const HIDE_MS = 30_000;

export class OptimisticActions {
  private hideTimers = new Set<unknown>();
  // The Archive folder being created, per account: a second archive while
  // it is made waits for the same folder.
  private creating = new Map<string, Promise<Folder>>();

  constructor(
    private readonly cx: MainContext,
    private readonly reading: ReadingController,
    private readonly lists: ListsController,
  ) {}

  private get state(): MainState {
    return this.cx.state;
  }

  dispose(): void {
    for (const t of this.hideTimers) this.cx.timers.clear(t);
  }

  // What the reader shows and the list highlights, looked up over every
  // row before the Smart Inbox split: it follows the opened message when
  // its row moves to another section.
  selection(): Target | null {
    return selection_target(this.state);
  }

  // A row's messages (the row toolbar), fixed now.
  rows(messages: MessageSummary[], head: MessageSummary | null = messages[0] ?? null): Target | null {
    return rows_target(this.state, messages, head);
  }

  targets(): MessageSummary[] {
    return this.selection()?.messages ?? [];
  }

  private folders(accountId: string): Folder[] {
    return this.state.folders[accountId] ?? [];
  }

  private kind(accountId: string): string | null {
    return this.state.accounts.find((a) => a.id === accountId)?.kind ?? null;
  }

  canArchive(t: Target | null = this.selection()): boolean {
    if (!t) return false;
    return can_archive(t.messages.length, this.folders(t.accountId), this.kind(t.accountId), t.folderId);
  }

  // Takes messages out of the list; when their folder is the one shown and
  // the message shown, selected or being opened is among them, the next
  // message opens. (A row whose body is still on its way counts: keeping
  // its opening would let the late body of a removed message show.)
  private removeFromView(at: Place, ids: string[]): void {
    const s = this.state;
    const key = list_key(at.accountId, at.folderId, '');
    // Ids of a listing under another UIDVALIDITY name no row shown: only
    // the message shown from that listing leaves the reader.
    const listed = same_listing(at, place_of(s, at.folderId));
    const shown = listed && hidden_key(current_key(s)) === key;
    const gone = new Set(ids);
    const held = [...selected_ids(s.sel), s.sel.selectedId, s.sel.beingOpened].filter((id): id is string => !!id);
    const next = shown ? next_after_removal(this.reading.rows(), ids) : null;
    this.cx.dispatch({ type: 'removeFromView', at, ids });
    if (!listed) {
      const opened = s.sel.opened ? s.sel.shown?.at : null;
      if (opened && same_listing(opened, at) && gone.has(opened.id)) this.reading.clearSelection();
      return;
    }
    if (!shown || (held.length && !held.some((id) => gone.has(id)))) return;
    this.reading.clearSelection();
    if (next) this.reading.openMessage(next);
  }

  // `what`: the action, as the window names it, for its failure's toast.
  async runOptimistic(at: Place, ids: string[], command: () => Promise<unknown>, what: string): Promise<boolean> {
    const key = list_key(at.accountId, at.folderId, '');
    // Hidden under the UIDVALIDITY they were listed under: in a listing
    // under another, the same ids name other messages.
    const hidden = listing_key(at);
    const taken = taken_by(this.state, at, ids);
    this.cx.dispatch({ type: 'hide', key: hidden, ids });
    this.removeFromView(at, ids);
    try {
      await command();
    } catch (e) {
      // Back where they stood, below the first page, in a search and
      // among the pins too; a quiet reload of the list shown then brings
      // the server's state.
      this.cx.dispatch({ type: 'unhide', key: hidden, ids });
      put_back(this.cx, taken);
      this.cx.toastError(e, at, what);
      if (hidden_key(current_key(this.state)) === key) void this.lists.loadListPage(0, true);
      return false;
    }
    this.lists.refreshFolders(at.accountId).catch(() => {});
    const timer = this.cx.timers.set(() => {
      this.hideTimers.delete(timer);
      this.cx.dispatch({ type: 'unhide', key: hidden, ids });
    }, HIDE_MS);
    this.hideTimers.add(timer);
    return true;
  }

  async deleteSelected(): Promise<void> {
    await this.deleteTargets(this.selection());
  }

  async deleteTargets(t: Target | null): Promise<void> {
    if (!t || !t.messages.length) return;
    const ids = t.messages.map((m) => m.id);
    const plan = delete_plan(this.folders(t.accountId), t.folderId, ids.length);
    if (plan.question && !(await this.cx.confirm(plan.question, 'Delete'))) return;
    await this.runOptimistic(t, ids, () => this.cx.host.deleteMessages(t.accountId, t.folderId, ids, plan.trashFolderId, t.uidValidity), 'Delete');
  }

  async archiveSelected(): Promise<void> {
    await this.archiveTargets(this.selection());
  }

  async archiveTargets(t: Target | null): Promise<void> {
    if (t && this.canArchive(t)) await this.archiveMessages(t, t.messages.map((m) => m.id));
  }

  // The account's archive folder; without one, "Archive" is created once
  // however often the person presses Archive while it is made.
  private archiveOf(accountId: string): Promise<Folder> {
    const known = archive_folder(this.folders(accountId), this.kind(accountId));
    if (known) return Promise.resolve(known);
    let making = this.creating.get(accountId);
    if (!making) {
      making = (async () => {
        try {
          const made = await this.cx.host.createFolder(accountId, 'Archive', null);
          await this.lists.refreshFolders(accountId).catch(() => {});
          return made;
        } finally {
          this.creating.delete(accountId);
        }
      })();
      this.creating.set(accountId, making);
    }
    return making;
  }

  // The messages leave the list at once, so that the next Archive acts on
  // the next message even while the folder is still being created.
  async archiveMessages(at: Place, ids: string[]): Promise<void> {
    if (!ids.length) return;
    const known = archive_folder(this.folders(at.accountId), this.kind(at.accountId));
    if (known?.id === at.folderId) return;
    const move = (archive: Folder) => this.cx.host.moveMessages(at.accountId, at.folderId, ids, archive.id, at.uidValidity);
    await this.runOptimistic(at, ids, () => (known ? move(known) : this.archiveOf(at.accountId).then(move)), 'Archive');
  }

  async moveSelected(folderId: string): Promise<void> {
    await this.moveTargets(this.selection(), folderId);
  }

  async moveTargets(t: Target | null, destFolderId: string): Promise<void> {
    if (t) await this.moveMessagesTo(t, t.messages.map((m) => m.id), destFolderId);
  }

  async moveMessagesTo(at: Place, ids: string[], destFolderId: string): Promise<void> {
    if (!ids.length) return;
    await this.runOptimistic(at, ids, () => this.cx.host.moveMessages(at.accountId, at.folderId, ids, destFolderId, at.uidValidity), 'Move');
  }

  // The New Folder dialog, for the selected account: the Move menus pass
  // their target, the sidebar's button none.
  openNewFolder(t: Target | null = null): void {
    const s = this.state;
    if (!s.accountId) return;
    const dialog = t
      ? { accountId: t.accountId, folderId: t.folderId, uidValidity: t.uidValidity, moveIds: t.messages.map((m) => m.id) }
      : { accountId: s.accountId, folderId: current_folder_id(s), uidValidity: null, moveIds: [] };
    this.cx.dispatch({ type: 'newFolder', dialog });
  }

  openNewFolderForTargets(t: Target | null = this.selection()): void {
    this.openNewFolder(t);
  }

  closeNewFolder(): void {
    this.cx.dispatch({ type: 'newFolder', dialog: null });
  }

  // The dialog's create step: the folder, the folder list (a failure only
  // shows its text), then the move of the messages it was opened for, from
  // the folder they were listed in. A failed creation rejects, so the
  // dialog shows it and stays open.
  async createFolderAndMove(accountId: string, name: string, parentId: string | null, moveIds: string[], fromFolderId: string | null = null, uidValidity: number | null = null): Promise<void> {
    const folder = await this.cx.host.createFolder(accountId, name, parentId);
    await this.lists.refreshFolders(accountId).catch((e) => this.cx.toastError(e, { accountId }, 'Loading the folders'));
    if (moveIds.length && fromFolderId) void this.moveMessagesTo({ accountId, folderId: fromFolderId, uidValidity }, moveIds, folder.id);
  }

  async setFlag(color: FlagColor | null, t: Target | null = this.selection()): Promise<void> {
    if (!t) return;
    const ids = t.messages.map((m) => m.id);
    await edit_messages(this.cx, t, ids, flag_changes(color), 0, () => this.cx.host.setFlag(t.accountId, t.folderId, ids, color, t.uidValidity), 'Flag');
  }

  // Without a colour: red when any target is unflagged, else clear; with
  // one (null clears), that colour.
  async toggleFlag(color?: FlagColor | null, t: Target | null = this.selection()): Promise<void> {
    if (t) await this.setFlag(color === undefined ? toggled_flag(t.messages) : color, t);
  }

  async markRead(read: boolean, t: Target | null = this.selection()): Promise<void> {
    if (!t) return;
    const ids = read_changes(t.messages, read);
    // The person's own choice: a mark-read still waiting on its delay
    // must neither repeat it nor undo it.
    this.reading.markedByHand(t, t.messages.map((m) => m.id));
    if (!ids.length) return;
    await edit_messages(this.cx, t, ids, { unread: !read }, read ? -ids.length : ids.length, () =>
      this.cx.host.setRead(t.accountId, t.folderId, ids, read, t.uidValidity), read ? 'Mark as Read' : 'Mark as Unread',
    );
  }

  async toggleRead(t: Target | null = this.selection()): Promise<void> {
    if (t) await this.markRead(toggled_read(t.messages), t);
  }

  isPinned(t: Target | null = this.selection()): boolean {
    if (!t) return false;
    return all_pinned(this.state.pins[t.accountId] ?? [], t.messages);
  }

  togglePin(t: Target | null = this.selection()): void {
    if (!t || !t.messages.length) return;
    const pins = toggle_pins(this.state.pins[t.accountId] ?? [], t.messages, (m) => ({ folderId: m.folderId, id: m.id, uidValidity: t.uidValidity, summary: m }));
    this.cx.dispatch({ type: 'pins', accountId: t.accountId, pins });
  }

  toggleVip(address: string): void {
    const s = this.state;
    if (!s.accountId || !address) return;
    const a = address.toLowerCase();
    const vips = s.vips.includes(a) ? s.vips.filter((v) => v !== a) : [...s.vips, a];
    save_vips(s.accountId, vips);
    this.cx.dispatch({ type: 'vips', vips });
  }

  // Trash or Junk: the listed messages go at once, then the whole folder on
  // the server; the list reloads afterwards.
  async emptyCurrentFolder(question: string, okLabel = 'Delete'): Promise<void> {
    const s = this.state;
    const folder = current_folder(s);
    const at = place_of(s, folder?.id ?? null);
    if (!at || !folder || (folder.role !== 'trash' && folder.role !== 'junk')) return;
    if (!(await this.cx.confirm(question, okLabel))) return;
    const key = list_key(at.accountId, at.folderId, '');
    if (hidden_key(current_key(this.state)) !== key) return;
    this.reading.clearSelection();
    const ids = (shown_list(this.state)?.messages ?? []).map((m) => m.id);
    await this.runOptimistic(at, ids, () => this.cx.host.emptyFolder(at.accountId, at.folderId), 'Empty Folder');
    if (hidden_key(current_key(this.state)) === key) void this.lists.loadListPage(0, true);
  }

  // Smart Inbox section links: the ids are the section's messages of the
  // current folder.
  async markSectionRead(_section: string, ids: string[]): Promise<void> {
    const wanted = new Set(ids);
    const folderId = current_folder_id(this.state);
    const messages = (shown_list(this.state)?.messages ?? []).filter((m) => wanted.has(m.id) && m.folderId === folderId);
    await this.markRead(true, this.rows(messages));
  }

  async archiveSection(word: SectionWord | string, ids: string[]): Promise<void> {
    const at = place_of(this.state);
    if (!at || !ids.length) return;
    if (!(await this.cx.confirm(archive_section_question(ids.length, word as SectionWord, !!shown_list(this.state)?.hasMore), 'Archive'))) return;
    if (ids.some((id) => selected_ids(this.state.sel).includes(id))) this.reading.clearSelection();
    await this.archiveMessages(at, ids);
  }

  async deleteSection(word: SectionWord | string, ids: string[]): Promise<void> {
    const s = this.state;
    const at = place_of(s);
    if (!at || !ids.length) return;
    const trash = trash_folder(this.folders(at.accountId));
    const permanent = !trash || trash.id === at.folderId;
    if (!(await this.cx.confirm(delete_section_question(ids.length, word as SectionWord, permanent, !!shown_list(s)?.hasMore), 'Delete'))) return;
    if (ids.some((id) => selected_ids(this.state.sel).includes(id))) this.reading.clearSelection();
    const trashId = permanent ? (trash ? trash.id : null) : trash!.id;
    await this.runOptimistic(at, ids, () => this.cx.host.deleteMessages(at.accountId, at.folderId, ids, trashId, at.uidValidity), 'Delete');
  }
}
