import { describe, expect, it } from 'vitest';
import type { KeyContext, KeyInput } from './keys';
import { key_command } from './keys';

const rows = ['a', 'b', 'c', 'd'].map((id) => ({ id, key: `k-${id}`, threadLength: id === 'b' ? 3 : 1, expanded: false }));
const base: KeyContext = {
  overlay: false, focus: 'messages', rows, selectedId: 'b', anchor: 'b', multi: false, hasTargets: true, hasOpened: true,
};

function key(chord: string): KeyInput {
  const parts = chord.split('+');
  const k = parts.pop()!;
  return { key: k, ctrlKey: parts.includes('Ctrl'), metaKey: parts.includes('Meta'), shiftKey: parts.includes('Shift'), altKey: parts.includes('Alt') };
}

describe('key_command', () => {
  const cases: [string, string, Partial<KeyContext>, unknown, boolean][] = [
    ['Mod+N composes in either case', 'Ctrl+N', {}, { id: 'compose-new' }, true],
    ['Cmd+n composes', 'Meta+n', {}, { id: 'compose-new' }, true],
    ['Mod+A selects all rows', 'Ctrl+a', {}, { id: 'select-all' }, true],
    ['Mod+A without rows is the browser\'s', 'Ctrl+a', { rows: [] }, null, false],
    ['another key with Mod does nothing', 'Ctrl+e', {}, null, false],
    ['ArrowDown opens the next row', 'ArrowDown', {}, { id: 'open-row', messageId: 'c' }, true],
    ['j opens the next row', 'j', {}, { id: 'open-row', messageId: 'c' }, true],
    ['k opens the previous row', 'k', {}, { id: 'open-row', messageId: 'a' }, true],
    ['Shift+j gives J and does nothing', 'Shift+J', {}, null, false],
    ['ArrowDown with nothing selected opens the first row', 'ArrowDown', { selectedId: null, anchor: null }, { id: 'open-row', messageId: 'a' }, true],
    ['ArrowUp with a selection off the list opens the first row', 'ArrowUp', { selectedId: 'zz' }, { id: 'open-row', messageId: 'a' }, true],
    ['ArrowDown at the last row does nothing, page does not scroll', 'ArrowDown', { selectedId: 'd' }, null, true],
    ['ArrowUp at the first row does nothing', 'ArrowUp', { selectedId: 'a' }, null, true],
    ['ArrowDown with no rows still keeps the page still', 'ArrowDown', { rows: [] }, null, true],
    ['Shift+ArrowDown selects the range from the anchor', 'Shift+ArrowDown', {}, { id: 'select-range', ids: ['b', 'c'], primary: 'c' }, true],
    ['a further Shift+ArrowDown grows it from the same anchor', 'Shift+ArrowDown', { selectedId: 'c', multi: true }, { id: 'select-range', ids: ['b', 'c', 'd'], primary: 'd' }, true],
    ['Shift+ArrowUp above the anchor', 'Shift+ArrowUp', { selectedId: 'b', anchor: 'c' }, { id: 'select-range', ids: ['a', 'b', 'c'], primary: 'a' }, true],
    ['Shift+ArrowDown without an anchor opens', 'Shift+ArrowDown', { anchor: null }, { id: 'open-row', messageId: 'c' }, true],
    ['ArrowRight expands a conversation', 'ArrowRight', {}, { id: 'expand-row', key: 'k-b', expand: true }, true],
    ['ArrowLeft collapses it', 'ArrowLeft', {}, { id: 'expand-row', key: 'k-b', expand: false }, true],
    ['ArrowRight on a single message does nothing', 'ArrowRight', { selectedId: 'a' }, null, false],
    ['ArrowRight in a multi-selection does nothing', 'ArrowRight', { multi: true }, null, false],
    ['Escape in a multi-selection opens the focused row, default kept', 'Escape', { multi: true }, { id: 'open-row', messageId: 'b' }, false],
    ['Escape without a multi-selection does nothing', 'Escape', {}, null, false],
    ['Delete deletes the targets', 'Delete', {}, { id: 'delete' }, true],
    ['Backspace deletes the targets', 'Backspace', {}, { id: 'delete' }, true],
    ['Delete without targets does nothing', 'Delete', { hasTargets: false }, null, false],
    ['e archives', 'e', {}, { id: 'archive' }, true],
    ['E (caps lock) archives', 'E', {}, { id: 'archive' }, true],
    ['Shift+E does nothing', 'Shift+E', {}, null, false],
    ['r replies to the opened message', 'r', {}, { id: 'reply-to-opened', mode: 'reply' }, true],
    ['Shift+R replies to all', 'Shift+R', {}, { id: 'reply-to-opened', mode: 'replyAll' }, true],
    ['r in a multi-selection does nothing', 'r', { multi: true }, null, false],
    ['r without an opened message does nothing', 'r', { hasOpened: false }, null, false],
    ['f forwards', 'f', {}, { id: 'reply-to-opened', mode: 'forward' }, true],
    ['F does nothing', 'Shift+F', {}, null, false],
    ['nothing with editable focus', 'j', { focus: 'text' }, null, false],
    ['nothing with editable focus, Delete edits the field', 'Delete', { focus: 'text' }, null, false],
    ['nothing with editable focus, even Mod+N', 'Ctrl+n', { focus: 'text' }, null, false],
    ['nothing while the overlay is shown', 'ArrowDown', { overlay: true }, null, false],
    ['Delete in the folder pane is the pane\'s', 'Delete', { focus: 'elsewhere' }, null, false],
    ['e in the folder pane does not archive', 'e', { focus: 'elsewhere' }, null, false],
    ['ArrowDown in the folder pane moves in the pane', 'ArrowDown', { focus: 'elsewhere' }, null, false],
    ['r in the folder pane does not reply', 'r', { focus: 'elsewhere' }, null, false],
    ['Mod+N composes from the folder pane, as its menu item does', 'Ctrl+n', { focus: 'elsewhere' }, { id: 'compose-new' }, true],
    ['Mod+A selects the rows from the folder pane, as the Edit menu does', 'Ctrl+a', { focus: 'elsewhere' }, { id: 'select-all' }, true],
    ['Ctrl+Shift+U is left to the window\'s accelerator', 'Ctrl+Shift+U', {}, null, false],
  ];
  it.each(cases)('%s', (_name, chord, ctx, command, prevent) => {
    const d = key_command(key(chord), { ...base, ...ctx });
    expect(d.command).toEqual(command);
    expect(d.prevent).toBe(prevent);
  });
});
