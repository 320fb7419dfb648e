// The focused row's toolbar in the main window, over a fake host: each
// button runs the same action as the reader's toolbar, on that row.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';

import { FakeHost } from '../../bridge/fakeHost';
import { ACCOUNT, FOLDERS, detail, folder, msg } from '../../test/fixtures';
import { mount, unmount } from './main_test_mount';

afterEach(unmount);

const inbox = [
  msg('1', { subject: 'Quarterly numbers', from: { name: 'Ann Lee', email: 'ann@example.com' } }),
  msg('2', { subject: 'Lunch?', from: { name: 'Bob Stone', email: 'bob@example.com' } }),
  msg('3', { subject: 'Minutes', from: { name: 'Cy Moss', email: 'cy@example.com' } }),
];

function host(folders = [...FOLDERS, folder('Trash', 'trash'), folder('Archive', 'archive')]) {
  const h = new FakeHost();
  h.answer = (cmd, a) => {
    switch (cmd) {
      case 'app_info': return { version: '1', build: 'x' };
      case 'list_accounts': return [ACCOUNT];
      case 'list_folders': case 'cached_folders': return folders;
      case 'cached_messages': case 'list_messages':
        return a.folderId === 'INBOX' ? { messages: inbox, total: 3, hasMore: false } : { messages: [], total: 0, hasMore: false };
      case 'get_message': return detail(inbox.find((m) => m.id === a.messageId)!);
      case 'prefetch_messages': return [];
      case 'sender_logo': return null;
      default: return null;
    }
  };
  return h;
}

// The window with the Inbox's rows painted.
async function mounted(h: FakeHost) {
  await mount(h);
  await screen.findByText('Lunch?');
}

async function open(subject: string) {
  await act(async () => {
    fireEvent.click(screen.getByText(subject));
  });
  const bar = await screen.findByRole('toolbar', { name: 'Message actions' });
  expect(bar.closest('.msg')?.querySelector('.msg-subject')?.textContent).toBe(subject);
  return bar;
}

const press = async (bar: HTMLElement, label: string) =>
  act(async () => {
    fireEvent.click(within(bar).getByRole('button', { name: label }));
  });

it('one toolbar, on the focused row; none while several rows are selected', async () => {
  await mounted(host());
  expect(screen.queryByRole('toolbar', { name: 'Message actions' })).toBe(null);
  const bar = await open('Lunch?');
  expect(within(bar).getAllByRole('button').map((b) => b.getAttribute('title'))).toEqual(['Pin to Top', 'Archive', 'Delete', 'Reply', 'Reply All']);
  expect(screen.getAllByRole('toolbar', { name: 'Message actions' })).toHaveLength(1);
  await act(async () => {
    fireEvent.click(screen.getByText('Minutes'), { ctrlKey: true });
  });
  expect(screen.queryByRole('toolbar', { name: 'Message actions' })).toBe(null);
});

it('Archive and Delete move the focused row on the server and open the next one', async () => {
  const h = host();
  await mounted(h);
  await press(await open('Lunch?'), 'Archive');
  await waitFor(() => expect(h.calls.some((c) => c.cmd === 'move_messages')).toBe(true));
  expect(h.calls.find((c) => c.cmd === 'move_messages')!.payload).toMatchObject({ folderId: 'INBOX', messageIds: ['2'], destFolderId: 'Archive' });
  expect(screen.queryByText('Lunch?')).toBe(null);
  await press(await open('Quarterly numbers'), 'Delete');
  await waitFor(() => expect(h.calls.some((c) => c.cmd === 'delete_messages')).toBe(true));
  expect(h.calls.find((c) => c.cmd === 'delete_messages')!.payload).toMatchObject({ folderId: 'INBOX', messageIds: ['1'], trashFolderId: 'Trash' });
});

it('Pin to Top pins the row and turns into Unpin; its click does not reach the row', async () => {
  const h = host();
  await mounted(h);
  const bar = await open('Minutes');
  const opened = h.calls.filter((c) => c.cmd === 'get_message').length;
  await press(bar, 'Pin to Top');
  expect(document.querySelector('.list-section')?.textContent).toBe('Pinned');
  expect(document.querySelector('.msg .msg-subject')?.textContent).toBe('Minutes');
  const again = screen.getByRole('toolbar', { name: 'Message actions' });
  expect(within(again).getByRole('button', { name: 'Unpin' })).toBeTruthy();
  expect(JSON.parse(localStorage.getItem('quorvane.pins')!).acc[0].id).toBe('3');
  await act(async () => {
    fireEvent.doubleClick(within(again).getByRole('button', { name: 'Unpin' }));
  });
  expect(h.calls.filter((c) => c.cmd === 'get_message').length).toBe(opened);
});

