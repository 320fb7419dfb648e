// The main window's side of the settings modal: with no account it opens by
// itself on the add form, and an added account closes it and is selected.
import { act, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import { ACCOUNT, FOLDERS } from '../../test/fixtures';
import { mount, unmount } from './main_test_mount';
import type { SettingsOverlayProps } from './settings_overlay';

afterEach(unmount);

it('with no account the settings open over the main window; an added account closes them and is selected', { timeout: 20000 }, async () => {
  const h = new FakeHost();
  let accounts: unknown[] = [];
  h.answer = (cmd) => {
    switch (cmd) {
      case 'app_info': return { version: '1', build: 'b' };
      case 'list_accounts': return accounts;
      case 'list_folders': case 'cached_folders': return FOLDERS;
      case 'list_messages': return { messages: [], total: 0, hasMore: false };
      default: return null;
    }
  };
  let last: SettingsOverlayProps | null = null;
  const overlay = (p: SettingsOverlayProps) => {
    last = p;
    return <div data-testid="overlay">{p.tab}</div>;
  };
  await mount(h, { settingsOverlay: overlay });
  expect((await screen.findByTestId('overlay')).textContent).toBe('accounts');
  accounts = [ACCOUNT];
  await act(async () => {
    last!.onAccountAdded(ACCOUNT);
    last!.onClose();
  });
  expect(screen.queryByTestId('overlay')).toBeNull();
  expect(document.querySelector(`.brandbar [title="${ACCOUNT.email}"]`)).toBeTruthy();
});

it.each([
  ['nothing newer', null, "You're up to date", 'Quorvane 1.2.0 is the newest version.'],
  ['no network', 'error sending request: dns error', "Couldn't check for updates", "Couldn't reach the update server. Check your connection and try again."],
])('"Check Now" in the settings window opens the update dialog with a manual check: %s', { timeout: 20000 }, async (_n, failure, heading, line) => {
  const h = new FakeHost();
  h.answer = (cmd) => {
    switch (cmd) {
      case 'app_info': return { version: '1.2.0', build: 'b' };
      case 'list_accounts': return [ACCOUNT];
      case 'list_folders': case 'cached_folders': return FOLDERS;
      case 'list_messages': return { messages: [], total: 0, hasMore: false };
      case 'plugin:updater|check': if (failure) throw failure; return null;
      case 'plugin:app|version': return '1.2.0';
      default: return null;
    }
  };
  await mount(h);
  await act(async () => {
    h.deliver('settings-check-updates', null);
  });
  expect((await screen.findByRole('dialog', { name: 'Software Update' })).textContent).toContain(heading);
  expect(screen.getByRole('dialog').textContent).toContain(line);
  expect(h.calls.find((c) => c.cmd === 'plugin:updater|check')?.payload).toEqual({ timeout: 30000 });
});
