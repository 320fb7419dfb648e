// The rows of the main window, rebuilt only when one of their inputs
// changes (the selection takes part because of the filter's rule), and the
// values derived from them.
import type { MessageSummary } from '../../bridge/types';
import type { ConversationRow, PinnedMessage } from '../../features/messageList/rows';
import { filter_active, view_rows } from '../../features/messageList/rows';
import type { MainState } from './model';
import { account_folders, account_sent, current_account, current_folder, current_folder_id, current_view, drawn_validity, folder_by_role, shown_list, view_sent } from './model';
import { list_key } from './pages';
import type { ListPage } from './pages';
import { reader_conversation, selected_row } from './selection';
import { smart_context, smart_model } from './smart';
import type { SectionCounts } from '../../features/smartInbox/classify';
import { section_counts, smart_inbox_model } from '../../features/smartInbox/classify';

// The inputs are compared by identity: an absent list is always this one,
// never a fresh empty array, or no call would ever find the rows it built.
const NO_PINS: PinnedMessage[] = [];
const NO_MESSAGES: MessageSummary[] = [];

// One remembered answer per caller: the rows of the shown view and those of
// the Inbox behind the sidebar's section counts must not evict each other.
type Memo<T> = (inputs: unknown[], build: () => T) => T;

function memo<T>(): Memo<T> {
  let last: { inputs: unknown[]; value: T } | null = null;
  return (inputs, build) => {
    if (last && last.inputs.length === inputs.length && last.inputs.every((v, i) => v === inputs[i])) return last.value;
    const value = build();
    last = { inputs, value };
    return value;
  };
}

interface RowsOf {
  list: ListPage | null;
  folderId: string | null;
  vipView: boolean;
  sent: MessageSummary[];
}

function build_rows(s: MainState, at: RowsOf, remember: Memo<ConversationRow[]>): ConversationRow[] {
  const pins = (s.accountId ? s.pins[s.accountId] : undefined) ?? NO_PINS;
  const selection = filter_active(s.filter) ? s.sel.selected.concat(s.sel.selectedId ?? [], s.sel.opened?.id ?? []) : null;
  const inputs = [at.list, pins, at.vipView, s.vips, s.settings.threading, at.sent, s.filter, selection?.join('\n'), at.folderId, s.accountId];
  return remember(inputs, () => {
    if (!at.list && !pins.length) return [];
    return view_rows({
      messages: at.list?.messages ?? NO_MESSAGES,
      folderId: at.folderId,
      pins,
      vipView: at.vipView,
      vips: new Set(s.vips),
      threading: at.list ? s.settings.threading : false,
      sent: at.list ? at.sent : NO_MESSAGES,
      accountAddress: at.list ? current_account(s)?.email ?? '' : '',
      filter: s.filter,
      selectedIds: new Set(selection ?? []),
    });
  });
}

const shown_rows = memo<ConversationRow[]>();

// Every row of the view, before any Smart Inbox split: the rows through
// which every message id is looked up (the selected row, the reader's
// conversation, the opened message), so that the reader keeps an opened
// message when its row moves to another section.
export function all_rows(s: MainState): ConversationRow[] {
  return build_rows(
    s,
    { list: shown_list(s), folderId: current_folder_id(s), vipView: current_view(s)?.type === 'vip', sent: view_sent(s) },
    shown_rows,
  );
}

// The rows drawn: while the Smart Inbox applies, those of its shown section.
// They give the navigation order (arrows, Shift ranges, select all).
export function displayed_rows(s: MainState): ConversationRow[] {
  const rows = all_rows(s);
  return smart_model(s, rows)?.display ?? rows;
}

const inbox_rows_memo = memo<ConversationRow[]>();

// The Inbox's rows as its last list in memory gives them, whatever view is
// shown (the sidebar's Smart Inbox counts); null before the Inbox was listed.
export function inbox_rows(s: MainState): ConversationRow[] | null {
  const folders = account_folders(s);
  const inbox = folder_by_role(folders, 'inbox');
  if (!s.accountId || !inbox) return null;
  const view = current_view(s);
  if (view?.type === 'folder' && view.id === inbox.id && !s.query) return all_rows(s);
  const list = s.pageMemory[list_key(s.accountId, inbox.id, '')];
  if (!list) return null;
  return build_rows(s, { list, folderId: inbox.id, vipView: false, sent: account_sent(s) }, inbox_rows_memo);
}

const counts_memo = memo<SectionCounts>();

// The sidebar's Smart Inbox counts of the selected account: for each
// section its rows and unread rows, over the Inbox's rows before the split
// (the list's own model while the Inbox is shown).
export function section_counts_of(s: MainState): SectionCounts | undefined {
  if (!s.settings.smartInbox) return undefined;
  const rows = inbox_rows(s);
  if (!rows) return undefined;
  const shown = smart_model(s, rows);
  if (shown) return counts_memo([shown], () => section_counts(shown.lists));
  const sent = account_sent(s);
  const inputs = [rows, s.vips, s.correspondents, sent, s.settings.smartInboxSenders, current_account(s)?.email];
  return counts_memo(inputs, () => {
    const context = { ...smart_context(s), repliedThreads: new Set(sent.map((m) => m.threadKey ?? '').filter(Boolean)) };
    return section_counts(smart_inbox_model(rows, context, s.settings.smartInboxTab).lists);
  });
}

// ---- derived from the rows ---------------------------------------------------

export function selected_row_of(s: MainState): ConversationRow | null {
  return selected_row(s.sel, all_rows(s));
}

// The thread the reader shows as a conversation, or null. Once another
// view of the same listing is shown (another Smart Inbox tab), the
// selection is gone but the reader still shows its message: with the
// conversation it is listed in.
export function conversation_of(s: MainState): MessageSummary[] | null {
  const rows = all_rows(s);
  const shown = s.sel.shown;
  const kept = s.sel.selectedId === null && !s.sel.selected.length && shown && !shown.inConversation && s.sel.opened;
  if (!kept || shown.at.accountId !== s.accountId || shown.at.folderId !== current_folder_id(s)) {
    return reader_conversation(s.sel, rows, s.settings.readingPane, s.settings.threading);
  }
  if ((shown.at.uidValidity ?? null) !== drawn_validity(s, shown.at.accountId, shown.at.folderId)) return null;
  return reader_conversation({ ...s.sel, selectedId: shown.at.id }, rows, s.settings.readingPane, s.settings.threading);
}

// The welcome card's numbers: in the VIP view or with the filter active,
// those of the rows' messages (pinned rows included, before any Smart
// Inbox split); else the folder's own counts. Counts the server did not give
// are taken from the page when it holds the whole folder, else not known.
export function welcome_counts(s: MainState): { unread: number | null; total: number | null } {
  if (current_view(s)?.type === 'vip' || filter_active(s.filter)) {
    const msgs = all_rows(s).flatMap((r) => r.messages);
    return { unread: msgs.filter((m) => m.unread).length, total: msgs.length };
  }
  const folder = current_folder(s);
  const list = shown_list(s);
  if (!folder) return { unread: 0, total: list?.total ?? 0 };
  if (folder.unread !== null && folder.total !== null) return { unread: folder.unread, total: folder.total };
  if (list && !list.hasMore) return { unread: list.messages.filter((m) => m.unread).length, total: list.total };
  return { unread: null, total: list?.total ?? null };
}
