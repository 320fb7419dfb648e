// What a command names is what the list draws selected. Each gesture
// selects before a change of what the list shows and gives a command after
// it; the command must name exactly the messages of the rows drawn selected
// when it was given (or, with no row drawn selected, at most the one
// message the reader still shows, and only while the reader's own buttons
// act on it), and the selection card must count the same messages.
import { act, fireEvent, waitFor } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import type { World } from './drawn_host';
import { INBOX, button, click, key, live, menu, person, rowAt, rows, settle, start, world } from './drawn_host';
import { unmount } from './main_test_mount';

vi.setConfig({ testTimeout: 30000 });

afterEach(() => {
  unmount();
  sessionStorage.clear();
});

// The messages of the rows drawn selected.
function drawn(): string[] {
  const all = live.rowsOf.displayed_rows(live.fx.state);
  return rows()
    .filter((e) => e.classList.contains('selected'))
    .flatMap((e) => all.find((r) => r.message.id === e.dataset.id)!.messages.map((m) => m.id));
}

function cardCount(): number | null {
  const text = document.querySelector('.selection-card h2')?.textContent;
  return text ? Number(/^(\d+)/.exec(text)![1]) : null;
}

interface Column {
  name: string;
  settings: Record<string, unknown>;
  pins?: string[];
  ready?: (w: World) => void;
  change: (w: World) => Promise<void>;
}

const COLUMNS: Column[] = [
  {
    name: 'a Smart Inbox tab switch',
    settings: { smartInbox: true, smartInboxTab: 'notifications' },
    change: async () => {
      await click([...document.querySelectorAll('button')].find((b) => b.textContent?.startsWith('Personal'))!);
      await waitFor(() => expect(document.querySelector('.msg .msg-subject')?.textContent).toBe('P1'));
    },
  },
  {
    // A conversation of three opened in Personal, with the reader on single
    // messages: Notifications draws only notices, the reader still shows the
    // conversation's newest message with its buttons greyed.
    name: 'a Smart Inbox tab switch away from an open conversation',
    settings: { smartInbox: true, smartInboxTab: 'personal', threading: true, readingPane: 'message' },
    ready: (w) => (w.inbox = [person('7', { threadKey: 't' }), person('6', { threadKey: 't' }), person('1', { threadKey: 't' }), ...INBOX().slice(1)]),
    change: async () => {
      await click([...document.querySelectorAll('button')].find((b) => b.textContent?.startsWith('Notifications'))!);
      await waitFor(() => expect(document.querySelector('.msg .msg-subject')?.textContent).toBe('N2'));
    },
  },
  {
    name: 'the unread filter turned on',
    settings: {},
    change: async () => {
      await act(async () => live.fx.store.dispatch({ type: 'setFilter', filter: { ...live.fx.state.filter, unread: true } }));
    },
  },
  {
    name: 'a search',
    settings: {},
    change: async () => {
      await act(async () => live.fx.lists.setQuery('P'));
      await waitFor(() => expect(document.querySelector('.list-head h1')?.textContent).toBe('Search Results'));
      await waitFor(() => expect(rows().length).toBe(2));
    },
  },
  {
    name: 'a folder switch',
    settings: {},
    ready: (w) => (w.others.Projects = [person('8', { folderId: 'Projects' }), person('9', { folderId: 'Projects' })]),
    change: async () => {
      await click([...document.querySelectorAll('.sidebar .side-row')].find((b) => b.textContent?.startsWith('Projects'))!);
      await waitFor(() => expect(document.querySelector('.msg .msg-subject')?.textContent).toBe('P8'));
    },
  },
  {
    name: 'the Smart Inbox turned on',
    settings: { smartInbox: false, smartInboxTab: 'personal' },
    change: async (w) => {
      await act(async () => w.h.deliver('settings-changed', { ...live.fx.state.settings, smartInbox: true }));
      await waitFor(() => expect(rows().length).toBe(2));
    },
  },
  {
    name: 'conversations turned on',
    settings: { threading: false },
    ready: (w) => (w.inbox = [person('1', { threadKey: 't' }), person('6', { threadKey: 't' }), ...INBOX().slice(1)]),
    change: async (w) => {
      await menu(w, 'toggle-threading');
      await waitFor(() => expect(rows().length).toBe(5));
    },
  },
  {
    name: 'a conversation growing by a new reply',
    settings: { threading: true },
    change: async (w) => {
      w.inbox = [person('6', { threadKey: 't', unread: true }), ...INBOX()];
      await menu(w, 'refresh');
      await waitFor(() => expect(rowAt(0).dataset.id).toBe('6'));
    },
  },
  {
    name: 'the first listing arriving under pinned rows',
    settings: {},
    pins: ['3', '5'],
    ready: (w) => (w.hold = (cmd, a) => cmd === 'list_messages' && a.folderId === 'INBOX'),
    change: async (w) => {
      w.hold = () => false;
      await act(async () => {
        for (const x of w.held.splice(0)) x.release();
      });
      await waitFor(() => expect(rows().length).toBe(5));
    },
  },
  {
    name: 'a later page of another listing',
    settings: {},
    ready: (w) => {
      w.more = true;
      w.hold = (cmd, a) => cmd === 'list_messages' && (a.offset as number) > 0;
    },
    change: async (w) => {
      // The folder is re-created on the server before the page answers.
      w.validity = 8;
      w.inbox = w.inbox.map((m) => ({ ...m, subject: `${m.subject}'` }));
      w.hold = () => false;
      await act(async () => {
        for (const x of w.held.splice(0)) x.release();
      });
      await waitFor(() => expect(document.querySelector('.msg .msg-subject')?.textContent).toBe("P1'"));
    },
  },
];

