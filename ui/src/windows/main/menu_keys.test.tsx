// The main window's menu, keys and context menu over a fake host: menu ids
// arrive as `menu` events, the menu's state goes back only when it changed,
// and a right-click chooses what the context menu acts on.
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import { ACCOUNT, FOLDERS, detail, msg } from '../../test/fixtures';
import { mount, unmount } from './main_test_mount';

afterEach(unmount);

const inbox = [
  msg('1', { subject: 'Quarterly numbers', from: { name: 'Ann Lee', email: 'ann@example.com' } }),
  msg('2', { subject: 'Lunch?', from: { name: 'Bob Stone', email: 'bob@example.com' } }),
  msg('3', { subject: 'Weekly digest', from: { name: 'News', email: 'news@list.example' }, mailKind: 'newsletter' }),
];

function host() {
  const h = new FakeHost();
  h.answer = (cmd, a) => {
    switch (cmd) {
      case 'app_info': return { version: '0.1.83', build: 'abc1234' };
      case 'list_accounts': return [ACCOUNT];
      case 'list_folders': case 'cached_folders': return FOLDERS;
      case 'cached_messages': case 'list_messages':
        return a.folderId === 'INBOX' ? { messages: inbox, total: 3, hasMore: false } : { messages: [], total: 0, hasMore: false };
      case 'get_message': return detail(inbox.find((m) => m.id === a.messageId)!, { text: 'x' });
      case 'prefetch_messages': return [];
      case 'sender_logo': throw 'no logos';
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

const menuStates = (h: FakeHost) => h.calls.filter((c) => c.cmd === 'update_menu_state').map((c) => (c.payload as { state: Record<string, unknown> }).state);

it('menu ids drive the window; the menu state is sent once per change', { timeout: 20000 }, async () => {
  const h = host();
  await mounted(h);
  const before = menuStates(h).length;
  expect(menuStates(h).at(-1)).toMatchObject({ sidebar: true, unreadOnly: false, selection: 0 });
  await act(async () => h.deliver('menu', 'toggle-sidebar'));
  expect(document.querySelector('.sidebar')).toBe(null);
  expect(menuStates(h).length).toBe(before + 1);
  expect(menuStates(h).at(-1)).toMatchObject({ sidebar: false });
  await act(async () => h.deliver('menu', 'no-such-item'));
  expect(menuStates(h).length).toBe(before + 1);
  await act(async () => h.deliver('menu', 'go-sent'));
  await waitFor(() => expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Sent'));
  await act(async () => h.deliver('menu', 'go-inbox'));
  await screen.findByText('Lunch?');
  await act(async () => h.deliver('menu', 'select-all'));
  expect(menuStates(h).at(-1)).toMatchObject({ selection: 3 });
  await act(async () => h.deliver('menu', 'theme-dark'));
  expect(JSON.parse(localStorage.getItem('quorvane.settings')!).theme).toBe('dark');
  expect(menuStates(h).at(-1)).toMatchObject({ theme: 'dark', lightReaderAvailable: true });
});

it('with the focus in the search box, j types instead of moving the selection', { timeout: 20000 }, async () => {
  const h = host();
  await mounted(h);
  const input = document.querySelector<HTMLInputElement>('.list-search input')!;
  input.focus();
  await act(async () => {
    fireEvent.keyDown(input, { key: 'j' });
  });
  expect(document.querySelectorAll('.msg.selected').length).toBe(0);
});

it('right-click on an unselected row opens it and shows the menu for it alone; inside a multi-selection it keeps the selection', { timeout: 20000 }, async () => {
  const h = host();
  await mounted(h);
  await act(async () => {
    fireEvent.contextMenu(screen.getByText('Lunch?'), { clientX: 40, clientY: 50 });
  });
  expect(document.querySelector('.msg.selected .msg-subject')?.textContent).toBe('Lunch?');
  expect([...document.querySelectorAll('.ctx-menu .ctx-label')].map((e) => e.textContent).slice(0, 3)).toEqual(['Reply', 'Reply All', 'Forward']);
  await act(async () => {
    fireEvent.keyDown(window, { key: 'Escape' });
  });
  expect(document.querySelector('.ctx-menu')).toBe(null);
  expect(document.querySelectorAll('.msg.selected').length).toBe(1);
  await act(async () => {
    fireEvent.keyDown(window, { key: 'a', ctrlKey: true });
  });
  await act(async () => {
    fireEvent.contextMenu(screen.getByText('Quarterly numbers'), { clientX: 40, clientY: 50 });
  });
  expect(document.querySelectorAll('.msg.selected').length).toBe(3);
  const labels = [...document.querySelectorAll('.ctx-menu .ctx-label')].map((e) => e.textContent);
  expect(labels).not.toContain('Reply');
  expect(labels.slice(0, 2)).toEqual(['Archive', 'Delete']);
});

it('the Smart Inbox splits the Inbox; a tab click is stored and sent to the settings window', { timeout: 20000 }, async () => {
  localStorage.setItem('quorvane.settings', JSON.stringify({ smartInbox: true, smartInboxTab: 'personal' }));
  const h = host();
  await mounted(h);
  expect([...document.querySelectorAll('.msg-subject')].map((e) => e.textContent)).toEqual(['Quarterly numbers', 'Lunch?']);
  expect(document.querySelector('.msg')?.getAttribute('title')).toBe('Smart Inbox: From a person');
  await act(async () => {
    fireEvent.click(screen.getByRole('tab', { name: /Newsletters/ }));
  });
  expect([...document.querySelectorAll('.msg-subject')].map((e) => e.textContent)).toEqual(['Weekly digest']);
  expect(JSON.parse(localStorage.getItem('quorvane.settings')!).smartInboxTab).toBe('newsletters');
  const emitted = h.calls.find((c) => c.cmd === 'plugin:event|emit_to');
  expect(emitted?.payload).toMatchObject({ target: { label: 'settings' }, event: 'settings-changed', payload: { smartInboxTab: 'newsletters' } });
  expect([...document.querySelectorAll('.sidebar .side-row.active .side-label')].map((e) => e.textContent)).toEqual(['Newsletters']);
  // j walks the shown section only.
  await act(async () => {
    fireEvent.keyDown(window, { key: 'j' });
  });
  expect(document.querySelector('.msg.selected .msg-subject')?.textContent).toBe('Weekly digest');
});

it('the menu\'s Reply answers the selected message; r the opened one; nothing in a multi-selection', { timeout: 20000 }, async () => {
  const h = host();
  await mounted(h);
  const opens = () => h.calls.filter((c) => c.cmd === 'open_compose_window').length;
  await act(async () => h.deliver('menu', 'reply'));
  expect(opens()).toBe(0);
  fireEvent.click(screen.getByText('Lunch?'));
  await waitFor(() => expect(document.querySelector('.reader-subject')?.textContent).toBe('Lunch?'));
  await act(async () => h.deliver('menu', 'reply-all'));
  await waitFor(() => expect(opens()).toBe(1));
  await act(async () => {
    fireEvent.keyDown(window, { key: 'r' });
  });
  await waitFor(() => expect(opens()).toBe(2));
  await act(async () => {
    fireEvent.keyDown(window, { key: 'a', ctrlKey: true });
  });
  await act(async () => h.deliver('menu', 'forward'));
  await act(async () => {
    fireEvent.keyDown(window, { key: 'f' });
  });
  expect(opens()).toBe(2);
});

it('while the first-run settings are shown, message commands do nothing and "settings" opens their last tab', { timeout: 20000 }, async () => {
  const h = new FakeHost();
  h.answer = (cmd) => (cmd === 'list_accounts' ? [] : cmd === 'app_info' ? { version: '0.1.83', build: 'abc1234' } : null);
  let tab: (t: string) => void = () => {};
  await mount(h, {
    settingsOverlay: (p) => {
      tab = p.onTab;
      return <div data-testid="overlay">{p.tab}</div>;
    },
  });
  await screen.findByTestId('overlay');
  expect(menuStates(h).at(-1)).toMatchObject({ selection: 0 });
  await act(async () => tab('appearance'));
  await act(async () => h.deliver('menu', 'delete'));
  await act(async () => h.deliver('menu', 'settings'));
  expect(screen.getByTestId('overlay').textContent).toBe('appearance');
  expect(h.calls.some((c) => c.cmd === 'open_settings_window')).toBe(false);
  await act(async () => h.deliver('menu', 'accounts'));
  expect(screen.getByTestId('overlay').textContent).toBe('accounts');
});
