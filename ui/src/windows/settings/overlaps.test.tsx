// The settings window over a fake host whose answers are held: each step
// (an account save, an add, Find, a VIP change) overlapped by the person
// switching tabs, pressing Back, typing on, or another window changing the
// same data. What reaches the host and what the window shows afterwards.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import type { AccountConfig } from '../../bridge';
import { FakeHost } from '../../bridge/fakeHost';
import { load_vips, save_vips } from '../../lib/settings';
import { ACCOUNT } from '../../test/fixtures';

afterEach(() => {
  cleanup();
  delete window.__QUORVANE__;
  localStorage.clear();
});

const OUTLOOK: AccountConfig = { id: 'ms', kind: 'microsoft', name: 'Outlook', email: 'mia@outlook.com', displayName: 'Mia', msClientId: 'c', msTenant: 'common' };
const LIB = { signatures: [], accountDefaults: {}, placeAboveQuote: true, matchFont: false };

// An answer the test gives when it chooses.
function held<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

type Hold = ReturnType<typeof held<unknown>>;

async function mount(tab: string) {
  const h = new FakeHost('settings');
  const holds = new Map<string, Hold>();
  h.answer = (cmd) => {
    switch (cmd) {
      case 'list_accounts': return [ACCOUNT, OUTLOOK];
      case 'get_signatures': return LIB;
      case 'builtin_oauth_clients': return { google: false, microsoft: false };
      case 'update_account': case 'add_password_account': case 'add_microsoft_account': case 'find_send_addresses': {
        const d = held<unknown>();
        holds.set(cmd, d);
        return d.promise;
      }
      default: return null;
    }
  };
  vi.resetModules();
  window.__QUORVANE__ = h;
  const { SettingsWindowRoot } = await import('./SettingsWindowRoot');
  await act(async () => {
    render(<SettingsWindowRoot tab={tab} />);
  });
  const sent = (cmd: string) => h.calls.filter((c) => c.cmd === cmd).map((c) => c.payload);
  const answer = async (cmd: string, value: unknown, ok = true) => {
    await act(async () => {
      if (ok) holds.get(cmd)!.resolve(value);
      else holds.get(cmd)!.reject(value);
    });
  };
  return { h, sent, answer };
}

const click = async (el: Element) => {
  await act(async () => {
    fireEvent.click(el);
  });
};
const tab = (name: string) => click(screen.getByRole('tab', { name }));
const type = (label: string | RegExp, value: string, within_: HTMLElement = document.body) =>
  fireEvent.change(within(within_).getByLabelText(label), { target: { value } });
const editor = () => document.querySelector('.account-editor') as HTMLElement;
const names = () => [...document.querySelectorAll('.account-row .account-name')].map((e) => e.textContent);

