// The main window's one table of command handlers: the menu bar, the keys
// and the list's context menu all end here (see lib/commands.ts).
import type { CommandHandlers, ReplyMode } from '../../lib/commands';
import { paste_plain_text } from '../../lib/edit_menu';
import type { MessageSummary } from '../../bridge/types';
import type { ComposeRequest } from '../../features/compose/types';
import type { MainEffects } from './effects';
import { current_folder_id } from './model';
import { all_rows, displayed_rows } from './rows';
import { action_targets, is_multi, row_index, selected_ids } from './selection';

export interface WindowControls {
  openCompose: (request: ComposeRequest) => void;
  openSettings: (tab: string | null) => void;
  toggleSidebar: () => void;
  openAbout: () => void;
  checkUpdatesNow: () => void;
}

// Reply, reply all or forward to the one selected message: the message
// opened inside a conversation, else the head of the selected row.
export async function reply_from_selection(fx: MainEffects, open: (r: ComposeRequest) => void, mode: ReplyMode): Promise<void> {
  const s = fx.state;
  if (!s.accountId || !current_folder_id(s) || selected_ids(s.sel).length !== 1) return;
  if (s.sel.openConvKey && s.sel.opened) {
    open({ mode, source: s.sel.opened });
    return;
  }
  const rows = all_rows(s);
  const id = s.sel.selectedId;
  const head = (id ? row_index(rows).get(id)?.message : undefined) ?? action_targets(s.sel, rows)[0];
  if (head) await reply_to(fx, open, mode, head);
}

// Reply, reply all or forward to this message of the current folder (the
// row toolbar's row head): the opened message when it is that one, else its
// detail.
export async function reply_to(fx: MainEffects, open: (r: ComposeRequest) => void, mode: ReplyMode, message: MessageSummary): Promise<void> {
  const opened = fx.state.sel.opened;
  try {
    const source = opened && opened.id === message.id ? opened : await fx.reading.loadDetail(message);
    open({ mode, source });
  } catch (e) {
    fx.cx.toastError(e);
  }
}

export function command_handlers(fx: MainEffects, ui: WindowControls): CommandHandlers {
  return {
    'document-select-all': () => document.execCommand('selectAll'),
    'paste-plain-text': () => void paste_plain_text(),
    'select-all': () => fx.reading.selectAll(),
    about: () => ui.openAbout(),
    'check-updates': () => ui.checkUpdatesNow(),
    'open-settings': (c) => ui.openSettings(c.tab),
    'compose-new': () => {
      if (fx.state.accountId) ui.openCompose({ mode: 'new' });
    },
    'toggle-sidebar': () => ui.toggleSidebar(),
    'toggle-unread-only': () => fx.store.dispatch({ type: 'setFilter', filter: { ...fx.state.filter, unread: !fx.state.filter.unread } }),
    'update-settings': (c) => fx.accounts.updateSettings(c.changes),
    refresh: () => fx.lists.refreshNow(),
    'go-to-mailbox': (c) => fx.accounts.goToMailbox(c.target),
    'reply-from-selection': (c) => void reply_from_selection(fx, ui.openCompose, c.mode),
    'reply-to-opened': (c) => {
      const opened = fx.state.sel.opened;
      if (opened && !is_multi(fx.state.sel)) ui.openCompose({ mode: c.mode, source: opened });
    },
    archive: () => void fx.actions.archiveSelected(),
    delete: () => void fx.actions.deleteSelected(),
    'set-read': (c) => void fx.actions.markRead(c.read),
    'set-flag': (c) => void fx.actions.setFlag(c.color),
    'toggle-pin': () => fx.actions.togglePin(),
    'show-raw': () => fx.content.showRawSource(),
    'toggle-vip': (c) => fx.actions.toggleVip(c.address),
    'set-sender-section': (c) => fx.accounts.setSenderSection(c.address, c.section),
    move: (c) => void fx.actions.moveSelected(c.folderId),
    'new-folder': () => fx.actions.openNewFolderForTargets(),
    'open-row': (c) => {
      const row = displayed_rows(fx.state).find((r) => r.message.id === c.messageId);
      if (row) fx.reading.openMessage(row.message);
    },
    'select-range': (c) => {
      // The anchor stays where the range started.
      const anchor = fx.state.sel.anchor;
      fx.reading.selectMessages(c.ids, c.primary);
      fx.store.dispatch({ type: 'select', sel: { anchor } });
    },
    'expand-row': (c) => {
      const s = fx.state;
      const byDefault = s.settings.threading && s.settings.expandConversations;
      const open = s.expanded.includes(c.key) !== byDefault;
      if (open !== c.expand) fx.store.dispatch({ type: 'toggleExpand', key: c.key });
    },
  };
}