interface Gesture {
  name: string;
  select: (w: World) => Promise<void>;
  // The part of the command's gesture that may change the selection (a
  // Ctrl-click, a right-click), then the command itself.
  point?: () => Promise<void>;
  command: (w: World) => Promise<void>;
  cmd: 'delete_messages' | 'set_flag';
}

const rightClick = async () => {
  const at = rows().find((e) => e.classList.contains('selected')) ?? rowAt(0);
  await act(async () => void fireEvent.contextMenu(at.querySelector('.msg-subject')!, { clientX: 40, clientY: 50 }));
  await settle();
};

const choose = async (label: string) => {
  const item = [...document.querySelectorAll('.ctx-item')].find((e) => e.querySelector('.ctx-label')?.textContent === label);
  if (item) await click(item);
};

const GESTURES: Gesture[] = [
  { name: 'click, then the Delete key', select: () => click(rowAt(0)), command: () => key('Delete'), cmd: 'delete_messages' },
  {
    name: 'Ctrl-click two rows, then the menu bar',
    select: async () => {
      await click(rowAt(0), { ctrlKey: true });
      await click(rowAt(1), { ctrlKey: true });
    },
    command: (w) => menu(w, 'delete'),
    cmd: 'delete_messages',
  },
  { name: 'Ctrl+A, then the Delete key', select: () => key('a', { ctrlKey: true }), command: () => key('Delete'), cmd: 'delete_messages' },
  {
    name: 'Ctrl+A, then Ctrl-click one row and the Delete key',
    select: () => key('a', { ctrlKey: true }),
    point: () => click(rowAt(1), { ctrlKey: true }),
    command: () => key('Delete'),
    cmd: 'delete_messages',
  },
  {
    name: 'Shift-range, then the reader toolbar',
    select: async () => {
      await click(rowAt(0));
      await click(rowAt(1), { shiftKey: true });
    },
    command: async () => {
      const b = button('.reader-toolbar [aria-label="Delete"]');
      if (b && !b.disabled) await click(b);
    },
    cmd: 'delete_messages',
  },
  { name: 'the arrow key, then the menu bar', select: () => key('ArrowDown'), command: (w) => menu(w, 'flag-red'), cmd: 'set_flag' },
  {
    name: 'Ctrl-click two rows, then the context menu',
    select: async () => {
      await click(rowAt(0), { ctrlKey: true });
      await click(rowAt(1), { ctrlKey: true });
    },
    point: rightClick,
    command: () => choose('Delete'),
    cmd: 'delete_messages',
  },
  {
    name: 'click, then the row toolbar',
    select: () => click(rowAt(1)),
    command: async () => {
      const b = button('.msg-actions [aria-label="Delete"]');
      if (b) await click(b);
    },
    cmd: 'delete_messages',
  },
];

const CELLS = GESTURES.flatMap((g) => COLUMNS.map((c) => [`${g.name} | ${c.name}`, g, c] as const));

