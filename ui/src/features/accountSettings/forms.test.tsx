import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AccountConfig } from '../../bridge';
import { GOOGLE_CLIENT_KEY } from '../../lib/settings';
import { AccountsPanel } from './AccountsPanel';
import { AddAccountForm } from './AddAccountForm';
import { ContactSuggestionSetting } from './ContactSuggestionSetting';
import { initial_add_form, type AddForm } from './model';

beforeEach(() => localStorage.clear());
afterEach(cleanup);

function host() {
  return {
    builtinOAuthClients: vi.fn(async () => ({ google: false, microsoft: false })),
    addPasswordAccount: vi.fn(async (_input: unknown): Promise<AccountConfig> => ({ id: 'n', kind: 'imap', name: 'N', email: 'n@x.io', displayName: 'N' })),
    addMicrosoftAccount: vi.fn(),
    addGoogleAccount: vi.fn(async (): Promise<AccountConfig> => ({ id: 'g', kind: 'gmail', name: 'G', email: 'g@x.io', displayName: 'G' })),
    openUrl: vi.fn(async () => {}),
    removeAccount: vi.fn(async (_id: string): Promise<string | null> => null),
    updateAccount: vi.fn(async (_id: string, _c: Record<string, unknown>) => ACCOUNTS[0]),
    reauthorizeAccount: vi.fn(async () => {}),
    findSendAddresses: vi.fn(async () => [{ name: null, email: 'mia@example.com' }]),
  };
}

function Harness({ h, hasAccounts, onAdded, start }: { h: ReturnType<typeof host>; hasAccounts: boolean; onAdded: (a: AccountConfig) => void; start?: Partial<AddForm> }) {
  const [form, setForm] = useState<AddForm>(() => ({ ...initial_add_form(!hasAccounts, '', { id: '', secret: '' }), ...start }));
  return <AddAccountForm form={form} setForm={setForm} hasAccounts={hasAccounts} onAdded={onAdded} host={h} />;
}

const field = (label: string) => screen.getByLabelText(label, { exact: false }) as HTMLInputElement;

it('with no account: kind tabs, no Back; the IMAP form guesses servers, sends them and hands the account on', async () => {
  const h = host();
  const onAdded = vi.fn();
  const { container } = render(<Harness h={h} hasAccounts={false} onAdded={onAdded} />);
  expect(container.querySelectorAll('.kind-tabs button')).toHaveLength(4);
  expect(screen.queryByText('Back')).toBeNull();
  fireEvent.click(screen.getByText('Other IMAP Account'));
  fireEvent.change(field('Email address'), { target: { value: 'mia@example.org' } });
  expect((screen.getByLabelText('IMAP host') as HTMLInputElement).value).toBe('imap.example.org');
  fireEvent.change(screen.getByLabelText('SMTP port'), { target: { value: '' } });
  fireEvent.change(field('Email address'), { target: { value: 'mia@other.org' } });
  expect((screen.getByLabelText('IMAP host') as HTMLInputElement).value).toBe('imap.example.org');
  const pw = container.querySelector('input[type=password]') as HTMLInputElement;
  expect(pw.getAttribute('autocomplete')).toBe('new-password');
  fireEvent.change(pw, { target: { value: 'hunter2' } });
  await act(async () => {
    fireEvent.submit(container.querySelector('form')!);
  });
  expect(h.addPasswordAccount.mock.calls[0][0]).toMatchObject({
    kind: 'imap', email: 'mia@other.org', displayName: 'mia@other.org', password: 'hunter2',
    imap: { host: 'imap.example.org', port: 993, security: 'tls' }, smtp: { host: 'smtp.example.org', port: 0, security: 'starttls' },
  });
  expect(onAdded).toHaveBeenCalledWith(expect.objectContaining({ id: 'n' }));
});

it('a failed add shows the host text and keeps the form; nothing reaches the console', async () => {
  const h = host();
  h.addPasswordAccount.mockRejectedValueOnce('Login failed: AUTHENTICATIONFAILED');
  const spies = (['log', 'error', 'warn', 'info'] as const).map((k) => vi.spyOn(console, k));
  const { container } = render(<Harness h={h} hasAccounts onAdded={vi.fn()} start={{ kind: 'icloud' }} />);
  fireEvent.change(field('Email address'), { target: { value: 'mia@icloud.com' } });
  fireEvent.change(container.querySelector('input[type=password]')!, { target: { value: 'pw-secret' } });
  await act(async () => {
    fireEvent.submit(container.querySelector('form')!);
  });
  expect(container.querySelector('.compose-error')?.textContent).toBe('Login failed: AUTHENTICATIONFAILED');
  expect(screen.getByText('Back')).toBeTruthy();
  expect(spies.every((s) => s.mock.calls.length === 0)).toBe(true);
});

