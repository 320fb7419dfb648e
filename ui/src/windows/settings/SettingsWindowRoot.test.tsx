// The settings window over a fake host: its events to the main window, the
// close after an account was added, and the save held by a close request.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import { ACCOUNT } from '../../test/fixtures';

afterEach(() => {
  cleanup();
  delete window.__QUORVANE__;
  localStorage.clear();
  vi.useRealTimers();
});

const LIB = { signatures: [], accountDefaults: {}, placeAboveQuote: true, matchFont: false };

function answer(cmd: string): unknown {
  switch (cmd) {
    case 'list_accounts': return [ACCOUNT];
    case 'get_signatures': return LIB;
    case 'app_info': return { version: '1.2.0', build: 'b' };
    case 'builtin_oauth_clients': return { google: false, microsoft: false };
    case 'contacts_status': return 'unsupported';
    case 'account_contacts': return [];
    default: return null;
  }
}

async function mount(answer: (cmd: string, a: any) => unknown, tab = 'appearance') {
  const h = new FakeHost('settings');
  h.answer = answer;
  vi.resetModules();
  window.__QUORVANE__ = h;
  const { SettingsWindowRoot } = await import('./SettingsWindowRoot');
  await act(async () => {
    render(<SettingsWindowRoot tab={tab} />);
  });
  const emitted = (event: string) => h.calls.filter((c) => c.cmd === 'plugin:event|emit_to' && (c.payload as any).event === event).map((c) => (c.payload as any).payload);
  return { h, emitted };
}

it('a settings change is stored and sent; a received record replaces it; settings-tab switches the tab', { timeout: 20000 }, async () => {
  const { h, emitted } = await mount(answer);
  fireEvent.click(screen.getByRole('radio', { name: 'Dark' }));
  expect(emitted('settings-changed').at(-1).theme).toBe('dark');
  expect(JSON.parse(localStorage.getItem('quorvane.settings')!).theme).toBe('dark');
  await act(async () => {
    h.deliver('settings-changed', { ...emitted('settings-changed').at(-1), showLogos: false });
    h.deliver('settings-tab', 'updates');
  });
  expect(screen.getByRole('tab', { selected: true }).textContent).toBe('Updates');
  await act(async () => {
    h.deliver('settings-tab', 'appearance');
  });
  expect(screen.getByLabelText('Show sender logos').getAttribute('aria-checked')).toBe('false');
});

it('a close request writes the pending library at once, then closes through plugin:window|close', { timeout: 20000 }, async () => {
  const { h, emitted } = await mount(answer);
  await act(async () => {
    fireEvent.click(screen.getByRole('tab', { name: 'Signatures' }));
  });
  fireEvent.click(screen.getByText('Create a Signature'));
  expect(emitted('settings-signatures')).toHaveLength(1);
  expect(h.calls.some((c) => c.cmd === 'save_signatures')).toBe(false);
  await act(async () => {
    h.deliver('close-requested', null, 'settings');
    await new Promise((r) => setTimeout(r, 0));
  });
  const cmds = h.calls.map((c) => c.cmd);
  const save = cmds.indexOf('save_signatures');
  const unlisten = cmds.lastIndexOf('plugin:event|unlisten');
  const close = cmds.lastIndexOf('plugin:window|close');
  expect(save).toBeGreaterThan(-1);
  expect(save < unlisten && unlisten < close).toBe(true);
  expect(cmds).not.toContain('plugin:window|destroy');
});

it('after an add the main window comes to the front and the window closes; the host, not the window, tells the others', { timeout: 20000 }, async () => {
  const added = { ...ACCOUNT, id: 'new', email: 'new@example.org' };
  const { h, emitted } = await mount((cmd) => (cmd === 'add_password_account' ? added : answer(cmd)), 'accounts');
  fireEvent.click(screen.getByText('Add Other IMAP Account'));
  fireEvent.change(screen.getByLabelText('Email address'), { target: { value: 'new@example.org' } });
  fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
  await act(async () => {
    fireEvent.click(screen.getByText('Add Account'));
  });
  expect(emitted('settings-account-added')).toEqual([]);
  const cmds = h.calls.map((c) => c.cmd);
  expect(cmds).toContain('focus_main_window');
  expect(cmds).toContain('plugin:window|close');
});

it('a library that could not be saved is said so and kept until a save succeeds; the close waits once', { timeout: 20000 }, async () => {
  let full = true;
  const { h } = await mount((cmd) => {
    if (cmd === 'save_signatures' && full) throw 'Network error: No space left on device (os error 28)';
    return answer(cmd);
  }, 'signatures');
  vi.spyOn(console, 'error').mockImplementation(() => {});
  fireEvent.click(screen.getByText('Create a Signature'));
  await act(async () => {
    h.deliver('close-requested', null, 'settings');
    await new Promise((r) => setTimeout(r, 0));
  });
  expect(screen.getByRole('alert').textContent).toContain("Couldn't save signatures: Network error: No space left on device");
  // The window stays, with what was written.
  expect(h.calls.map((c) => c.cmd)).not.toContain('plugin:window|close');
  const saved = () => h.calls.filter((c) => c.cmd === 'save_signatures').map((c) => (c.payload as any).settings);
  expect(saved().at(-1).signatures).toHaveLength(1);
  full = false;
  await act(async () => {
    fireEvent.click(screen.getByText('Try Again'));
    await new Promise((r) => setTimeout(r, 0));
  });
  expect(saved().at(-1).signatures).toHaveLength(1);
  expect(screen.queryByRole('alert')).toBeNull();
});

it('a library that could not be saved stays through the host sending one close request again; the next close lets it go', { timeout: 20000 }, async () => {
  const { h } = await mount((cmd) => {
    if (cmd === 'save_signatures') throw 'Network error: No space left on device (os error 28)';
    return answer(cmd);
  }, 'signatures');
  vi.spyOn(console, 'error').mockImplementation(() => {});
  fireEvent.click(screen.getByText('Create a Signature'));
  // The title bar's close: the host sends it as it does to a page that
  // reported no quit step, every half second with the same number.
  const close = (request: number) =>
    act(async () => {
      h.deliver('close-requested', { quit: true, request }, 'settings');
      await new Promise((r) => setTimeout(r, 0));
    });
  for (let i = 0; i < 4; i++) await close(1);
  expect(screen.getByRole('alert').textContent).toContain("Couldn't save signatures");
  expect(h.calls.map((c) => c.cmd)).not.toContain('plugin:window|close');
  // The person's own second close.
  await close(2);
  expect(h.calls.map((c) => c.cmd)).toContain('plugin:window|close');
});
