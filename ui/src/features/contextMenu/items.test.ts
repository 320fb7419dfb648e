import { describe, expect, it } from 'vitest';
import type { Folder, MessageSummary } from '../../bridge/types';
import type { ContextMenuInput, MenuEntry } from './items';
import { context_menu_items, place_menu, submenu_direction } from './items';

function msg(id: string, extra: Partial<MessageSummary> = {}): MessageSummary {
  return {
    id, folderId: 'INBOX', from: { name: null, email: 'Ann@Example.org' }, to: [], subject: id, preview: '', date: null, unread: false,
    flagged: false, flagColor: null, hasAttachments: false, attachmentNames: [], attachmentPlaces: [], mailKind: null, mailKindReason: null, threadKey: null,
    logoDomain: null, ...extra,
  };
}

const folders: Folder[] = [
  { id: 'INBOX', name: 'Inbox', role: 'inbox', unread: 0, total: 0, depth: 0, selectable: true },
  { id: 'Work', name: 'Work', role: null, unread: 0, total: 0, depth: 0, selectable: true },
  { id: 'Work/2026', name: '2026', role: null, unread: 0, total: 0, depth: 1, selectable: true },
  { id: 'NoSelect', name: 'Group', role: null, unread: 0, total: 0, depth: 0, selectable: false },
];

const base: ContextMenuInput = {
  targets: [msg('1')], selectionCount: 1, vips: new Set(), smartInbox: false, senders: {}, canArchive: true, allPinned: false, folders, currentFolderId: 'INBOX',
};

function labels(items: MenuEntry[]): string[] {
  return items.map((i) => (i.kind === 'sep' ? '—' : i.label));
}

function sub(items: MenuEntry[], label: string): MenuEntry[] {
  const s = items.find((i) => i.kind === 'sub' && i.label === label);
  if (!s || s.kind !== 'sub') throw new Error(`no submenu ${label}`);
  return s.items;
}

describe('context_menu_items', () => {
  it('one message: replies, raw source with a Ctrl hint, VIP, then the actions', () => {
    const items = context_menu_items(base);
    expect(labels(items)).toEqual([
      'Reply', 'Reply All', 'Forward', '—', 'Show Raw Message', '—', 'Add Sender to VIP', '—',
      'Archive', 'Delete', '—', 'Pin to Top', '—', 'Mark as Read', 'Mark as Unread', '—', 'Move to', 'Flag',
    ]);
    const hints = items.flatMap((i) => (i.kind === 'item' && i.hint ? [i.hint] : []));
    expect(hints).toEqual(['R', 'Shift+R', 'F', 'Ctrl+Alt+U', 'E', 'Del', 'Ctrl+Shift+P']);
    expect(hints.join('')).not.toContain('⌘');
  });

  it('a multi-selection has no reply rows and no sender rows', () => {
    const items = context_menu_items({ ...base, targets: [msg('1'), msg('2', { unread: true })], selectionCount: 2 });
    expect(labels(items)).toEqual(['Archive', 'Delete', '—', 'Pin to Top', '—', 'Mark as Read', 'Mark as Unread', '—', 'Move to', 'Flag']);
  });

  it('with the Smart Inbox: "Move Sender to" with the placed section checked', () => {
    const items = context_menu_items({ ...base, smartInbox: true, vips: new Set(['ann@example.org']), senders: { 'ann@example.org': 'newsletters' } });
    expect(labels(items).slice(6, 9)).toEqual(['Remove Sender from VIP', 'Move Sender to', '—']);
    const moves = sub(items, 'Move Sender to');
    expect(moves.map((i) => (i.kind === 'item' ? [i.label, i.checked ?? null, !!i.disabled] : '—'))).toEqual([
      ['VIP', true, false], ['Personal', false, false], ['Notifications', false, false], ['Newsletters', true, false], '—', ['Let Smart Inbox Decide', null, false],
    ]);
    expect(moves.at(-1)).toMatchObject({ command: { id: 'set-sender-section', address: 'ann@example.org', section: null } });
  });

  it('"Let Smart Inbox Decide" is disabled without an entry', () => {
    const moves = sub(context_menu_items({ ...base, smartInbox: true }), 'Move Sender to');
    expect(moves.at(-1)).toMatchObject({ disabled: true });
  });

  const stateCases: [string, Partial<ContextMenuInput>, Record<string, [boolean, string?]>][] = [
    ['read targets', {}, { 'Mark as Read': [true], 'Mark as Unread': [false], Archive: [false] }],
    ['all unread', { targets: [msg('1', { unread: true })] }, { 'Mark as Read': [false], 'Mark as Unread': [true] }],
    ['cannot archive', { canArchive: false }, { Archive: [true] }],
    ['all pinned', { allPinned: true }, { Unpin: [false] }],
  ];
  it.each(stateCases)('enabled states: %s', (_n, over, expected) => {
    const items = context_menu_items({ ...base, ...over });
    for (const [label, [disabled]] of Object.entries(expected)) {
      const it = items.find((i) => i.kind === 'item' && i.label === label);
      expect(it, label).toBeDefined();
      expect(!!(it as { disabled?: boolean }).disabled, label).toBe(disabled);
    }
  });

  it('"Move to": selectable folders other than the current one, indented, then New Folder…', () => {
    const moves = sub(context_menu_items(base), 'Move to');
    expect(moves.map((i) => (i.kind === 'item' ? `${i.label}@${i.depth ?? 0}` : '—'))).toEqual(['Work@0', '2026@1', '—', 'New Folder…@0']);
  });

  it('"Flag": a colour is checked when every target has it (no colour counts as red); Clear Flag needs a flagged target', () => {
    const flags = sub(context_menu_items({ ...base, targets: [msg('1', { flagged: true }), msg('2', { flagged: true, flagColor: 'red' })], selectionCount: 2 }), 'Flag');
    const checked = flags.flatMap((i) => (i.kind === 'item' && i.checked ? [i.label] : []));
    expect(checked).toEqual(['Red']);
    expect(flags.at(-1)).toMatchObject({ label: 'Clear Flag', disabled: false });
    expect(sub(context_menu_items(base), 'Flag').at(-1)).toMatchObject({ disabled: true });
  });
});

describe('placement', () => {
  it.each([
    ['at the pointer', 100, 100, { left: 100, top: 100 }],
    ['near the bottom-right corner it stays 8 px inside', 990, 790, { left: 1000 - 220 - 8, top: 800 - 400 - 8 }],
    ['near the top-left corner', 2, 3, { left: 8, top: 8 }],
  ])('%s', (_n, x, y, expected) => {
    expect(place_menu(x, y, 220, 400, 1000, 800)).toEqual(expected);
  });

  it('a menu taller than the window keeps its top 8 px inside', () => {
    expect(place_menu(50, 50, 220, 900, 1000, 800).top).toBe(8);
  });

  it.each([
    ['room on both sides', { right: 500, top: 100 }, { left: false, up: false }],
    ['near the right edge it opens to the left', { right: 800, top: 100 }, { left: true, up: false }],
    ['near the bottom it opens upwards', { right: 500, top: 600 }, { left: false, up: true }],
    ['exactly fitting stays', { right: 760, top: 480 }, { left: false, up: false }],
  ])('submenu: %s', (_n, row, expected) => {
    expect(submenu_direction(row, 1000, 800)).toEqual(expected);
  });
});