it('a custom Google client is stored before the sign-in, with no secret kept', async () => {
  const h = host();
  const { container } = render(<Harness h={h} hasAccounts onAdded={vi.fn()} start={{ kind: 'gmail' }} />);
  fireEvent.change(field('OAuth client ID'), { target: { value: ' cid ' } });
  fireEvent.change(field('Client secret'), { target: { value: 'sek' } });
  expect(field('Client secret').getAttribute('autocomplete')).toBe('off');
  await act(async () => {
    fireEvent.submit(container.querySelector('form')!);
  });
  expect(h.addGoogleAccount).toHaveBeenCalledWith(' cid ', 'sek', undefined);
  expect(JSON.parse(localStorage.getItem(GOOGLE_CLIENT_KEY)!)).toEqual({ id: 'cid', secret: '' });
});

const ACCOUNTS: AccountConfig[] = [
  { id: 'g1', kind: 'gmail', name: 'Mail', email: 'mia@example.com', displayName: 'Mia', googleClientId: 'cid' },
  { id: 'i1', kind: 'imap', name: 'Lab', email: 'lab@example.org', displayName: 'Mia' },
];

it('the editor saves no change as {} and finds no new address on a Gmail OAuth account', async () => {
  const h = host();
  const onUpdated = vi.fn();
  render(<AccountsPanel accounts={ACCOUNTS} onAdd={vi.fn()} onUpdated={onUpdated} onRemoved={vi.fn()} host={h} />);
  fireEvent.click(screen.getAllByText('Edit')[0]);
  await act(async () => {
    fireEvent.click(screen.getByText('Find in Gmail'));
  });
  expect(screen.getByText('No new addresses found.')).toBeTruthy();
  await act(async () => {
    fireEvent.click(screen.getByText('Save'));
  });
  expect(h.updateAccount).toHaveBeenCalledWith('g1', {});
  expect(onUpdated).toHaveBeenCalled();
});

it('an IMAP account has a password field and no find button; removing a default alias makes the main address default', () => {
  render(<AccountsPanel accounts={ACCOUNTS} onAdd={vi.fn()} onUpdated={vi.fn()} onRemoved={vi.fn()} host={host()} />);
  fireEvent.click(screen.getAllByText('Edit')[1]);
  const editor = document.querySelector('.account-editor') as HTMLElement;
  expect(within(editor).queryByText(/^Find in/)).toBeNull();
  expect(editor.querySelector('input[type=password]')?.getAttribute('autocomplete')).toBe('new-password');
  fireEvent.click(within(editor).getByText('Add Address'));
  fireEvent.change(within(editor).getByLabelText('Address'), { target: { value: 'alt@example.org' } });
  fireEvent.click(within(editor).getByLabelText('Send new messages from alt@example.org'));
  expect((within(editor).getByLabelText('Send new messages from alt@example.org') as HTMLInputElement).checked).toBe(true);
  fireEvent.click(within(editor).getByLabelText('Remove alt@example.org'));
  expect(within(editor).queryByLabelText('Send new messages from lab@example.org')).toBeNull(); // no radio without aliases
});

it('Remove asks first and reports the id only after the host removed it', async () => {
  const h = host();
  const onRemoved = vi.fn();
  const confirm = vi.fn(async () => true);
  render(<AccountsPanel accounts={ACCOUNTS} onAdd={vi.fn()} onUpdated={vi.fn()} onRemoved={onRemoved} host={h} confirm={confirm} />);
  await act(async () => {
    fireEvent.click(screen.getAllByText('Remove')[1]);
  });
  expect(confirm).toHaveBeenCalledWith('Remove lab@example.org from Quorvane? Mail on the server is not affected.', 'Remove');
  expect(onRemoved).toHaveBeenCalledWith('i1');
  expect(screen.queryByRole('alert')).toBeNull();
  h.removeAccount.mockRejectedValueOnce('busy');
  onRemoved.mockClear();
  await act(async () => {
    fireEvent.click(screen.getAllByText('Remove')[0]);
  });
  expect(onRemoved).not.toHaveBeenCalled();
});

it('a removal that left the password in the keyring removes the row and says so', async () => {
  const h = host();
  const said =
    "The account was removed, but its saved password couldn't be removed from the keyring (Credential store error: Couldn't access platform secure storage: the keyring is locked).";
  h.removeAccount.mockResolvedValueOnce(said);
  const onRemoved = vi.fn();
  render(<AccountsPanel accounts={ACCOUNTS} onAdd={vi.fn()} onUpdated={vi.fn()} onRemoved={onRemoved} host={h} confirm={async () => true} />);
  await act(async () => {
    fireEvent.click(screen.getAllByText('Remove')[1]);
  });
  expect(onRemoved).toHaveBeenCalledWith('i1');
  expect(screen.getByRole('alert').textContent).toBe(said);
});

