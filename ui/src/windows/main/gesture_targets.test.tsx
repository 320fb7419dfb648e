// Every road to a message action, each with an answer held back while the
// person moves on: the host command must name the account, folder, ids and
// UIDVALIDITY that were pointed at, and a late answer must not undo what was
// done.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { folder } from '../../test/fixtures';
import type { Fake, HostOptions } from './gesture_host';
import {
  FOLDERS, bLoading, click, composeAccounts, composed, contextChoose, host, key, menu, menuSelection, open, readerSubject, relist, releaseAll,
  rowOf, search, started, subject, switchAccount, switchFolder,
} from './gesture_host';
import { unmount } from './main_test_mount';

afterEach(() => {
  unmount();
  sessionStorage.clear();
});

interface Case extends HostOptions {
  name: string;
  settings?: Record<string, unknown>;
  // Done before the folder may be listed again.
  before?: (f: Fake) => Promise<void>;
  // The folder was listed again under a new UIDVALIDITY: the Inbox was
  // re-created on the server, and its UIDs 1 and 2 now name Z and Y.
  relisted?: boolean;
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
  {
    name: 'menu bar, body loading: Reply, Flag, R, Show Raw and Delete all name the message the reader shows',
    run: async (f) => {
      await bLoading(f);
      await menu(f, 'reply');
      await menu(f, 'flag-red');
      await key('r');
      await menu(f, 'show-raw');
      await waitFor(() => expect(f.calls('raw_message')).toHaveLength(1));
      await click(screen.getByRole('button', { name: 'Close' }));
      await menu(f, 'delete');
      f.setHold(() => false);
      await releaseAll(f);
    },
    check: async (f) => {
      await waitFor(() => expect(composed()).toHaveLength(2));
      expect(composed()).toEqual([
        { account: 'acc', source: 'A in INBOX' },
        { account: 'acc', source: 'A in INBOX' },
      ]);
      const one = { accountId: 'acc', folderId: 'INBOX', uidValidity: 7 };
      expect(f.calls('set_flag')).toMatchObject([{ ...one, messageIds: ['1'] }]);
      expect(f.calls('raw_message')).toMatchObject([{ ...one, messageId: '1' }]);
      expect(f.calls('delete_messages')).toMatchObject([{ ...one, messageIds: ['1'] }]);
    },
  },
  {
    name: 'menu bar Reply on a Sent message opened inside a conversation: it answers that message, the items enabled',
    folders: [...FOLDERS, folder('Sent', 'sent')],
    threads: true,
    settings: { threading: true, expandConversations: true, readingPane: 'message' },
    run: async (f) => {
      const line = [...document.querySelectorAll('.conv-line')].find((e) => e.textContent?.includes('Sent'))!;
      await click(line);
      await waitFor(() => expect(readerSubject()).toBe('Re: A from me'));
      await menu(f, 'reply');
      await menu(f, 'forward');
    },
    check: async (f) => {
      await waitFor(() => expect(composed()).toHaveLength(2));
      expect(composed().map((c) => c.source)).toEqual(['Re: A from me', 'Re: A from me']);
      expect(menuSelection(f)).toBe(1);
    },
  },
  {
    // The relisting took the selection and greyed the reader's buttons: the
    // key refuses what they refuse.
    name: 'relisted: Delete on the open message names no message, neither it nor the new one at its UID',
    before: () => open('A in INBOX'),
    relisted: true,
    run: async (f) => {
      expect(readerSubject()).toBe('A in INBOX');
      expect(rowOf('Z in INBOX').classList.contains('selected')).toBe(false);
      f.setHold((cmd) => cmd === 'delete_messages');
      await key('Delete');
      // Z, listed at A's UID, is no row being deleted.
      expect(subject('Z in INBOX')).toBeTruthy();
      expect(readerSubject()).not.toBe('Z in INBOX');
      f.setHold(() => false);
      await releaseAll(f);
    },
    check: async (f) => {
      expect((document.querySelector('.reader-toolbar [aria-label="Delete"]') as HTMLButtonElement).disabled).toBe(true);
      expect(f.calls('delete_messages')).toEqual([]);
      expect(subject('Z in INBOX')).toBeTruthy();
    },
  },
  {
    name: 'relisted: the new message at the same UID shows its own body, and its row\'s Reply All answers it',
    before: () => open('A in INBOX'),
    relisted: true,
    run: async (f) => {
      // Z's body held: the reader still shows A, whose UID Z has now.
      f.setHold((cmd, a) => cmd === 'get_message' && a.messageId === '1');
      await click(subject('Z in INBOX'));
      await click(within(rowOf('Z in INBOX') as HTMLElement).getByRole('button', { name: 'Reply All' }));
      f.setHold(() => false);
      await releaseAll(f);
      await waitFor(() => expect(readerSubject()).toBe('Z in INBOX'));
    },
    check: async (f) => {
      expect(readerSubject()).toBe('Z in INBOX');
      // Only A was ever asked for under the old UIDVALIDITY.
      expect(f.calls('get_message').filter((c) => c.messageId === '1').map((c) => c.uidValidity)).toEqual([7, 8, 8]);
      await waitFor(() => expect(composed()).toHaveLength(1));
      expect(composed()[0].source).toBe('Z in INBOX');
    },
  },
  {
    name: 'relisted: the menu\'s Delete on a search hit names no message',
    before: async () => {
      await search('in');
      await waitFor(() => expect(subject('A in INBOX')).toBeTruthy());
      await open('A in INBOX');
    },
    relisted: true,
    run: (f) => menu(f, 'delete'),
    check: (f) => {
      expect(f.calls('search_messages').length).toBeGreaterThan(1);
      expect(f.calls('delete_messages')).toEqual([]);
    },
  },
  {
    name: 'relisted: Delete on a conversation entry names no message',
    threads: true,
    settings: { threading: true, expandConversations: true, readingPane: 'message' },
    before: async () => {
      const line = [...document.querySelectorAll('.conv-line')].find((e) => e.textContent?.includes('Sender 2'))!;
      await click(line);
      await waitFor(() => expect(readerSubject()).toBe('B in INBOX'));
    },
    relisted: true,
    run: () => key('Delete'),
    check: (f) => {
      expect(f.calls('delete_messages')).toEqual([]);
    },
  },
  {
    name: 'relisted: a read change still on its way shows on no message of the new listing',
    before: async (f) => {
      f.setHold((cmd) => cmd === 'set_read');
      await open('C in INBOX');
      expect(rowOf('C in INBOX').classList.contains('unread')).toBe(false);
    },
    relisted: true,
    run: async (f) => {
      expect(rowOf('X in INBOX').classList.contains('unread')).toBe(true);
      f.setHold(() => false);
      await releaseAll(f);
    },
    check: (f) => {
      expect(f.calls('set_read')).toMatchObject([{ folderId: 'INBOX', messageIds: ['3'], read: true, uidValidity: 7 }]);
      expect(rowOf('X in INBOX').classList.contains('unread')).toBe(true);
    },
  },
  {
    name: 'relisted: the summary of the old message is not shown for the new one at its UID',
    before: async () => {
      await open('A in INBOX');
      await click(screen.getByTitle('Summarize with AI'));
      await waitFor(() => expect(document.querySelector('.ai-summary-text')?.textContent).toBe('Summary of A in INBOX'));
    },
    relisted: true,
    run: () => open('Z in INBOX'),
    check: () => {
      expect(document.querySelector('.ai-summary')).toBe(null);
    },
  },
  {
    name: 'relisted: a pin of the old listing pins no new message at its UID',
    before: async (f) => {
      await open('A in INBOX');
      await menu(f, 'toggle-pin');
      await waitFor(() => expect(rowOf('A in INBOX').querySelector('.mark-pin')).not.toBe(null));
    },
    relisted: true,
    run: async () => {},
    check: () => {
      expect(rowOf('Z in INBOX').querySelector('.mark-pin')).toBe(null);
      expect(document.querySelectorAll('.msg .mark-pin')).toHaveLength(0);
      expect(JSON.parse(localStorage.getItem('quorvane.pins') ?? '{}').acc ?? []).toEqual([]);
    },
  },
];

it.each(CASES.map((c) => [c.name, c] as const))('%s', { timeout: 30000 }, async (_name, c) => {
  if (c.settings) localStorage.setItem('quorvane.settings', JSON.stringify(c.settings));
  const f = host(c);
  await started(f);
  await c.before?.(f);
  if (c.relisted) await relist(f);
  await c.run(f);
  await c.check(f);
});
