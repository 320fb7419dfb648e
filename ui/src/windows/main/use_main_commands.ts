// The main window's roads to its commands: the keys, the menu bar's `menu`
// events and the list's context menu all run through the one handler table
// (commands.ts); the menu's state goes back to the host whenever it changed.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { MENU_EVENT, MENU_KEY_EVENT, SETTINGS_EVENTS, SETTINGS_WINDOW_LABEL, emitTo, in_host, subscribe, updateMenuState } from '../../bridge';
import type { MenuState, MessageSummary } from '../../bridge/types';
import { key_command } from '../../features/keys/keys';
import { menu_command, menu_state, same_menu_state } from '../../features/menu/menu';
import type { CommandHandlers, MainCommand } from '../../lib/commands';
import { run_command } from '../../lib/commands';
import { FIRST_KEYS_PLACE, dialog_or_menu_open, follow_keys_place, key_focus, keys_place, text_focus } from '../../lib/edit_menu';
import type { KeysPlace } from '../../lib/edit_menu';
import type { Theme } from '../../lib/settings';
import type { MainEffects } from './effects';
import { displayed_rows } from './rows';
import { is_multi, row_index, selected_rows, selection_count } from './selection';
import type { Target } from './target';
import { context_target, targets_of } from './target';

export interface ContextMenuAt {
  x: number;
  y: number;
  target: Target;
  rows: number;
}

export interface MainCommands {
  run: (command: MainCommand) => void;
  // The menu on rows: where it stands, the target fixed at the right-click
  // (which every entry acts on) and how many rows that is.
  contextMenu: ContextMenuAt | null;
  openContextMenu: (m: MessageSummary, x: number, y: number) => void;
  closeContextMenu: () => void;
}

// `blocked`: a modal (the first-run settings, the raw source) has the keys
// and holds back the menu's message commands; so does any dialog or menu
// open over the window (the About box, the context menu, a toolbar menu).
export function useMainCommands(fx: MainEffects, handlers: CommandHandlers, blocked: boolean, effectiveTheme: Theme): MainCommands {
  const [contextMenu, setContextMenu] = useState<ContextMenuAt | null>(null);
  const latest = useRef({ handlers, blocked });
  useLayoutEffect(() => {
    latest.current = { handlers, blocked };
  });
  const run = useCallback((c: MainCommand) => run_command(latest.current.handlers, c), []);
  // The pane the person last clicked or tabbed into: the keys and the
  // menu's message commands act only while it is the list or the reader.
  const place = useRef<KeysPlace>(FIRST_KEYS_PLACE);
  useEffect(() => follow_keys_place(window, (p) => (place.current = p)), []);

  // The keys: the listener is attached anew on every render, so it sees the
  // latest state.
  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      const st = fx.state;
      const shown = displayed_rows(st);
      const byDefault = st.settings.threading && st.settings.expandConversations;
      // The selected id and the anchor as the heads of the rows that hold
      // them: the rows the list draws selected and the keys step from.
      const head = (id: string | null) => (id ? row_index(shown).get(id)?.message.id ?? id : null);
      const decision = key_command(e, {
        overlay: blocked || dialog_or_menu_open(),
        focus: key_focus(place.current),
        rows: shown.map((r) => ({ id: r.message.id, key: r.key, threadLength: r.thread.length, expanded: st.expanded.includes(r.key) !== byDefault })),
        selectedId: head(st.sel.selectedId),
        anchor: head(st.sel.anchor),
        multi: is_multi(st.sel),
        hasTargets: targets_of(st).length > 0,
        hasOpened: st.sel.opened !== null,
      });
      if (decision.prevent) e.preventDefault();
      if (decision.command) run(decision.command);
    };
    window.addEventListener('keydown', down);
    return () => window.removeEventListener('keydown', down);
  });

  // The menu bar's items arrive from the host as `menu` events, and as
  // `menu-key` when their accelerator fired them: a message command's
  // accelerator is a message key, acting only while the keys are in the
  // list or the reader; chosen in the menu it acts wherever they are.
  // Registered once, each works on the latest state.
  useEffect(() => {
    if (!in_host) return;
    const chosen = (id: string, byKey: boolean) => {
      const st = fx.state;
      const command = menu_command(id, {
        editableFocus: text_focus(),
        messageKeys: !byKey || keys_place(place.current) === 'messages',
        overlay: latest.current.blocked || dialog_or_menu_open(),
        rowsDisplayed: displayed_rows(st).length > 0,
        hasAccount: st.accountId !== null,
        settings: st.settings,
      });
      if (command) run(command);
    };
    const menu = subscribe<string>(MENU_EVENT, (e) => chosen(e.payload, false));
    const key = subscribe<string>(MENU_KEY_EVENT, (e) => chosen(e.payload, true));
    return () => {
      menu();
      key();
    };
  }, [fx, run]);

  // A settings record changed here reaches the settings window.
  useEffect(() => {
    if (in_host) fx.accounts.setSettingsSink((record) => void emitTo(SETTINGS_WINDOW_LABEL, SETTINGS_EVENTS.settings, record).catch(() => {}));
  }, [fx]);

  // The menu's state, sent only when one of its values changed.
  const s = fx.state;
  const sentMenu = useRef<MenuState | null>(null);
  const nextMenu = menu_state({
    sidebarShown: s.sidebarShown,
    unreadOnly: s.filter.unread,
    settings: s.settings,
    effectiveTheme,
    selectionCount: selection_count(s.sel),
    overlay: blocked,
  });
  useEffect(() => {
    if (same_menu_state(sentMenu.current, nextMenu)) return;
    sentMenu.current = nextMenu;
    updateMenuState(nextMenu);
  });

  // Right-click on a row: its target is fixed now (the row, or the whole
  // multi-selection it is part of), an unselected row is opened, then the
  // menu opens at the pointer. While the row's message still loads the
  // reader shows the one before it; the menu acts on the row all the same.
  const openContextMenu = useCallback(
    (m: MessageSummary, x: number, y: number) => {
      const sel = fx.state.sel;
      const target = context_target(fx.state, m);
      if (!target || !target.messages.length) return;
      const shown = displayed_rows(fx.state);
      const row = row_index(shown).get(m.id);
      const drawn = selected_rows(sel, shown);
      const inSelection = !!row && drawn.includes(row);
      const rows = inSelection && is_multi(sel) ? drawn.length : 1;
      if (!inSelection) fx.reading.openMessage(m);
      setContextMenu({ x, y, target, rows });
    },
    [fx],
  );
  const closeContextMenu = useCallback(() => setContextMenu(null), []);
  return { run, contextMenu, openContextMenu, closeContextMenu };
}
