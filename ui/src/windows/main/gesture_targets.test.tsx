// Every road to a message action, each with an answer held back while the
// person moves on: the host command must name the account, folder and ids
// that were pointed at, and a late answer must not undo what was done.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import type { Folder, MessageSummary } from '../../bridge/types';
import { ACCOUNT, detail, folder, msg } from '../../test/fixtures';
import { mount, unmount } from './main_test_mount';

afterEach(() => {
  unmount();
  sessionStorage.clear();
});

const TWO = { ...ACCOUNT, id: 'two', name: 'Home', email: 'home@example.com' };
// UIDs repeat: every folder of both accounts holds a "1" and a "2".
const page = (folderId: string, over: Partial<MessageSummary> = {}) => ({
  messages: [
    msg('1', { folderId, subject: `A in ${folderId}`, ...over }),
    msg('2', { folderId, subject: `B in ${folderId}`, ...over }),
    msg('3', { folderId, subject: `C in ${folderId}`, unread: true }),
  ],
  total: 3,
  hasMore: false,
  sync: { uidValidity: folderId === 'INBOX' ? 7 : 9, uidNext: 4 },
});
const FOLDERS: Folder[] = [
  folder('INBOX', 'inbox', { name: 'Inbox', unread: 1, total: 3 }),
  folder('Drafts', 'drafts'),
  folder('Trash', 'trash'),
  folder('Projects', null),
];

interface Held {
  cmd: string;
  payload: Record<string, unknown>;
  release: () => void;
}

// A host that answers at once, except the commands a case holds: those
// wait until the case releases them.
function host(folders: Folder[] = FOLDERS) {
  const h = new FakeHost();
  const held: Held[] = [];
  let hold: (cmd: string, a: Record<string, unknown>) => boolean = () => false;
  const now = (cmd: string, a: Record<string, unknown>): unknown => {
    switch (cmd) {
      case 'app_info': return { version: '1', build: 'x' };
      case 'list_accounts': return [ACCOUNT, TWO];
      case 'list_folders': case 'cached_folders': return folders;
      case 'cached_messages': case 'list_messages': return page(a.folderId as string);
      case 'get_message': return detail(page(a.folderId as string).messages.find((m) => m.id === a.messageId)!);
      case 'create_folder': return folder('Archive', 'archive');
      case 'prefetch_messages': return [];
      default: return null;
    }
  };
  h.answer = (cmd, a) => {
    if (!hold(cmd, a)) return now(cmd, a);
    return new Promise((resolve) => held.push({ cmd, payload: a, release: () => resolve(now(cmd, a)) }));
  };
  const setHold = (f: typeof hold) => (hold = f);
  const calls = (cmd: string) => h.calls.filter((c) => c.cmd === cmd).map((c) => c.payload as Record<string, unknown>);
  return { h, held, setHold, calls, afterFolders: (f: Folder[]) => (folders = f) };
}

type Fake = ReturnType<typeof host>;

const click = (el: Element, init = {}) => act(async () => void fireEvent.click(el, init));
const subject = (text: string) => [...document.querySelectorAll('.msg .msg-subject')].find((e) => e.textContent === text)!;
const rowOf = (text: string) => subject(text).closest('.msg')!;
const releaseAll = async (f: Fake) => {
  await act(async () => {
    for (const x of f.held.splice(0)) x.release();
  });
};

async function started(f: Fake) {
  await mount(f.h);
  await waitFor(() => expect(subject('A in INBOX')).toBeTruthy());
}

// A open, B clicked while its body is held.
async function bLoading(f: Fake) {
  await click(subject('A in INBOX'));
  await waitFor(() => expect(document.querySelector('.reader-subject')?.textContent).toBe('A in INBOX'));
  f.setHold((cmd, a) => cmd === 'get_message' && a.messageId === '2');
  await click(subject('B in INBOX'));
}

