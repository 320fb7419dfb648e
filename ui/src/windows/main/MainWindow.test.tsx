// The main window as the user meets it, over a fake host: the cached list
// paints, a click opens the message and marks it read, mail-changed merges.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import texts from '../../bridge/host_texts.json';
import { ACCOUNT, FOLDERS, detail, msg } from '../../test/fixtures';
import { mount, unmount } from './main_test_mount';

afterEach(unmount);

const inbox = [
  msg('1', { subject: 'Quarterly numbers', unread: true, from: { name: 'Ann Lee', email: 'ann@example.com' } }),
  msg('2', { subject: 'Lunch?', from: { name: 'Bob Stone', email: 'bob@example.com' } }),
];

function host() {
  const h = new FakeHost();
  h.answer = (cmd, a) => {
    switch (cmd) {
      case 'app_info': return { version: '0.1.83', build: 'abc1234' };
      case 'list_accounts': return [ACCOUNT];
      case 'list_folders': case 'cached_folders': return FOLDERS;
      case 'cached_messages': return a.folderId === 'INBOX' ? { messages: inbox, total: 2, hasMore: false } : null;
      case 'list_messages': return a.folderId === 'INBOX' ? { messages: inbox, total: 2, hasMore: false } : { messages: [], total: 0, hasMore: false };
      case 'get_message': return detail(inbox.find((m) => m.id === a.messageId)!, { text: `Text of ${a.messageId}` });
      case 'prefetch_messages': return [];
      case 'sender_logo': throw 'Sender logos are not available in this build yet';
      default: return null;
    }
  };
  return h;
}

it('paints the list, opens a message on click, and marks it read on the server', { timeout: 20000 }, async () => {
  const h = host();
  await mount(h);
  await screen.findByText('Quarterly numbers');
  expect(screen.getByRole('heading', { level: 1, name: 'Inbox' })).toBeTruthy();
  expect(document.querySelector('[data-testid="version"]')?.textContent).toBe('Version 0.1.83');
  fireEvent.click(screen.getByText('Quarterly numbers'));
  await waitFor(() => expect(document.querySelector('.reader-subject')?.textContent).toBe('Quarterly numbers'));
  // The body frame is a chunk of its own, loaded (here: transformed) on first use.
  await waitFor(() => expect(document.querySelector('.reader-body iframe')).not.toBe(null), { timeout: 10000 });
  await waitFor(() => expect(h.calls.some((c) => c.cmd === 'set_read')).toBe(true));
  const setRead = h.calls.find((c) => c.cmd === 'set_read')!;
  expect(setRead.payload).toEqual({ accountId: 'acc', folderId: 'INBOX', messageIds: ['1'], read: true });
  expect(document.querySelector('.msg.selected .msg-subject')?.textContent).toBe('Quarterly numbers');
  expect(document.querySelector('.msg.unread')).toBe(null);
});

it('a failing sender_logo shows initials and is asked once per domain', async () => {
  const h = host();
  inbox[0].logoDomain = 'example.com';
  inbox[1].logoDomain = 'example.com';
  await mount(h);
  await screen.findByText('Lunch?');
  await act(async () => {});
  expect(h.calls.filter((c) => c.cmd === 'sender_logo').length).toBe(1);
  expect([...document.querySelectorAll('.msg .avatar')].map((e) => e.textContent)).toEqual(['AL', 'BS']);
});

it('mail-changed puts new mail on top of the shown list', async () => {
  const h = host();
  await mount(h);
  await screen.findByText('Lunch?');
  const fresh = msg('3', { subject: 'Fresh news', unread: true });
  await act(async () => {
    h.deliver('mail-changed', { accountId: 'acc', folderId: 'INBOX', page: { messages: [fresh, ...inbox], total: 3, hasMore: false }, newMessages: [fresh], total: 3, unread: 2 });
  });
  expect([...document.querySelectorAll('.msg-subject')].map((e) => e.textContent)).toEqual(['Fresh news', 'Quarterly numbers', 'Lunch?']);
  expect(screen.getByText('3 Messages')).toBeTruthy();
});

it('keys: Down opens the next row, Ctrl+A selects all (the selection card), Escape opens the focused one alone', async () => {
  const h = host();
  await mount(h);
  await screen.findByText('Lunch?');
  await act(async () => {
    fireEvent.keyDown(window, { key: 'ArrowDown' });
  });
  expect(document.querySelector('.msg.selected .msg-subject')?.textContent).toBe('Quarterly numbers');
  await act(async () => {
    fireEvent.keyDown(window, { key: 'ArrowDown' });
  });
  expect(document.querySelector('.msg.selected .msg-subject')?.textContent).toBe('Lunch?');
  await act(async () => {
    fireEvent.keyDown(window, { key: 'a', ctrlKey: true });
  });
  expect(screen.getByText('2 Messages Selected')).toBeTruthy();
  await act(async () => {
    fireEvent.keyDown(window, { key: 'Escape' });
  });
  expect(document.querySelectorAll('.msg.selected').length).toBe(1);
  expect(document.querySelector('.msg.selected .msg-subject')?.textContent).toBe('Lunch?');
});

