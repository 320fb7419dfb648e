// The gesture table's view changes: each gesture leaves ids behind in the
// view it was made in (the selection, the anchor, an entry opened inside a
// conversation, the row the toolbar stands on, the message the reader
// shows); then the view changes. A command given afterwards names only
// messages of the view shown, and nothing when nothing is shown: the
// message the reader still shows once the selection went with its view is
// no target of the keys and the menu (the reader's buttons are greyed),
// though what its own body offers (an attachment's Save) still acts on it
// where it was listed. A late answer that would change the view (a cached
// page after the live one) is dropped.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { folder } from '../../test/fixtures';
import type { Fake, HostOptions } from './gesture_host';
import { FOLDERS, click, host, key, menu, readerSubject, releaseAll, search, started, subject, switchAccount, switchFolder } from './gesture_host';
import { unmount } from './main_test_mount';

afterEach(() => {
  unmount();
  sessionStorage.clear();
});

interface Listing {
  accountId: string;
  uidValidity: number;
}

// What is left of the gesture's view: nothing (another list key was shown
// in between), the reader's message alone, without a selection (the folder
// was listed again under another UIDVALIDITY), or all of it (the view
// never changed).
type Kind = 'gone' | 'relisted' | 'kept';

interface Column {
  name: string;
  options?: HostOptions;
  // Held from the start.
  hold?: (cmd: string, a: Record<string, unknown>) => boolean;
  // Brings up the view the gesture is made in.
  ready?: (f: Fake) => Promise<void>;
  change: (f: Fake) => Promise<void>;
  kind: Kind;
  // The listing the gesture was made in, and the one shown after the change.
  taken: Listing;
  after: Listing;
}

const rowAt = (i: number) => document.querySelectorAll('.msg')[i] as HTMLElement;
const inSidebar = (text: string) => click(within(document.querySelector('.sidebar')!).getByText(text));
const listedFor = (f: Fake, accountId: string) =>
  waitFor(() => expect(f.calls('list_messages').some((c) => c.accountId === accountId && c.folderId === 'INBOX')).toBe(true));

const COLUMNS: Column[] = [
  {
    name: 'folder and back',
    change: async () => {
      await switchFolder();
      await screen.findByText('A in Projects');
      await inSidebar('Inbox');
      await waitFor(() => expect(subject('A in INBOX')).toBeTruthy());
    },
    kind: 'gone',
    taken: { accountId: 'acc', uidValidity: 7 },
    after: { accountId: 'acc', uidValidity: 7 },
  },
  {
    name: 'search and clear',
    change: async () => {
      await search('in');
      await screen.findByText('Search Results');
      await search('');
      await waitFor(() => expect(screen.queryByText('Search Results')).toBe(null));
    },
    kind: 'gone',
    taken: { accountId: 'acc', uidValidity: 7 },
    after: { accountId: 'acc', uidValidity: 7 },
  },
  {
    name: 'account switch',
    change: async (f) => {
      await switchAccount();
      await listedFor(f, 'two');
      await waitFor(() => expect(subject('A in INBOX')).toBeTruthy());
    },
    kind: 'gone',
    taken: { accountId: 'acc', uidValidity: 7 },
    after: { accountId: 'two', uidValidity: 7 },
  },
  {
    // Made on the remembered page while its reload is on the way; the
    // reload lists the Inbox re-created on the server.
    name: 'relisted under a new UIDVALIDITY',
    ready: async (f) => {
      await switchFolder();
      await screen.findByText('A in Projects');
      f.setHold((cmd, a) => cmd === 'list_messages' && a.folderId === 'INBOX');
      await inSidebar('Inbox');
      await waitFor(() => expect(subject('A in INBOX')).toBeTruthy());
    },
    change: async (f) => {
      f.recreateInbox();
      f.setHold(() => false);
      await releaseAll(f);
      await waitFor(() => expect(subject('Z in INBOX')).toBeTruthy());
    },
    kind: 'relisted',
    taken: { accountId: 'acc', uidValidity: 7 },
    after: { accountId: 'acc', uidValidity: 8 },
  },
  {
    // The other account's cached page, of before the re-creation, answers
    // after its live list.
    name: 'a late cached page',
    options: { staleCache: true },
    ready: async (f) => {
      f.setHold((cmd) => cmd === 'cached_messages');
      f.recreateInbox();
      await switchAccount();
      await waitFor(() => expect(f.held.some((x) => x.cmd === 'cached_messages' && x.payload.accountId === 'two')).toBe(true));
      await menu(f, 'refresh');
      await waitFor(() => expect(subject('Z in INBOX')).toBeTruthy());
    },
    change: async (f) => {
      f.setHold(() => false);
      await releaseAll(f);
      expect(subject('Z in INBOX')).toBeTruthy();
    },
    kind: 'kept',
    taken: { accountId: 'two', uidValidity: 8 },
    after: { accountId: 'two', uidValidity: 8 },
  },
  {
    // The next page, asked before the Inbox was re-created, answers from
    // the new listing.
    name: 'a later page of another listing',
    options: { more: true },
    hold: (cmd, a) => cmd === 'list_messages' && (a.offset as number) > 0,
    ready: (f) => waitFor(() => expect(f.held.some((x) => x.cmd === 'list_messages')).toBe(true)),
    change: async (f) => {
      f.recreateInbox();
      f.setHold(() => false);
      await releaseAll(f);
      await waitFor(() => expect(subject('Z in INBOX')).toBeTruthy());
    },
    kind: 'relisted',
    taken: { accountId: 'acc', uidValidity: 7 },
    after: { accountId: 'acc', uidValidity: 8 },
  },
];

