// The displayed rows of the main window, rebuilt only when one of their
// inputs changes (the selection takes part because of the filter's rule).
import type { MessageSummary } from '../../bridge/types';
import type { ConversationRow, PinnedMessage } from '../../features/messageList/rows';
import { filter_active, view_rows } from '../../features/messageList/rows';
import type { MainState } from './model';
import { current_account, current_folder_id, current_view, sent_needed, shown_list } from './model';
import { smart_model } from './smart';

let last: { inputs: unknown[]; rows: ConversationRow[] } | null = null;

// The inputs are compared by identity: an absent list is always this one,
// never a fresh empty array, or no call would ever find the rows it built.
const NO_PINS: PinnedMessage[] = [];
const NO_MESSAGES: MessageSummary[] = [];

// The rows drawn: while the Smart Inbox applies, those of its shown section.
export function displayed_rows(s: MainState): ConversationRow[] {
  const rows = all_rows(s);
  return smart_model(s, rows)?.display ?? rows;
}

// Every row of the view, before any Smart Inbox split.
export function all_rows(s: MainState): ConversationRow[] {
  const list = shown_list(s);
  const pins = (s.accountId ? s.pins[s.accountId] : undefined) ?? NO_PINS;
  const vipView = current_view(s)?.type === 'vip';
  const selection = filter_active(s.filter) ? s.sel.selected.concat(s.sel.selectedId ?? [], s.sel.opened?.id ?? []) : null;
  const sent = sent_needed(s) ? s.sent.messages : NO_MESSAGES;
  const inputs = [list, pins, vipView, s.vips, s.settings.threading, sent, s.filter, selection?.join('\n'), current_folder_id(s), s.accountId];
  if (last && last.inputs.length === inputs.length && last.inputs.every((v, i) => v === inputs[i])) return last.rows;
  const rows = list
    ? view_rows({
        messages: list.messages,
        folderId: current_folder_id(s),
        pins,
        vipView,
        vips: new Set(s.vips),
        threading: s.settings.threading,
        sent,
        accountAddress: current_account(s)?.email ?? '',
        filter: s.filter,
        selectedIds: new Set(selection ?? []),
      })
    : pins.length
      ? view_rows({
          messages: [],
          folderId: current_folder_id(s),
          pins,
          vipView,
          vips: new Set(s.vips),
          threading: false,
          sent: [],
          accountAddress: '',
          filter: s.filter,
          selectedIds: new Set(selection ?? []),
        })
      : [];
  last = { inputs, rows };
  return rows;
}