it.each(CELLS)('%s', async (_name, g, c) => {
  const w = world();
  c.ready?.(w);
  await start(w, { ...DEFAULT_SETTINGS, ...c.settings }, c.pins);
  await g.select(w);
  await settle();
  await c.change(w);
  await settle();
  await g.point?.();
  await settle();
  // What the window draws just before the command: the rows drawn
  // selected, the card, and the message the reader shows with whether its
  // Delete button acts.
  const opened = live.fx.state.sel.opened;
  const readerActs = button('.reader-toolbar [aria-label="Delete"]')?.disabled === false;
  const seen = { rows: drawn(), card: cardCount(), reader: opened && readerActs ? [opened.id] : [] };
  const before = w.calls(g.cmd).length;
  await g.command(w);
  await settle();
  const sent = w.calls(g.cmd).slice(before);
  const named = sent.flatMap((x) => x.messageIds as string[]).sort();
  if (seen.rows.length) expect(named).toEqual([...seen.rows].sort());
  else expect(seen.reader).toEqual(expect.arrayContaining(named));
  if (seen.card !== null) expect(seen.card).toBe(seen.rows.length);
  // Rows drawn selected are acted on under the UIDVALIDITY they were drawn from.
  if (seen.rows.length) for (const x of sent) expect(x.uidValidity).toBe(w.validity);
});

// Pinned rows are drawn before their folder is listed: what is done on them
// then names the UIDVALIDITY the pins were stored with, and their selection
// stays through the folder's first listing (of that UIDVALIDITY).
const BEFORE_LISTING: [string, (w: World) => Promise<void>, string][] = [
  ['a click: the reader fetches the message', () => click(rowAt(1)), 'get_message'],
  [
    'the Delete key',
    async () => {
      await click(rowAt(1));
      await key('Delete');
    },
    'delete_messages',
  ],
  [
    'the row toolbar',
    async () => {
      await click(rowAt(1));
      await click(button('.msg-actions [aria-label="Delete"]')!);
    },
    'delete_messages',
  ],
  [
    'the context menu\'s Move',
    async () => {
      await act(async () => void fireEvent.contextMenu(rowAt(1).querySelector('.msg-subject')!, { clientX: 40, clientY: 50 }));
      await choose('Move to');
      await choose('Projects');
    },
    'move_messages',
  ],
  [
    'the menu bar\'s Mark as Unread',
    async (w) => {
      await click(rowAt(1));
      await menu(w, 'mark-unread');
    },
    'set_read',
  ],
];

it.each(BEFORE_LISTING)('a pinned row before its folder is listed: %s', async (_name, gesture, cmd) => {
  const w = world();
  w.inbox = w.inbox.map((m) => (m.id === '5' ? { ...m, unread: false } : m));
  w.hold = (c, a) => c === 'list_messages' && a.folderId === 'INBOX';
  await start(w, { ...DEFAULT_SETTINGS }, ['3', '5']);
  await gesture(w);
  await settle();
  expect(w.calls(cmd)).toMatchObject([{ folderId: 'INBOX', uidValidity: 7 }]);
});

it.each([
  ['a click', () => click(rowAt(1)), 7],
  ['the arrow key', async () => {
    await key('ArrowDown');
    await key('ArrowDown');
  }, 7],
  ['a click on pins stored without a UIDVALIDITY', () => click(rowAt(1)), null],
] as const)('a selection made on pinned rows by %s stays when the folder is first listed', async (_name, gesture, pinValidity) => {
  const w = world();
  w.hold = (c, a) => c === 'list_messages' && a.folderId === 'INBOX';
  await start(w, { ...DEFAULT_SETTINGS }, ['3', '5'], pinValidity);
  await gesture();
  expect(rowAt(1).classList.contains('selected')).toBe(true);
  w.hold = () => false;
  await act(async () => {
    for (const x of w.held.splice(0)) x.release();
  });
  await waitFor(() => expect(rows().length).toBe(5));
  expect(rowAt(1).dataset.id).toBe('5');
  expect(rowAt(1).classList.contains('selected')).toBe(true);
  expect(rowAt(1).querySelector('.msg-actions')).not.toBe(null);
  expect(live.fx.state.sel.selectedId).toBe('5');
});

it('a selection made on pinned rows goes when the folder is listed under another UIDVALIDITY', async () => {
  const w = world();
  w.hold = (c, a) => c === 'list_messages' && a.folderId === 'INBOX';
  await start(w, { ...DEFAULT_SETTINGS }, ['3', '5']);
  await click(rowAt(1));
  w.validity = 8;
  w.hold = () => false;
  await act(async () => {
    for (const x of w.held.splice(0)) x.release();
  });
  await waitFor(() => expect(rows().length).toBe(5));
  expect(rows().filter((e) => e.classList.contains('selected'))).toEqual([]);
  expect(live.fx.state.sel.selectedId).toBe(null);
});
