// The main window's one table of command handlers: the menu bar, the keys
// and the list's context menu all end here (see lib/commands.ts).
import type { CommandHandlers, ReplyMode } from '../../lib/commands';
import { paste_plain_text, select_all_text } from '../../lib/edit_menu';
import type { MessageSummary } from '../../bridge/types';
import type { ComposeRequest } from '../../features/compose/types';
import { message_id, same_message } from '../../lib/message_id';
import type { MainEffects } from './effects';
import { displayed_rows } from './rows';
import { is_multi, selection_count } from './selection';
import type { Place, Target } from './target';
import { selection_target } from './target';

// Opens a compose window for the account given (else the selected one);
// `listed`: the UIDVALIDITY the request's message was listed under.
export type Opener = (request: ComposeRequest, accountId?: string, listed?: number | null) => void;

export interface WindowControls {
  openCompose: Opener;
  openSettings: (tab: string | null) => void;
  toggleSidebar: () => void;
  openAbout: () => void;
  checkUpdatesNow: () => void;
}

// Reply, reply all or forward to one message: a row's (the context menu's
// target), else the message the reader shows (as the keys do, and also
// one opened from another folder inside a conversation, a Sent one), else
// the head of the selected row.
export async function reply_from_selection(fx: MainEffects, open: Opener, mode: ReplyMode, at: Target | null = null): Promise<void> {
  const s = fx.state;
  if (at) {
    if (at.head) await reply_to(fx, open, mode, at.head, at);
    return;
  }
  if (selection_count(s.sel) !== 1) return;
  if (s.sel.opened && s.sel.shown) {
    open({ mode, source: s.sel.opened }, s.sel.shown.at.accountId, s.sel.shown.at.uidValidity);
    return;
  }
  const t = selection_target(s);
  if (t?.head) await reply_to(fx, open, mode, t.head, t);
}

// Reply, reply all or forward to this message of the folder shown (a row's
// head): the opened message when it is that one, else its detail. The
// compose window is set up for the account the gesture was made on, even
// when another is shown by the time the detail comes.
export async function reply_to(fx: MainEffects, open: Opener, mode: ReplyMode, message: MessageSummary, at: Place | null = null): Promise<void> {
  const where = at ?? fx.reading.placeOf(message);
  const place = { ...where, folderId: message.folderId || where.folderId };
  const { opened, shown } = fx.state.sel;
  try {
    // The opened message only when it is this one, listed under the same
    // UIDVALIDITY: once its folder was re-created, its UID is another's.
    const same = opened && shown && same_message(shown.at, message_id(place, message.id));
    const source = same ? opened : await fx.reading.loadDetail(message, place);
    open({ mode, source }, where.accountId, same ? shown.at.uidValidity : place.uidValidity);
  } catch (e) {
    fx.cx.toastError(e);
  }
}

export function command_handlers(fx: MainEffects, ui: WindowControls): CommandHandlers {
  return {
    'document-select-all': () => select_all_text(),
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
    'reply-from-selection': (c) => void reply_from_selection(fx, ui.openCompose, c.mode, c.at),
    'reply-to-opened': (c) => {
      const { opened, shown } = fx.state.sel;
      if (opened && !is_multi(fx.state.sel)) ui.openCompose({ mode: c.mode, source: opened }, shown?.at.accountId, shown?.at.uidValidity);
    },
    // A command drawn on rows carries their target; else it acts on what
    // the reader shows and the list highlights, as of now.
    archive: (c) => void fx.actions.archiveTargets(c.at ?? fx.actions.selection()),
    delete: (c) => void fx.actions.deleteTargets(c.at ?? fx.actions.selection()),
    'set-read': (c) => void fx.actions.markRead(c.read, c.at ?? fx.actions.selection()),
    'set-flag': (c) => void fx.actions.setFlag(c.color, c.at ?? fx.actions.selection()),
    'toggle-pin': (c) => fx.actions.togglePin(c.at ?? fx.actions.selection()),
    'show-raw': (c) => fx.content.showRawSource(c.at ?? null),
    'toggle-vip': (c) => fx.actions.toggleVip(c.address),
    'set-sender-section': (c) => fx.accounts.setSenderSection(c.address, c.section),
    move: (c) => void fx.actions.moveTargets(c.at ?? fx.actions.selection(), c.folderId),
    'new-folder': (c) => fx.actions.openNewFolderForTargets(c.at ?? fx.actions.selection()),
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
