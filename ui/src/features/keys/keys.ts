// The main window's keyboard: which command a key-down stands for, and
// whether the browser's own action is to be prevented.
import type { MainCommand } from '../../lib/commands';
import type { KeyFocus } from '../../lib/edit_menu';

export interface KeyInput {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export interface KeyRow {
  id: string;
  key: string;
  threadLength: number;
  expanded: boolean;
}

export interface KeyContext {
  overlay: boolean;
  // Where the focus is (lib/edit_menu.ts key_focus).
  focus: KeyFocus;
  // The displayed row heads, in display order.
  rows: readonly KeyRow[];
  selectedId: string | null;
  anchor: string | null;
  multi: boolean;
  hasTargets: boolean;
  hasOpened: boolean;
}

export interface KeyDecision {
  command: MainCommand | null;
  prevent: boolean;
}

const NOTHING: KeyDecision = { command: null, prevent: false };

function run(command: MainCommand, prevent = true): KeyDecision {
  return { command, prevent };
}

function step(k: KeyInput, c: KeyContext, delta: 1 | -1): KeyDecision {
  // The arrows never scroll the page, even with no row to go to.
  if (c.rows.length === 0) return { command: null, prevent: true };
  const at = c.selectedId ? c.rows.findIndex((r) => r.id === c.selectedId) : -1;
  const to = at < 0 ? 0 : at + delta;
  if (to < 0 || to >= c.rows.length) return { command: null, prevent: true };
  const target = c.rows[to];
  if (k.shiftKey && c.anchor) {
    const from = c.rows.findIndex((r) => r.id === c.anchor);
    if (from >= 0) {
      const [a, b] = from <= to ? [from, to] : [to, from];
      return run({ id: 'select-range', ids: c.rows.slice(a, b + 1).map((r) => r.id), primary: target.id });
    }
  }
  return run({ id: 'open-row', messageId: target.id });
}

export function key_command(k: KeyInput, c: KeyContext): KeyDecision {
  // With Alt held a key is no shortcut of the list's: Alt+E and Alt+F
  // belong to the menu bar and the input method. A text field edits with
  // every key it gets.
  if (c.overlay || c.focus === 'text' || k.altKey) return NOTHING;
  const mod = k.ctrlKey || k.metaKey;
  // The window's own chords act from any pane, as their menu items do; a
  // single key is a message key, and acts only in the list or the reader
  // (in the folder pane ArrowDown and Delete are the pane's own).
  if (!mod && c.focus !== 'messages') return NOTHING;
  if (mod) {
    const l = k.key.toLowerCase();
    if (l === 'n') return run({ id: 'compose-new' });
    if (l === 'a') return c.rows.length > 0 ? run({ id: 'select-all' }) : NOTHING;
    return NOTHING;
  }
  switch (k.key) {
    case 'ArrowDown':
    case 'j':
      return step(k, c, 1);
    case 'ArrowUp':
    case 'k':
      return step(k, c, -1);
    case 'ArrowRight':
    case 'ArrowLeft': {
      if (c.multi || !c.selectedId) return NOTHING;
      const row = c.rows.find((r) => r.id === c.selectedId);
      if (!row || row.threadLength <= 1) return NOTHING;
      return run({ id: 'expand-row', key: row.key, expand: k.key === 'ArrowRight' });
    }
    case 'Escape':
      return c.multi && c.rows.some((r) => r.id === c.selectedId) ? run({ id: 'open-row', messageId: c.selectedId! }, false) : NOTHING;
    case 'Delete':
    case 'Backspace':
      return c.hasTargets ? run({ id: 'delete' }) : NOTHING;
    case 'e':
    case 'E':
      return k.shiftKey ? NOTHING : run({ id: 'archive' });
    case 'r':
    case 'R':
      return c.hasOpened && !c.multi ? run({ id: 'reply-to-opened', mode: k.shiftKey ? 'replyAll' : 'reply' }) : NOTHING;
    case 'f':
      return c.hasOpened && !c.multi ? run({ id: 'reply-to-opened', mode: 'forward' }) : NOTHING;
  }
  return NOTHING;
}
