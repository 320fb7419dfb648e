// The message list's context menu as data: which items show for the
// targets, in which order, enabled and checked how, and what each runs.
import type { Folder, MessageSummary } from '../../bridge/types';
import type { MainCommand } from '../../lib/commands';
import { FLAG_COLORS, key_hint } from '../../lib/display';
import type { SmartInboxSection } from '../../lib/settings';

export type MenuIcon =
  | 'reply' | 'reply-all' | 'forward' | 'source' | 'star' | 'inbox' | 'archive' | 'trash' | 'pin'
  | 'envelope-open' | 'envelope' | 'folder' | 'flag' | 'plus';

export type MenuEntry =
  | { kind: 'item'; label: string; command: MainCommand; icon?: MenuIcon; dot?: string; hint?: string; disabled?: boolean; checked?: boolean; depth?: number }
  | { kind: 'sub'; label: string; icon: MenuIcon; items: MenuEntry[]; disabled?: boolean }
  | { kind: 'sep' };

export interface ContextMenuInput {
  targets: readonly MessageSummary[];
  selectionCount: number;
  vips: ReadonlySet<string>;
  smartInbox: boolean;
  senders: Readonly<Record<string, SmartInboxSection>>;
  canArchive: boolean;
  allPinned: boolean;
  folders: readonly Folder[];
  currentFolderId: string | null;
}

const SEP: MenuEntry = { kind: 'sep' };

// The hints name the keys of this platform: Ctrl, never a command glyph.
export const HINTS = {
  reply: 'R',
  replyAll: key_hint('shift+r'),
  forward: 'F',
  raw: key_hint('mod+alt+u'),
  archive: 'E',
  delete: key_hint('delete'),
  pin: key_hint('mod+shift+p'),
} as const;

function move_sender_items(address: string, isVip: boolean, placed: SmartInboxSection | undefined): MenuEntry[] {
  const section = (label: string, key: SmartInboxSection): MenuEntry => ({
    kind: 'item', label, checked: placed === key, command: { id: 'set-sender-section', address, section: key },
  });
  return [
    { kind: 'item', label: 'VIP', checked: isVip, command: { id: 'toggle-vip', address } },
    section('Personal', 'personal'),
    section('Notifications', 'notifications'),
    section('Newsletters', 'newsletters'),
    SEP,
    { kind: 'item', label: 'Let Smart Inbox Decide', disabled: placed === undefined, command: { id: 'set-sender-section', address, section: null } },
  ];
}

export function context_menu_items(c: ContextMenuInput): MenuEntry[] {
  const one = c.selectionCount === 1;
  const first = c.targets[0];
  const address = (first?.from?.email ?? '').toLowerCase();
  const hasSender = one && address !== '';
  const isVip = c.vips.has(address);
  const out: MenuEntry[] = [];
  if (one) {
    out.push(
      { kind: 'item', label: 'Reply', hint: HINTS.reply, icon: 'reply', command: { id: 'reply-from-selection', mode: 'reply' } },
      { kind: 'item', label: 'Reply All', hint: HINTS.replyAll, icon: 'reply-all', command: { id: 'reply-from-selection', mode: 'replyAll' } },
      { kind: 'item', label: 'Forward', hint: HINTS.forward, icon: 'forward', command: { id: 'reply-from-selection', mode: 'forward' } },
      SEP,
      { kind: 'item', label: 'Show Raw Message', hint: HINTS.raw, icon: 'source', command: { id: 'show-raw' } },
      SEP,
    );
  }
  if (hasSender) {
    out.push({ kind: 'item', label: isVip ? 'Remove Sender from VIP' : 'Add Sender to VIP', icon: 'star', command: { id: 'toggle-vip', address } });
    if (!c.smartInbox) out.push(SEP);
    else {
      const own = Object.prototype.hasOwnProperty.call(c.senders, address) ? c.senders[address] : undefined;
      out.push({ kind: 'sub', label: 'Move Sender to', icon: 'inbox', items: move_sender_items(address, isVip, own) }, SEP);
    }
  }
  const anyUnread = c.targets.some((m) => m.unread);
  const allUnread = c.targets.length > 0 && c.targets.every((m) => m.unread);
  const folders: MenuEntry[] = c.folders
    .filter((f) => f.selectable && f.id !== c.currentFolderId)
    .map((f) => ({ kind: 'item', label: f.name, depth: f.depth, command: { id: 'move', folderId: f.id } }));
  const flagOf = (m: MessageSummary) => (m.flagged ? m.flagColor ?? 'red' : null);
  const flags: MenuEntry[] = FLAG_COLORS.map((f) => ({
    kind: 'item',
    label: f.label,
    dot: f.css,
    checked: c.targets.length > 0 && c.targets.every((m) => flagOf(m) === f.color),
    command: { id: 'set-flag', color: f.color },
  }));
  out.push(
    { kind: 'item', label: 'Archive', hint: HINTS.archive, icon: 'archive', disabled: !c.canArchive, command: { id: 'archive' } },
    { kind: 'item', label: 'Delete', hint: HINTS.delete, icon: 'trash', command: { id: 'delete' } },
    SEP,
    { kind: 'item', label: c.allPinned ? 'Unpin' : 'Pin to Top', hint: HINTS.pin, icon: 'pin', command: { id: 'toggle-pin' } },
    SEP,
    { kind: 'item', label: 'Mark as Read', icon: 'envelope-open', disabled: !anyUnread, command: { id: 'set-read', read: true } },
    { kind: 'item', label: 'Mark as Unread', icon: 'envelope', disabled: allUnread, command: { id: 'set-read', read: false } },
    SEP,
    { kind: 'sub', label: 'Move to', icon: 'folder', items: [...folders, ...(folders.length ? [SEP] : []), { kind: 'item', label: 'New Folder…', icon: 'plus', command: { id: 'new-folder' } }] },
    {
      kind: 'sub',
      label: 'Flag',
      icon: 'flag',
      items: [...flags, SEP, { kind: 'item', label: 'Clear Flag', disabled: !c.targets.some((m) => m.flagged), command: { id: 'set-flag', color: null } }],
    },
  );
  return out;
}

export const MENU_MARGIN = 8;
export const SUBMENU_WIDTH_ROOM = 240;
export const SUBMENU_HEIGHT_ROOM = 320;

// Where the menu stands: at the pointer, kept 8 px inside the window.
export function place_menu(x: number, y: number, width: number, height: number, innerWidth: number, innerHeight: number): { left: number; top: number } {
  return {
    left: Math.max(MENU_MARGIN, Math.min(x, innerWidth - width - MENU_MARGIN)),
    top: Math.max(MENU_MARGIN, Math.min(y, innerHeight - height - MENU_MARGIN)),
  };
}

// A submenu opens to the left when it would not fit to the right of its
// row, and upwards when it would not fit below the row's top.
export function submenu_direction(row: { right: number; top: number }, innerWidth: number, innerHeight: number): { left: boolean; up: boolean } {
  return { left: row.right + SUBMENU_WIDTH_ROOM > innerWidth, up: row.top + SUBMENU_HEIGHT_ROOM > innerHeight };
}