describe('address suggestions', () => {
  const STAYED = "The contacts sign-in stayed in the keyring: it couldn't be removed (Credential store error: the keyring is locked). Unlock the keyring and try again.";
  const contactsHost = (status: string) => ({
    contactsStatus: vi.fn(async () => status),
    requestContactsAccess: vi.fn(async () => true),
    accountContacts: vi.fn(async () => [{ accountId: 'g1', connected: false, unavailable: null }]),
    connectAccountContacts: vi.fn(async () => 1),
    disconnectAccountContacts: vi.fn(async () => {}),
  });
  const SOURCES = { contacts: true, google: true, microsoft: true, recent: true, mail: true };
  it.each<[string, AccountConfig[], string[], boolean]>([
    ['only an iCloud account', [{ id: 'c', kind: 'icloud', name: 'C', email: 'c@icloud.com', displayName: 'C' }], ["People you've written to", 'People in your mail'], false],
    ['a Gmail account', [ACCOUNTS[0]], ['Gmail', "People you've written to", 'People in your mail'], true],
  ])('unsupported system contacts, %s', async (_n, accounts, labels, rows) => {
    await act(async () => {
      render(<ContactSuggestionSetting enabled onEnabled={vi.fn()} sources={SOURCES} onSources={vi.fn()} accounts={accounts} host={contactsHost('unsupported')} />);
    });
    const shown = [...document.querySelectorAll('.contacts-sources label')].map((l) => l.firstChild?.nextSibling?.textContent);
    expect(shown).toEqual(labels);
    expect(!!document.querySelector('.contacts-account')).toBe(rows);
  });
  it('without a Gmail or Microsoft account the host lists none, and the note says how to get them', async () => {
    const h = { ...contactsHost('unsupported'), accountContacts: vi.fn(async () => []) };
    const icloud: AccountConfig = { id: 'c', kind: 'icloud', name: 'C', email: 'c@icloud.com', displayName: 'C' };
    await act(async () => {
      render(<ContactSuggestionSetting enabled onEnabled={vi.fn()} sources={SOURCES} onSources={vi.fn()} accounts={[icloud]} host={h} />);
    });
    expect(document.querySelector('.contacts-accounts-empty.muted')?.textContent).toBe('Add a Gmail or Microsoft account to use its contacts.');
  });
  it('connecting an account shows the count found', async () => {
    const h = contactsHost('unsupported');
    await act(async () => {
      render(<ContactSuggestionSetting enabled onEnabled={vi.fn()} sources={SOURCES} onSources={vi.fn()} accounts={[ACCOUNTS[0]]} host={h} />);
    });
    await act(async () => {
      fireEvent.click(screen.getByText('Allow Contacts…'));
    });
    expect(screen.getByText('Connected. 1 address found.')).toBeTruthy();
  });
  it.each<[string, (h: ReturnType<typeof contactsHost>) => void, string, boolean]>([
    ['removed', () => {}, 'Contacts not connected', false],
    [
      'left in a locked keyring',
      (h) => h.disconnectAccountContacts.mockRejectedValueOnce(STAYED),
      STAYED,
      true,
    ],
  ])('Remove on a connected account: %s', async (_n, arrange, line, stays) => {
    const h = contactsHost('unsupported');
    // Connected at first; afterwards the host reads the grant as absent (a
    // locked keyring reads so too).
    h.accountContacts.mockResolvedValueOnce([{ accountId: 'g1', connected: true, unavailable: null }]);
    arrange(h);
    await act(async () => {
      render(<ContactSuggestionSetting enabled onEnabled={vi.fn()} sources={SOURCES} onSources={vi.fn()} accounts={[ACCOUNTS[0]]} host={h} />);
    });
    await act(async () => {
      fireEvent.click(screen.getByText('Remove'));
    });
    expect(h.disconnectAccountContacts).toHaveBeenCalledWith('g1');
    const shown = document.querySelector('.contacts-account-info .muted');
    expect(shown?.textContent).toBe(line);
    expect(shown?.classList.contains('contacts-error')).toBe(stays);
    // A grant that stayed keeps its row connected, with its Remove.
    expect(!!screen.queryByText('Remove')).toBe(stays);
    expect(!!screen.queryByText('Allow Contacts…')).toBe(!stays);
  });
});
