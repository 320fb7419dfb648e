// The application menu's side in the main window: which command an item id
// from the host stands for, and the state the host checks and enables its
// items from.
import type { FlagColor, MenuState } from '../../bridge/types';
import type { MainCommand } from '../../lib/commands';
import type { InterfaceSettings, Theme, ThemeChoice } from '../../lib/settings';

export interface MenuContext {
  editableFocus: boolean;
  // The keys' place is the list or the reader (lib/edit_menu.ts keys_place).
  messageKeys: boolean;
  overlay: boolean;
  rowsDisplayed: boolean;
  hasAccount: boolean;
  settings: Pick<InterfaceSettings, 'threading' | 'lightReader'>;
}

const THEMES: readonly ThemeChoice[] = ['system', 'light', 'dark'];
const FLAG_IDS: readonly FlagColor[] = ['red', 'orange', 'yellow', 'green', 'blue', 'purple', 'gray'];

// The message commands: ignored while the first-run overlay is shown and
// while the keys are in a pane other than the list and the reader.
function message_command(id: string): MainCommand | null | undefined {
  switch (id) {
    case 'reply':
      return { id: 'reply-from-selection', mode: 'reply' };
    case 'reply-all':
      return { id: 'reply-from-selection', mode: 'replyAll' };
    case 'forward':
      return { id: 'reply-from-selection', mode: 'forward' };
    case 'archive':
      return { id: 'archive' };
    case 'delete':
      return { id: 'delete' };
    case 'mark-read':
      return { id: 'set-read', read: true };
    case 'mark-unread':
      return { id: 'set-read', read: false };
    case 'flag-clear':
      return { id: 'set-flag', color: null };
    case 'toggle-pin':
      return { id: 'toggle-pin' };
    case 'show-raw':
      return { id: 'show-raw' };
  }
  if (id.startsWith('flag-')) {
    const color = id.slice(5) as FlagColor;
    return FLAG_IDS.includes(color) ? { id: 'set-flag', color } : null;
  }
  return undefined;
}

// The command of a menu item id, or null when it does nothing now.
export function menu_command(id: string, c: MenuContext): MainCommand | null {
  switch (id) {
    case 'select-all':
      if (c.editableFocus) return { id: 'document-select-all' };
      return !c.overlay && c.rowsDisplayed ? { id: 'select-all' } : null;
    case 'paste-match-style':
      return c.editableFocus ? { id: 'paste-plain-text' } : null;
    case 'about':
      return { id: 'about' };
    case 'check-updates':
      return { id: 'check-updates' };
    case 'settings':
      return { id: 'open-settings', tab: null };
    case 'accounts':
      return { id: 'open-settings', tab: 'accounts' };
    case 'new-message':
      return c.hasAccount ? { id: 'compose-new' } : null;
    case 'toggle-sidebar':
      return { id: 'toggle-sidebar' };
    case 'toggle-unread-only':
      return { id: 'toggle-unread-only' };
    case 'toggle-threading':
      return { id: 'update-settings', changes: { threading: !c.settings.threading } };
    case 'toggle-light-reader':
      return { id: 'update-settings', changes: { lightReader: !c.settings.lightReader } };
    case 'refresh':
      return { id: 'refresh' };
  }
  if (id.startsWith('theme-')) {
    const theme = id.slice(6);
    return THEMES.includes(theme as ThemeChoice) ? { id: 'update-settings', changes: { theme: theme as ThemeChoice } } : null;
  }
  if (id.startsWith('go-')) return { id: 'go-to-mailbox', target: id.slice(3) };
  const message = message_command(id);
  if (message === undefined) return null;
  // An item arrives alike from its accelerator and from the menu bar: it
  // acts as the message keys do, only from the list or the reader.
  return c.overlay || !c.messageKeys ? null : message;
}

export interface MenuStateInput {
  sidebarShown: boolean;
  unreadOnly: boolean;
  settings: Pick<InterfaceSettings, 'threading' | 'theme' | 'lightReader'>;
  effectiveTheme: Theme;
  selectionCount: number;
  overlay: boolean;
}

export function menu_state(i: MenuStateInput): MenuState {
  const theme = i.settings.theme === 'light' || i.settings.theme === 'dark' ? i.settings.theme : 'system';
  return {
    sidebar: i.sidebarShown,
    unreadOnly: i.unreadOnly,
    threading: i.settings.threading,
    theme,
    lightReader: i.settings.lightReader,
    lightReaderAvailable: i.effectiveTheme === 'dark',
    selection: i.overlay ? 0 : i.selectionCount,
  };
}

export function same_menu_state(a: MenuState | null, b: MenuState): boolean {
  if (!a) return false;
  return (Object.keys(b) as (keyof MenuState)[]).every((k) => a[k] === b[k]);
}
