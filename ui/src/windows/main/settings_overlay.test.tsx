// The main window's side of the settings modal: with no account it opens by
// itself on the add form, and an added account closes it and is selected.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import { ACCOUNT, FOLDERS } from '../../test/fixtures';
import type { SettingsOverlayProps } from './settings_overlay';

afterEach(() => {
  cleanup();
  delete window.__QUORVANE__;
  localStorage.clear();
});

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
  vi.resetModules();
  window.__QUORVANE__ = h;
  const { MainWindow } = await import('./MainWindow');
  let last: SettingsOverlayProps | null = null;
  const overlay = (p: SettingsOverlayProps) => {
    last = p;
    return <div data-testid="overlay">{p.tab}</div>;
  };
  await act(async () => {
    render(<MainWindow settingsOverlay={overlay} />);
  });
  expect((await screen.findByTestId('overlay')).textContent).toBe('accounts');
  accounts = [ACCOUNT];
  await act(async () => {
    last!.onAccountAdded(ACCOUNT);
    last!.onClose();
  });
  expect(screen.queryByTestId('overlay')).toBeNull();
  expect(document.querySelector(`.brandbar [title="${ACCOUNT.email}"]`)).toBeTruthy();
});
