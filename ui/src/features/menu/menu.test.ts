import { describe, expect, it } from 'vitest';
import type { MenuContext, MenuStateInput } from './menu';
import { menu_command, menu_state, same_menu_state } from './menu';

const base: MenuContext = { editableFocus: false, messageKeys: true, overlay: false, rowsDisplayed: true, hasAccount: true, settings: { threading: true, lightReader: false } };

describe('menu_command', () => {
  const cases: [string, Partial<MenuContext>, unknown][] = [
    ['select-all', {}, { id: 'select-all' }],
    ['select-all', { editableFocus: true }, { id: 'document-select-all' }],
    ['select-all', { rowsDisplayed: false }, null],
    ['select-all', { overlay: true }, null],
    ['paste-match-style', { editableFocus: true }, { id: 'paste-plain-text' }],
    ['paste-match-style', {}, null],
    ['about', {}, { id: 'about' }],
    ['check-updates', {}, { id: 'check-updates' }],
    ['settings', {}, { id: 'open-settings', tab: null }],
    ['accounts', {}, { id: 'open-settings', tab: 'accounts' }],
    ['settings', { overlay: true, hasAccount: false }, { id: 'open-settings', tab: null }],
    ['new-message', {}, { id: 'compose-new' }],
    ['new-message', { hasAccount: false }, null],
    ['toggle-sidebar', {}, { id: 'toggle-sidebar' }],
    ['toggle-unread-only', {}, { id: 'toggle-unread-only' }],
    ['toggle-threading', {}, { id: 'update-settings', changes: { threading: false } }],
    ['toggle-light-reader', {}, { id: 'update-settings', changes: { lightReader: true } }],
    ['theme-dark', {}, { id: 'update-settings', changes: { theme: 'dark' } }],
    ['theme-system', {}, { id: 'update-settings', changes: { theme: 'system' } }],
    ['theme-mauve', {}, null],
    ['refresh', {}, { id: 'refresh' }],
    ['go-inbox', {}, { id: 'go-to-mailbox', target: 'inbox' }],
    ['go-vip', {}, { id: 'go-to-mailbox', target: 'vip' }],
    ['go-archive', {}, { id: 'go-to-mailbox', target: 'archive' }],
    ['reply', {}, { id: 'reply-from-selection', mode: 'reply' }],
    ['reply-all', {}, { id: 'reply-from-selection', mode: 'replyAll' }],
    ['forward', {}, { id: 'reply-from-selection', mode: 'forward' }],
    ['archive', {}, { id: 'archive' }],
    ['delete', {}, { id: 'delete' }],
    ['delete', { overlay: true }, null],
    ['mark-read', {}, { id: 'set-read', read: true }],
    ['mark-unread', {}, { id: 'set-read', read: false }],
    ['flag-clear', {}, { id: 'set-flag', color: null }],
    ['flag-purple', {}, { id: 'set-flag', color: 'purple' }],
    ['flag-gray', { overlay: true }, null],
    ['flag-plaid', {}, null],
    ['toggle-pin', {}, { id: 'toggle-pin' }],
    ['show-raw', {}, { id: 'show-raw' }],
    ['show-raw', { overlay: true }, null],
    // The keys in the folder pane: its message items do nothing, the window's own act.
    ['mark-unread', { messageKeys: false }, null],
    ['reply', { messageKeys: false }, null],
    ['flag-red', { messageKeys: false }, null],
    ['select-all', { messageKeys: false }, { id: 'select-all' }],
    ['go-inbox', { messageKeys: false }, { id: 'go-to-mailbox', target: 'inbox' }],
    ['zoom-in', {}, null],
    ['no-such-item', {}, null],
  ];
  it.each(cases)('%s %o', (id, ctx, command) => {
    expect(menu_command(id, { ...base, ...ctx })).toEqual(command);
  });
});

describe('menu_state', () => {
  const input: MenuStateInput = {
    sidebarShown: true, unreadOnly: false, settings: { threading: true, theme: 'system', lightReader: false }, effectiveTheme: 'light', selectionCount: 2, overlay: false,
  };
  const cases: [string, Partial<MenuStateInput>, Record<string, unknown>][] = [
    ['the selection count', {}, { selection: 2, lightReaderAvailable: false, theme: 'system' }],
    ['no selection while the overlay is shown', { overlay: true }, { selection: 0 }],
    ['light reader available in the dark', { effectiveTheme: 'dark' }, { lightReaderAvailable: true }],
    ['the theme setting, not the effective theme', { settings: { threading: false, theme: 'dark', lightReader: true } }, { theme: 'dark', threading: false, lightReader: true }],
    ['sidebar and unread filter', { sidebarShown: false, unreadOnly: true }, { sidebar: false, unreadOnly: true }],
  ];
  it.each(cases)('%s', (_n, over, expected) => {
    expect(menu_state({ ...input, ...over })).toMatchObject(expected);
  });

  it('is sent again only when one of its values changed', () => {
    const a = menu_state(input);
    expect(same_menu_state(null, a)).toBe(false);
    expect(same_menu_state(a, menu_state({ ...input }))).toBe(true);
    expect(same_menu_state(a, menu_state({ ...input, selectionCount: 3 }))).toBe(false);
  });
});