it('a conversation entry whose message still loads asks for it once, however often the window changes', { timeout: 20000 }, async () => {
  localStorage.setItem('quorvane.settings', JSON.stringify({ threading: true, readingPane: 'conversation' }));
  const thread = [
    msg('1', { subject: 'Plan', threadKey: 't', date: '2026-01-01T09:00:00Z' }),
    msg('2', { subject: 'Re: Plan', threadKey: 't', date: '2026-01-02T09:00:00Z' }),
  ];
  const h = new FakeHost();
  let opened: string | null = null;
  h.answer = (cmd, a) => {
    switch (cmd) {
      case 'app_info': return { version: '1', build: 'x' };
      case 'list_accounts': return [ACCOUNT];
      case 'list_folders': case 'cached_folders': return FOLDERS;
      case 'cached_messages': case 'list_messages': return { messages: a.folderId === 'INBOX' ? thread : [], total: 2, hasMore: false };
      // The opened message comes at once; the other entry's never does.
      case 'get_message':
        opened ??= a.messageId;
        return a.messageId === opened ? detail(thread.find((m) => m.id === opened)!) : new Promise(() => {});
      case 'prefetch_messages': return [];
      default: return null;
    }
  };
  await mount(h);
  await waitFor(() => expect(document.querySelector('.msg')).not.toBe(null));
  fireEvent.click(document.querySelector('.msg .msg-subject')!);
  const asks = () => h.calls.filter((c) => c.cmd === 'get_message' && (c.payload as { messageId: string }).messageId !== opened).length;
  await waitFor(() => expect(asks()).toBe(1));
  for (let i = 0; i < 4; i++) await act(async () => h.deliver('menu', 'toggle-sidebar'));
  expect(asks()).toBe(1);
});

it('a folder whose load the refused grant ended says so in the list, and Sign In Again loads it', async () => {
  const expired = texts.signInExpired;
  const google = { ...ACCOUNT, kind: 'gmail' as const, googleClientId: 'client.apps.googleusercontent.com' };
  const h = new FakeHost();
  let signedIn = false;
  h.answer = (cmd) => {
    switch (cmd) {
      case 'app_info': return { version: '1', build: 'x' };
      case 'list_accounts': return [google];
      case 'list_folders': case 'cached_folders': return FOLDERS;
      case 'list_messages':
        if (!signedIn) throw expired;
        return { messages: inbox, total: 2, hasMore: false };
      case 'reauthorize_account': signedIn = true; return google;
      case 'prefetch_messages': return [];
      default: return null;
    }
  };
  await mount(h);
  await screen.findByText('This folder could not be loaded.');
  const list = document.querySelector<HTMLElement>('.list')!;
  expect(list.textContent).toContain(expired);
  expect(list.textContent).not.toContain('Loading…');
  const loads = () => h.calls.filter((c) => c.cmd === 'list_messages').length;
  const before = loads();
  fireEvent.click(within(list).getByRole('button', { name: 'Refresh' }));
  await waitFor(() => expect(loads()).toBe(before + 1));
  await screen.findByText('This folder could not be loaded.');
  fireEvent.click(within(list).getByRole('button', { name: 'Sign In Again…' }));
  await screen.findByText('Quarterly numbers');
  expect(h.calls.filter((c) => c.cmd === 'reauthorize_account').map((c) => c.payload)).toEqual([{ accountId: 'acc' }]);
  expect(document.querySelector('.list-failure')).toBe(null);
});

// The panes as drawn in a window of the given width, with the widths stored
// from an earlier drag: the reader keeps room for its controls (360 px) at
// every width the window allows (900 and up), the list giving way first,
// then the sidebar; a wide window draws the stored widths as they are.
it.each<[string, number, { sidebar: number; list: number } | null, boolean, string, number]>([
  ['the default widths in the default window', 1440, null, true, '250px 420px minmax(0, 1fr)', 670],
  ['a wide list stored, in a window that has room', 1600, { sidebar: 250, list: 800 }, true, '250px 800px minmax(0, 1fr)', 1050],
  ['the sidebar hidden at the smallest width', 900, null, false, '420px minmax(0, 1fr)', 420],
  ['the default widths at the smallest width', 900, null, true, '250px 290px minmax(0, 1fr)', 540],
  ['a wide list stored, at the smallest width', 900, { sidebar: 250, list: 800 }, true, '250px 290px minmax(0, 1fr)', 540],
  ['both widest, at the smallest width', 900, { sidebar: 420, list: 800 }, true, '260px 280px minmax(0, 1fr)', 540],
  ['a wide list stored, the sidebar hidden, at the smallest width', 900, { sidebar: 250, list: 800 }, false, '540px minmax(0, 1fr)', 540],
  ['the default window made the smallest', -900, null, true, '250px 290px minmax(0, 1fr)', 540],
])('panes: %s', async (_name, width, stored, sidebarShown, columns, listEdge) => {
  const was = window.innerWidth;
  // A negative width: the window opens at its default width and is then made that narrow.
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width < 0 ? 1440 : width });
  try {
    if (stored) localStorage.setItem('quorvane.layout', JSON.stringify(stored));
    const h = host();
    await mount(h);
    await screen.findByText('Lunch?');
    if (!sidebarShown) await act(async () => h.deliver('menu', 'toggle-sidebar'));
    if (width < 0) {
      Object.defineProperty(window, 'innerWidth', { configurable: true, value: -width });
      await act(async () => window.dispatchEvent(new Event('resize')));
    }
    expect((document.querySelector('.panes') as HTMLElement).style.gridTemplateColumns).toBe(columns);
    const resizer = screen.getByRole('separator', { name: 'Resize message list' });
    expect(resizer.style.left).toBe(`${listEdge - 5}px`);
  } finally {
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: was });
  }
});