async function contextChoose(text: string, ...labels: string[]) {
  await act(async () => void fireEvent.contextMenu(subject(text), { clientX: 40, clientY: 50 }));
  for (const label of labels) {
    const item = [...document.querySelectorAll('.ctx-item')].find((e) => e.querySelector('.ctx-label')?.textContent === label)!;
    await click(item);
  }
}

const switchAccount = () => click(within(document.querySelector('.sidebar')!).getByText('Home'));
const switchFolder = () => click(within(document.querySelector('.sidebar')!).getByText('Projects'));

// The compose set-ups handed out, by the account each was opened for.
const composeAccounts = () => {
  const raw = sessionStorage.getItem('quorvane.composeWindows');
  const setups = raw ? (JSON.parse(raw).setups as [string, { account: { id: string } }][]) : [];
  return setups.map(([, s]) => s.account.id);
};

interface Case {
  name: string;
  folders?: Folder[];
  run: (f: Fake) => Promise<void>;
  check: (f: Fake) => void | Promise<void>;
}

const CASES: Case[] = [
  {
    name: 'context menu, body loading: Delete acts on the right-clicked row',
    run: async (f) => {
      await bLoading(f);
      await contextChoose('B in INBOX', 'Delete');
      await releaseAll(f);
    },
    check: (f) => {
      expect(f.calls('delete_messages')).toMatchObject([{ accountId: 'acc', folderId: 'INBOX', messageIds: ['2'], trashFolderId: 'Trash' }]);
      expect(subject('A in INBOX')).toBeTruthy();
      // The deleted message's body, come late, is not shown.
      expect(document.querySelector('.reader-subject')?.textContent).not.toBe('B in INBOX');
    },
  },
  {
    name: 'context menu, body loading: Mark as Unread and a flag act on the right-clicked row',
    run: async (f) => {
      await bLoading(f);
      await contextChoose('B in INBOX', 'Mark as Unread');
      await contextChoose('B in INBOX', 'Flag', 'Red');
    },
    check: (f) => {
      expect(f.calls('set_read')).toMatchObject([{ folderId: 'INBOX', messageIds: ['2'], read: false }]);
      expect(f.calls('set_flag')).toMatchObject([{ folderId: 'INBOX', messageIds: ['2'], color: 'red' }]);
    },
  },
  {
    name: 'keys, folder switched while the Archive folder is created: the Inbox messages move, the folder is made once',
    folders: FOLDERS.filter((x) => x.role !== 'trash'),
    run: async (f) => {
      await click(subject('A in INBOX'));
      f.setHold((cmd) => cmd === 'create_folder');
      await act(async () => void fireEvent.keyDown(window, { key: 'e' }));
      await act(async () => void fireEvent.keyDown(window, { key: 'e' }));
      f.afterFolders([...FOLDERS, folder('Archive', 'archive')]);
      await switchFolder();
      await screen.findByText('A in Projects');
      f.setHold(() => false);
      await releaseAll(f);
    },
    check: (f) => {
      expect(f.calls('create_folder')).toHaveLength(1);
      expect(f.calls('move_messages')).toMatchObject([
        { accountId: 'acc', folderId: 'INBOX', messageIds: ['1'], destFolderId: 'Archive' },
        { accountId: 'acc', folderId: 'INBOX', messageIds: ['2'], destFolderId: 'Archive' },
      ]);
      expect(screen.getByText('A in Projects')).toBeTruthy();
    },
  },
  {
    name: 'menu bar Reply, body loading, account switched: the reply is set up for the message\'s account',
    run: async (f) => {
      await bLoading(f);
      await act(async () => f.h.deliver('menu', 'reply'));
      await switchAccount();
      await waitFor(() => expect(subject('A in INBOX')).toBeTruthy());
      f.setHold(() => false);
      await releaseAll(f);
    },
    check: async (f) => {
      await waitFor(() => expect(f.calls('open_compose_window')).toHaveLength(1));
      expect(composeAccounts()).toEqual(['acc']);
    },
  },
  {
    name: 'row toolbar Reply All, body loading, account switched: set up for the row\'s account',
    run: async (f) => {
      await bLoading(f);
      await click(within(rowOf('B in INBOX') as HTMLElement).getByRole('button', { name: 'Reply All' }));
      await switchAccount();
      f.setHold(() => false);
      await releaseAll(f);
    },
    check: async (f) => {
      await waitFor(() => expect(f.calls('open_compose_window')).toHaveLength(1));
      expect(composeAccounts()).toEqual(['acc']);
    },
  },
  {
    name: 'double-click on a draft, account switched: Edit Draft opens for the draft\'s account',
    run: async (f) => {
      await click(within(document.querySelector('.sidebar')!).getByText('Drafts'));
      await screen.findByText('A in Drafts');
      f.setHold((cmd) => cmd === 'get_message');
      await act(async () => void fireEvent.doubleClick(rowOf('A in Drafts')));
      await switchAccount();
      f.setHold(() => false);
      await releaseAll(f);
    },
    check: async (f) => {
      await waitFor(() => expect(f.calls('open_compose_window')).toHaveLength(1));
      expect(composeAccounts()).toEqual(['acc']);
    },
  },
  {
    name: 'a click that marks read, an older list and folder answer landing: the row and the count stay read',
    run: async (f) => {
      f.setHold((cmd) => cmd === 'list_messages' || cmd === 'list_folders');
      await act(async () => f.h.deliver('menu', 'refresh'));
      f.setHold((cmd) => cmd === 'list_messages' || cmd === 'list_folders' || cmd === 'set_read');
      await click(subject('C in INBOX'));
      f.setHold(() => false);
      await act(async () => {
        for (const x of f.held.filter((x) => x.cmd !== 'set_read')) x.release();
      });
    },
    check: (f) => {
      expect(f.calls('set_read')).toMatchObject([{ folderId: 'INBOX', messageIds: ['3'], read: true }]);
      expect(rowOf('C in INBOX').classList.contains('unread')).toBe(false);
      expect(document.querySelector('.sidebar .side-row.active .side-count')).toBe(null);
    },
  },
  {
    name: 'reader toolbar Mark as Unread, an older list answer landing: the row stays unread',
    run: async (f) => {
      await click(subject('A in INBOX'));
      f.setHold((cmd) => cmd === 'list_messages' || cmd === 'set_read');
      await act(async () => f.h.deliver('menu', 'refresh'));
      await click(screen.getByRole('button', { name: 'More' }));
      await click(screen.getByText('Mark as Unread'));
      f.setHold(() => false);
      await act(async () => {
        for (const x of f.held.filter((x) => x.cmd === 'list_messages')) x.release();
      });
    },
    check: (f) => {
      expect(f.calls('set_read')).toMatchObject([{ folderId: 'INBOX', messageIds: ['1'], read: false }]);
      expect(rowOf('A in INBOX').classList.contains('unread')).toBe(true);
    },
  },
  {
    name: 'menu bar flag, an older list answer landing: the flag stays',
    run: async (f) => {
      await click(subject('A in INBOX'));
      f.setHold((cmd) => cmd === 'list_messages' || cmd === 'set_flag');
      await act(async () => f.h.deliver('menu', 'refresh'));
      await act(async () => f.h.deliver('menu', 'flag-blue'));
      f.setHold(() => false);
      await act(async () => {
        for (const x of f.held.filter((x) => x.cmd === 'list_messages')) x.release();
      });
    },
    check: (f) => {
      expect(f.calls('set_flag')).toMatchObject([{ folderId: 'INBOX', messageIds: ['1'], color: 'blue' }]);
      expect(rowOf('A in INBOX').querySelector('.mark-flag')).not.toBe(null);
    },
  },
];

it.each(CASES.map((c) => [c.name, c] as const))('%s', { timeout: 30000 }, async (_name, c) => {
  const f = host(c.folders);
  await started(f);
  await c.run(f);
  await c.check(f);
});