it.each([
  ['Reply', 'reply'],
  ['Reply All', 'replyAll'],
])('%s opens a compose window answering the focused row', async (label, mode) => {
  const h = host();
  await mounted(h);
  await press(await open('Quarterly numbers'), label);
  await waitFor(() => expect(h.calls.some((c) => c.cmd === 'open_compose_window')).toBe(true));
  const { id } = h.calls.find((c) => c.cmd === 'open_compose_window')!.payload as { id: string };
  await act(async () => h.deliver('compose-ready', id));
  const init = h.calls.find((c) => c.cmd === 'plugin:event|emit_to')!.payload as { payload: { request: { mode: string; source: { id: string } } } };
  expect(init.payload.request.mode).toBe(mode);
  expect(init.payload.request.source.id).toBe('1');
});

// The toolbar stands on the row just clicked while the reader still shows
// the message before it (its body not yet in): the buttons act on their
// own row, never on the message the reader shows.
it.each<[string, (h: FakeHost) => unknown]>([
  ['Delete', (h) => h.calls.find((c) => c.cmd === 'delete_messages')?.payload],
  ['Archive', (h) => h.calls.find((c) => c.cmd === 'move_messages')?.payload],
  ['Pin to Top', () => JSON.parse(localStorage.getItem('quorvane.pins') ?? '{}').acc?.map((p: { id: string }) => p.id)],
  ['Reply', (h) => (h.calls.find((c) => c.cmd === 'open_compose_window') ? 'compose' : undefined)],
])('%s on the row whose message is still loading acts on that row', async (label, effect) => {
  const h = host();
  const answer = h.answer;
  let release: () => void = () => {};
  const slow = new Promise<void>((r) => (release = r));
  h.answer = (cmd, a) => (cmd === 'get_message' && a.messageId === '2' ? slow.then(() => answer(cmd, a)) : answer(cmd, a));
  await mounted(h);
  await open('Quarterly numbers');
  await waitFor(() => expect(document.querySelector('.reader-subject')?.textContent).toBe('Quarterly numbers'));
  const bar = await open('Lunch?');
  expect(document.querySelector('.reader-subject')?.textContent).toBe('Quarterly numbers');
  await press(bar, label);
  await act(async () => release());
  await waitFor(() => expect(effect(h)).toBeTruthy());
  const acted = effect(h);
  if (label === 'Delete') expect(acted).toMatchObject({ folderId: 'INBOX', messageIds: ['2'], trashFolderId: 'Trash' });
  if (label === 'Archive') expect(acted).toMatchObject({ folderId: 'INBOX', messageIds: ['2'], destFolderId: 'Archive' });
  if (label === 'Pin to Top') expect(acted).toEqual(['2']);
  if (label === 'Reply') {
    const { id } = h.calls.find((c) => c.cmd === 'open_compose_window')!.payload as { id: string };
    await act(async () => h.deliver('compose-ready', id));
    const init = h.calls.find((c) => c.cmd === 'plugin:event|emit_to')!.payload as { payload: { request: { source: { id: string } } } };
    expect(init.payload.request.source.id).toBe('2');
  }
  expect(screen.queryByText('Quarterly numbers')).not.toBe(null);
});

it('Archive is disabled where archiving has no meaning (the Archive folder itself)', async () => {
  const h = host();
  const archived = { messages: inbox, total: 3, hasMore: false };
  const answer = h.answer;
  h.answer = (cmd, a) => (cmd === 'cached_messages' || cmd === 'list_messages') && a.folderId === 'Archive' ? archived : answer(cmd, a);
  localStorage.setItem('quorvane.lastViews', JSON.stringify({ acc: { type: 'folder', id: 'Archive' } }));
  await mounted(h);
  const bar = await open('Lunch?');
  expect((within(bar).getByRole('button', { name: 'Archive' }) as HTMLButtonElement).disabled).toBe(true);
  await press(bar, 'Archive');
  expect(h.calls.some((c) => c.cmd === 'move_messages')).toBe(false);
});