it.each([
  {
    row: 'account save × tab switched: a failure is still shown',
    run: async () => {
      const { sent, answer } = await mount('accounts');
      await click(screen.getAllByText('Edit')[0]);
      type(/^Password/, 'wrong', editor());
      await click(screen.getByText('Save'));
      await tab('Appearance');
      await answer('update_account', 'Authentication failed: no', false);
      await tab('Accounts');
      expect(screen.getByRole('alert').textContent).toBe('Authentication failed: no');
      expect(sent('update_account')).toHaveLength(1);
    },
  },
  {
    row: 'account save × tab switched, editor opened again: no second save until the first answers, then the saved record',
    run: async () => {
      const { h, sent, answer } = await mount('accounts');
      await click(screen.getAllByText('Edit')[0]);
      type(/^Description/, 'Home', editor());
      await click(screen.getByText('Save'));
      await tab('Appearance');
      await tab('Accounts');
      if (!editor()) await click(screen.getAllByText('Edit')[0]);
      const save = within(editor()).getByRole('button', { name: /Sav/ });
      await click(save);
      expect(sent('update_account')).toEqual([{ accountId: 'acc', changes: { name: 'Home' } }]);
      const saved = { ...ACCOUNT, name: 'Home' };
      await act(async () => h.deliver('account-changed', { accountId: 'acc', account: saved }));
      await answer('update_account', saved);
      expect(editor()).toBeNull();
      expect(names()).toEqual(['Home', 'Outlook']);
    },
  },
  {
    row: 'add with a password × Back: one add reaches the host',
    run: async () => {
      const { sent } = await mount('accounts');
      await click(screen.getByText('Add Other IMAP Account'));
      type('Email address', 'new@example.org');
      type('Password', 'pw');
      await click(screen.getByText('Add Account'));
      await click(screen.getByText('Back'));
      const again = screen.queryByText('Add Other IMAP Account');
      if (again) await click(again);
      type('Password', 'pw');
      await click(screen.getByRole('button', { name: /Add Account|Connecting/ }));
      expect(sent('add_password_account')).toHaveLength(1);
    },
  },
  {
    row: 'add with a browser sign-in × Back: one sign-in reaches the host',
    run: async () => {
      const { sent } = await mount('accounts');
      await click(screen.getByText('Add Microsoft 365 / Outlook'));
      type('Application (client) ID', 'app');
      await click(screen.getByText('Sign in with Microsoft'));
      await click(screen.getByText('Back'));
      const again = screen.queryByText('Add Microsoft 365 / Outlook');
      if (again) await click(again);
      await click(screen.getByRole('button', { name: /Sign in with Microsoft|Waiting/ }));
      expect(sent('add_microsoft_account')).toHaveLength(1);
    },
  },
  {
    row: 'Find × an address typed while it looks: the typed address and its default stay',
    run: async () => {
      const { sent, answer } = await mount('accounts');
      await click(screen.getAllByText('Edit')[1]);
      await click(screen.getByText('Find in Microsoft'));
      await click(screen.getByText('Add Address'));
      type('Address', 'typed@example.org', editor());
      await click(screen.getByLabelText('Send new messages from typed@example.org'));
      await answer('find_send_addresses', [{ name: null, email: 'found@example.org' }]);
      const shown = within(editor()).getAllByLabelText('Address').map((e) => (e as HTMLInputElement).value);
      expect(shown).toEqual(['typed@example.org', 'found@example.org']);
      await click(screen.getByText('Save'));
      expect(sent('update_account')).toEqual([
        {
          accountId: 'ms',
          changes: { aliases: [{ name: null, email: 'typed@example.org' }, { name: null, email: 'found@example.org' }], defaultFrom: 'typed@example.org' },
        },
      ]);
    },
  },
  {
    row: 'VIP change × the main window added a VIP meanwhile: both stay',
    run: async () => {
      await mount('smart');
      save_vips('acc', ['ann@example.com']);
      type('Add a VIP', 'bob@example.com');
      await click(screen.getByText('Add VIP'));
      expect([...load_vips('acc')].sort()).toEqual(['ann@example.com', 'bob@example.com']);
      expect([...document.querySelectorAll('.vip-list li span')].map((e) => e.textContent)).toEqual(['ann@example.com', 'bob@example.com']);
    },
  },
  {
    row: 'accounts × added and removed in another window: the list follows',
    run: async () => {
      const { h } = await mount('accounts');
      const fresh: AccountConfig = { id: 'new', kind: 'imap', name: 'Club', email: 'club@example.org', displayName: 'Mia' };
      await act(async () => h.deliver('account-changed', { accountId: 'new', account: fresh }));
      await act(async () => h.deliver('account-changed', { accountId: 'new', account: fresh }));
      expect(names()).toEqual(['Work', 'Outlook', 'Club']);
      await act(async () => h.deliver('account-changed', { accountId: 'ms', account: null }));
      expect(names()).toEqual(['Work', 'Club']);
    },
  },
])('$row', { timeout: 20000 }, async ({ run }) => {
  await run();
});
