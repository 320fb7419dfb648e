// The message actions: every change shows before the server answers.
// Removals hide their messages until 30 s after the command succeeded and
// come back through a quiet reload when it fails; read, flag and pin
// changes stay as made (the next refresh shows the server's state). The
// menu, keys, context menu, reader and list call these.
import type { FlagColor, Folder, MessageSummary } from '../../bridge/types';
import type { SectionWord } from '../../features/actions/logic';
import {
  all_pinned, archive_folder, archive_section_question, can_archive, delete_plan, delete_section_question, flag_changes, next_after_removal,
  read_changes, toggle_pins, toggled_flag, toggled_read, trash_folder,
} from '../../features/actions/logic';
import { save_vips } from '../../lib/settings';
import type { MainContext } from './context';
import type { ListsController } from './lists';
import { apply_locally, store_pins } from './local_copies';
import type { MainState } from './model';
import { account_folders, current_account, current_folder, current_folder_id, shown_list } from './model';
import { list_key } from './pages';
import type { ReadingController } from './reading';
import { targets_of } from './rows';
import { selected_ids } from './selection';

// A removed message stays hidden this long after its command succeeded, so
// a refresh that still lists it (the server's change not yet seen) does not
// bring it back.
export const HIDE_MS = 30_000;

export class OptimisticActions {
  private hideTimers = new Set<unknown>();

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

  // The messages an action works on, looked up over every row before the
  // Smart Inbox split: they follow the opened message when its row moves
  // to another section.
  targets(): MessageSummary[] {
    return targets_of(this.state);
  }

  // The targets default to the selection's; the row toolbar passes its
  // row's messages.
  canArchive(targets = this.targets()): boolean {
    const s = this.state;
    return can_archive(targets.length, account_folders(s), current_account(s)?.kind ?? null, current_folder_id(s));
  }

  adjustFolderUnread(delta: number): void {
    const s = this.state;
    const folderId = current_folder_id(s);
    if (s.accountId && folderId) this.cx.dispatch({ type: 'adjustUnread', accountId: s.accountId, folderId, delta });
  }

  // Takes messages out of the list and opens the next one.
  removeFromView(ids: string[]): void {
    const s = this.state;
    const folderId = current_folder_id(s);
    if (!s.accountId || !folderId || !ids.length) return;
    const next = next_after_removal(this.reading.rows(), ids);
    this.cx.dispatch({ type: 'removeFromView', accountId: s.accountId, folderId, ids });
    store_pins(this.cx);
    this.reading.clearSelection();
    if (next) this.reading.openMessage(next);
  }

  async runOptimistic(accountId: string, folderId: string, ids: string[], command: () => Promise<unknown>): Promise<boolean> {
    const key = list_key(accountId, folderId, '');
    this.cx.dispatch({ type: 'hide', key, ids });
    this.removeFromView(ids);
    try {
      await command();
    } catch (e) {
      this.cx.dispatch({ type: 'unhide', key, ids });
      this.cx.toastError(e);
      void this.lists.loadListPage(0, true);
      return false;
    }
    this.lists.refreshFolders(accountId).catch(() => {});
    const timer = this.cx.timers.set(() => {
      this.hideTimers.delete(timer);
      this.cx.dispatch({ type: 'unhide', key, ids });
    }, HIDE_MS);
    this.hideTimers.add(timer);
    return true;
  }

  async deleteSelected(): Promise<void> {
    await this.deleteTargets(this.targets());
  }

  async deleteTargets(targets: MessageSummary[]): Promise<void> {
    const s = this.state;
    const accountId = s.accountId;
    const folderId = current_folder_id(s);
    const ids = targets.map((m) => m.id);
    if (!accountId || !folderId || !ids.length) return;
    const plan = delete_plan(account_folders(s), folderId, ids.length);
    if (plan.question && !(await this.cx.confirm(plan.question, 'Delete'))) return;
    await this.runOptimistic(accountId, folderId, ids, () => this.cx.host.deleteMessages(accountId, folderId, ids, plan.trashFolderId));
  }

  async archiveSelected(): Promise<void> {
    await this.archiveTargets(this.targets());
  }

  async archiveTargets(targets: MessageSummary[]): Promise<void> {
    if (this.canArchive(targets)) await this.archiveMessages(targets.map((m) => m.id));
  }

