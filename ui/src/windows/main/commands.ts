// The main window's one table of command handlers: the menu bar, the keys
// and the list's context menu all end here (see lib/commands.ts).
import type { CommandHandlers, ReplyMode } from '../../lib/commands';
import { paste_plain_text } from '../../lib/edit_menu';
import type { MessageSummary } from '../../bridge/types';
import type { ComposeRequest } from '../../features/compose/types';
import type { MainEffects } from './effects';
import { current_folder_id } from './model';
import { all_rows, displayed_rows, targets_of } from './rows';
import { action_targets, is_multi, row_index, selected_ids } from './selection';

export interface WindowControls {
  openCompose: (request: ComposeRequest) => void;
  openSettings: (tab: string | null) => void;
  toggleSidebar: () => void;
  openAbout: () => void;
  checkUpdatesNow: () => void;
  openNewFolder: (ids: string[]) => void;
}

// The message actions the table reaches (the effects carry them out).
export interface MessageActions {
  archiveSelected: () => void;
  deleteSelected: () => void;
  moveSelected: (folderId: string) => void;
  markRead: (read: boolean) => void;
  setFlag: (color: import('../../bridge/types').FlagColor | null) => void;
  togglePin: () => void;
  showRawSource: () => void;
  toggleVip: (address: string) => void;
}

// The message actions of the effects, in the shape the table calls.
export function effect_actions(fx: MainEffects): MessageActions & SectionActions {
  return {
    archiveSelected: () => void fx.archiveSelected(),
    deleteSelected: () => void fx.deleteSelected(),
    moveSelected: (folderId) => void fx.moveSelected(folderId),
    markRead: (read) => void fx.markRead(read),
    setFlag: (color) => void fx.setFlag(color),
    togglePin: () => fx.togglePin(),
    showRawSource: () => fx.showRawSource(),
    toggleVip: (address) => fx.toggleVip(address),
    markSectionRead: (section, ids) => void fx.markSectionRead(section, ids),
    archiveSection: (section, ids) => void fx.archiveSection(section, ids),
    deleteSection: (section, ids) => void fx.deleteSection(section, ids),
  };
}

// The Smart Inbox's bulk links on the notifications and newsletters tabs.
export interface SectionActions {
  markSectionRead: (section: string, ids: string[]) => void;
  archiveSection: (section: string, ids: string[]) => void;
  deleteSection: (section: string, ids: string[]) => void;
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
    const source = opened && opened.id === message.id ? opened : await fx.loadDetail(message);
    open({ mode, source });
  } catch (e) {
    fx.toastError(e);
  }
}

export function command_handlers(fx: MainEffects, ui: WindowControls, actions: MessageActions): CommandHandlers {
  const targetIds = () => targets_of(fx.state).map((m) => m.id);
  return {
    'document-select-all': () => document.execCommand('selectAll'),
    'paste-plain-text': () => void paste_plain_text(),
    'select-all': () => fx.selectAll(),
    about: () => ui.openAbout(),
    'check-updates': () => ui.checkUpdatesNow(),
    'open-settings': (c) => ui.openSettings(c.tab),
    'compose-new': () => {
      if (fx.state.accountId) ui.openCompose({ mode: 'new' });
    },
    'toggle-sidebar': () => ui.toggleSidebar(),
    'toggle-unread-only': () => fx.store.dispatch({ type: 'setFilter', filter: { ...fx.state.filter, unread: !fx.state.filter.unread } }),
    'update-settings': (c) => fx.updateSettings(c.changes),
    refresh: () => fx.refreshNow(),
    'go-to-mailbox': (c) => fx.goToMailbox(c.target),
    'reply-from-selection': (c) => void reply_from_selection(fx, ui.openCompose, c.mode),
    'reply-to-opened': (c) => {
      const opened = fx.state.sel.opened;
      if (opened && !is_multi(fx.state.sel)) ui.openCompose({ mode: c.mode, source: opened });
    },
    archive: () => actions.archiveSelected(),
    delete: () => actions.deleteSelected(),
    'set-read': (c) => actions.markRead(c.read),
    'set-flag': (c) => actions.setFlag(c.color),
    'toggle-pin': () => actions.togglePin(),
    'show-raw': () => actions.showRawSource(),
    'toggle-vip': (c) => actions.toggleVip(c.address),
    'set-sender-section': (c) => fx.setSenderSection(c.address, c.section),
    move: (c) => actions.moveSelected(c.folderId),
    'new-folder': () => ui.openNewFolder(targetIds()),
    'open-row': (c) => {
      const row = displayed_rows(fx.state).find((r) => r.message.id === c.messageId);
      if (row) fx.openMessage(row.message);
    },
    'select-range': (c) => {
      // The anchor stays where the range started.
      const anchor = fx.state.sel.anchor;
      fx.selectMessages(c.ids, c.primary);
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
