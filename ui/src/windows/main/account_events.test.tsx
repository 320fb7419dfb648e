// The main window follows the host's account announcements, whichever window
// made the change: an account added, renamed or removed elsewhere shows here,
// and a removed account's pins leave the state and the stored copy.
import { act, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import type { AccountConfig } from '../../bridge/types';
import { PINS_KEY } from '../../lib/settings';
import { ACCOUNT, FOLDERS, msg } from '../../test/fixtures';
import { mount, unmount } from './main_test_mount';

afterEach(unmount);

const TWO: AccountConfig = { id: 'two', kind: 'imap', name: 'Club', email: 'club@example.org', displayName: 'Mia' };
const THREE: AccountConfig = { id: 'three', kind: 'gmail', name: 'Old Mail', email: 'old@example.net', displayName: 'Mia' };

function host() {
  const h = new FakeHost();
  h.answer = (cmd) => {
    switch (cmd) {
      case 'app_info': return { version: '1', build: 'b' };
      case 'list_accounts': return [ACCOUNT, TWO];
      case 'list_folders': case 'cached_folders': return FOLDERS;
      case 'list_messages': return { messages: [], total: 0, hasMore: false };
      default: return null;
    }
  };
  return h;
}

// The sidebar's account rows (listed while there are two or more).
function listed(): string[] {
  const out: string[] = [];
  let e = [...document.querySelectorAll('.side-heading')].find((x) => x.textContent === 'Accounts')?.nextElementSibling;
  for (; e && !e.classList.contains('side-sep'); e = e.nextElementSibling) out.push(e.querySelector('.side-label')?.textContent ?? '');
  return out;
}
const pin = (id: string) => ({ folderId: 'INBOX', id, summary: msg(id) });

it.each([
  { change: 'added elsewhere', event: { accountId: 'three', account: THREE }, names: ['Work', 'Club', 'Old Mail'], pinned: ['acc', 'two'] },
  { change: 'renamed elsewhere', event: { accountId: 'two', account: { ...TWO, name: 'Chess Club' } }, names: ['Work', 'Chess Club'], pinned: ['acc', 'two'] },
  { change: 'removed elsewhere', event: { accountId: 'two', account: null }, names: [] as string[], pinned: ['acc'] },
  { change: 'added twice', event: { accountId: 'two', account: TWO }, names: ['Work', 'Club'], pinned: ['acc', 'two'] },
])('an account $change', async ({ event, names, pinned }) => {
  localStorage.setItem(PINS_KEY, JSON.stringify({ acc: [pin('1')], two: [pin('2')] }));
  const h = host();
  await mount(h);
  await screen.findByText('Club');
  await act(async () => {
    h.deliver('account-changed', event);
  });
  expect(listed()).toEqual(names);
  expect(Object.keys(JSON.parse(localStorage.getItem(PINS_KEY) ?? '{}')).sort()).toEqual(pinned);
});