  async archiveMessages(ids: string[]): Promise<void> {
    const s = this.state;
    const accountId = s.accountId;
    if (!accountId || !ids.length) return;
    let archive: Folder | null = archive_folder(account_folders(s), current_account(s)?.kind ?? null);
    if (archive && archive.id === current_folder_id(s)) return;
    if (!archive) {
      try {
        archive = await this.cx.host.createFolder(accountId, 'Archive', null);
      } catch (e) {
        this.cx.toastError(e);
        return;
      }
      await this.lists.refreshFolders(accountId).catch(() => {});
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
    await this.runOptimistic(accountId, folderId, ids, () => this.cx.host.moveMessages(accountId, folderId, ids, destFolderId));
  }

  // The New Folder dialog, for the selected account: the Move menus pass
  // the target ids, the sidebar's button none.
  openNewFolder(moveIds: string[] = []): void {
    const s = this.state;
    if (!s.accountId) return;
    this.cx.dispatch({ type: 'newFolder', dialog: { accountId: s.accountId, folderId: current_folder_id(s), moveIds } });
  }

  openNewFolderForTargets(): void {
    this.openNewFolder(this.targets().map((m) => m.id));
  }

  closeNewFolder(): void {
    this.cx.dispatch({ type: 'newFolder', dialog: null });
  }

  // The dialog's create step: the folder, the folder list (a failure only
  // shows its text), then the move of the messages it was opened for, while
  // their folder is still the one shown. A failed creation rejects, so the
  // dialog shows it and stays open.
  async createFolderAndMove(accountId: string, name: string, parentId: string | null, moveIds: string[], fromFolderId: string | null = null): Promise<void> {
    const folder = await this.cx.host.createFolder(accountId, name, parentId);
    await this.lists.refreshFolders(accountId).catch((e) => this.cx.toastError(e));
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
    apply_locally(this.cx, ids, flag_changes(color), folderId);
    await this.cx.host.setFlag(accountId, folderId, ids, color).catch((e) => this.cx.toastError(e));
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
    apply_locally(this.cx, ids, { unread: !read }, folderId);
    this.adjustFolderUnread(read ? -ids.length : ids.length);
    await this.cx.host.setRead(accountId, folderId, ids, read).catch((e) => this.cx.toastError(e));
  }

  async toggleRead(): Promise<void> {
    const targets = this.targets();
    await this.markRead(toggled_read(targets), targets);
  }

  isPinned(): boolean {
    const s = this.state;
    return all_pinned(s.accountId ? s.pins[s.accountId] ?? [] : [], this.targets());
  }

  togglePin(targets = this.targets()): void {
    const s = this.state;
    if (!s.accountId || !targets.length) return;
    const pins = toggle_pins(s.pins[s.accountId] ?? [], targets, (m) => ({ folderId: m.folderId, id: m.id, summary: m }));
    this.cx.dispatch({ type: 'pins', accountId: s.accountId, pins });
    store_pins(this.cx);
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
    const accountId = s.accountId;
    const folder = current_folder(s);
    if (!accountId || !folder || (folder.role !== 'trash' && folder.role !== 'junk')) return;
    if (!(await this.cx.confirm(question, okLabel))) return;
    this.reading.clearSelection();
    const ids = (shown_list(this.state)?.messages ?? []).map((m) => m.id);
    await this.runOptimistic(accountId, folder.id, ids, () => this.cx.host.emptyFolder(accountId, folder.id));
    void this.lists.loadListPage(0, true);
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
    if (!(await this.cx.confirm(archive_section_question(ids.length, word as SectionWord, !!shown_list(this.state)?.hasMore), 'Archive'))) return;
    if (ids.some((id) => selected_ids(this.state.sel).includes(id))) this.reading.clearSelection();
    await this.archiveMessages(ids);
  }

  async deleteSection(word: SectionWord | string, ids: string[]): Promise<void> {
    const s = this.state;
    const accountId = s.accountId;
    const folderId = current_folder_id(s);
    if (!accountId || !folderId || !ids.length) return;
    const trash = trash_folder(account_folders(s));
    const permanent = !trash || trash.id === folderId;
    if (!(await this.cx.confirm(delete_section_question(ids.length, word as SectionWord, permanent, !!shown_list(s)?.hasMore), 'Delete'))) return;
    if (ids.some((id) => selected_ids(this.state.sel).includes(id))) this.reading.clearSelection();
    const trashId = permanent ? (trash ? trash.id : null) : trash!.id;
    await this.runOptimistic(accountId, folderId, ids, () => this.cx.host.deleteMessages(accountId, folderId, ids, trashId));
  }
}