// A command the host was sent: its ids, as listed in the gesture's view
// ("taken") or in the view shown after the change ("shown").
interface Named {
  ids: string[];
  at: 'taken' | 'shown';
  extra?: Record<string, unknown>;
}

interface Gesture {
  name: string;
  options?: HostOptions;
  settings?: Record<string, unknown>;
  take: (f: Fake) => Promise<void>;
  act: (f: Fake) => Promise<void>;
  cmd: string;
  names: Record<Kind, Named[]>;
}

const none = { gone: [], relisted: [] };

const menuItem = (label: string) => [...document.querySelectorAll('.ctx-item')].find((e) => e.querySelector('.ctx-label')?.textContent === label) as HTMLButtonElement;

const GESTURES: Gesture[] = [
  {
    name: 'click, then the Delete key',
    take: () => click(rowAt(0)),
    act: () => key('Delete'),
    cmd: 'delete_messages',
    names: { gone: [], relisted: [], kept: [{ ids: ['1'], at: 'shown' }] },
  },
  {
    name: 'Ctrl-click two rows, then the menu bar\'s Delete',
    take: async () => {
      await click(rowAt(0), { ctrlKey: true });
      await click(rowAt(1), { ctrlKey: true });
    },
    act: (f) => menu(f, 'delete'),
    cmd: 'delete_messages',
    names: { ...none, kept: [{ ids: ['1', '2'], at: 'shown' }] },
  },
  {
    name: 'click, then Shift-click a row further down and the Delete key',
    take: () => click(rowAt(0)),
    act: async () => {
      await click(rowAt(2), { shiftKey: true });
      await key('Delete');
    },
    cmd: 'delete_messages',
    names: { gone: [{ ids: ['3'], at: 'shown' }], relisted: [{ ids: ['3'], at: 'shown' }], kept: [{ ids: ['1', '2', '3'], at: 'shown' }] },
  },
  {
    name: 'a conversation entry, then the menu bar\'s Flag',
    options: { threads: true, folders: [...FOLDERS, folder('Sent', 'sent')] },
    settings: { threading: true, expandConversations: true, readingPane: 'message' },
    take: async () => {
      await click([...document.querySelectorAll('.conv-line')].find((e) => e.textContent?.includes('Sender 2'))!);
      await waitFor(() => expect(readerSubject()).toMatch(/^[BY] in INBOX$/));
    },
    act: (f) => menu(f, 'flag-red'),
    cmd: 'set_flag',
    names: { gone: [], relisted: [], kept: [{ ids: ['2'], at: 'shown' }] },
  },
  {
    name: 'the reader\'s Save of an attachment',
    options: { attachments: true },
    take: async () => {
      await click(rowAt(1));
      await waitFor(() => expect(document.querySelector('.att-save')).not.toBe(null));
    },
    act: async () => {
      const save = document.querySelector('.att-save');
      if (save) await click(save);
    },
    cmd: 'save_attachment',
    names: {
      gone: [],
      relisted: [{ ids: ['2'], at: 'taken', extra: { attachmentId: 'att1' } }],
      kept: [{ ids: ['2'], at: 'shown', extra: { attachmentId: 'att1' } }],
    },
  },
  {
    // A right-click opens the row first: the menu offers what is true after
    // the opening marked it read.
    name: 'context menu on an unread row: its read items, then Mark as Unread',
    take: async () => {
      await act(async () => void fireEvent.contextMenu(rowAt(0), { clientX: 40, clientY: 50 }));
    },
    act: async () => {
      await act(async () => void fireEvent.contextMenu(rowAt(2), { clientX: 40, clientY: 50 }));
      await waitFor(() => expect(rowAt(2).classList.contains('unread')).toBe(false));
      expect(menuItem('Mark as Read').disabled).toBe(true);
      expect(menuItem('Mark as Unread').disabled).toBe(false);
      await click(menuItem('Mark as Unread'));
    },
    cmd: 'set_read',
    names: {
      gone: [{ ids: ['3'], at: 'shown', extra: { read: true } }, { ids: ['3'], at: 'shown', extra: { read: false } }],
      relisted: [{ ids: ['3'], at: 'shown', extra: { read: true } }, { ids: ['3'], at: 'shown', extra: { read: false } }],
      kept: [{ ids: ['3'], at: 'shown', extra: { read: true } }, { ids: ['3'], at: 'shown', extra: { read: false } }],
    },
  },
  {
    name: 'click, then the row toolbar\'s Delete wherever it stands',
    take: () => click(rowAt(1)),
    act: async () => {
      const button = document.querySelector('.msg-actions [aria-label="Delete"]');
      if (button) await click(button);
    },
    cmd: 'delete_messages',
    names: { ...none, kept: [{ ids: ['2'], at: 'shown' }] },
  },
];

const CELLS = GESTURES.flatMap((g) => COLUMNS.map((c) => [`${g.name} | ${c.name}`, g, c] as const));

it.each(CELLS)('%s', { timeout: 30000 }, async (_name, g, c) => {
  if (g.settings) localStorage.setItem('quorvane.settings', JSON.stringify(g.settings));
  const f = host({ ...c.options, ...g.options });
  if (c.hold) f.setHold(c.hold);
  await started(f);
  await c.ready?.(f);
  await g.take(f);
  await c.change(f);
  await g.act(f);
  const idField = g.cmd === 'save_attachment' ? 'messageId' : 'messageIds';
  const want = g.names[c.kind].map((n) => {
    const at = n.at === 'taken' ? c.taken : c.after;
    return { accountId: at.accountId, folderId: 'INBOX', uidValidity: at.uidValidity, [idField]: idField === 'messageId' ? n.ids[0] : n.ids, ...n.extra };
  });
  expect(f.calls(g.cmd)).toMatchObject(want);
  expect(f.calls(g.cmd)).toHaveLength(want.length);
});
