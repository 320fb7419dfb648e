import { describe, expect, it } from 'vitest';
import type { AccountConfig } from '../../bridge';
import { add_request, editor_changes, type EditorValues, initial_add_form, merge_found, same_aliases, servers_for_email, with_email, type AddForm } from './model';

const ACC: AccountConfig = {
  id: 'a1', kind: 'gmail', name: 'Work', email: 'mia@example.com', displayName: 'Mia', aliases: [{ name: 'Sales', email: 'sales@example.com' }],
};

describe('servers_for_email', () => {
  it.each([
    ['mia@example.com', 'imap.example.com', 'smtp.example.com'],
    ['a@b@c', 'imap.b', 'smtp.b'],
    ['mia@', '', ''],
    ['no-at-sign', '', ''],
    ['', '', ''],
  ])('%j', (address, imap, smtp) => {
    expect(servers_for_email(address)).toEqual({
      imap: { host: imap, port: 993, security: 'tls' },
      smtp: { host: smtp, port: 587, security: 'starttls' },
    });
  });
});

it('typing the address guesses the servers until one was edited by hand', () => {
  let f = with_email(initial_add_form(true, '', { id: '', secret: '' }), 'mia@example.org');
  expect(f.servers.imap.host).toBe('imap.example.org');
  f = { ...f, serversEdited: true };
  expect(with_email(f, 'mia@other.org').servers.imap.host).toBe('imap.example.org');
});

it.each([
  [[], [], true],
  [[{ name: null, email: 'a@x.io' }], [{ name: '', email: 'a@x.io' }], true],
  [[{ name: 'A', email: 'a@x.io' }], [{ name: 'A', email: 'A@x.io' }], false],
  [[{ name: 'A', email: 'a@x.io' }], [], false],
] as const)('same_aliases %#', (a, b, same) => {
  expect(same_aliases([...a], [...b])).toBe(same);
});

describe('add_request', () => {
  const base = (over: Partial<AddForm>): AddForm => ({ ...initial_add_form(false, '', { id: '', secret: '' }), ...over });
  it.each<[string, Partial<AddForm>, unknown]>([
    ['Gmail with the built-in client sends neither id nor secret', { kind: 'gmail', builtin: { google: true, microsoft: false } },
      { command: 'google', clientId: undefined, clientSecret: undefined, name: undefined }],
    ['a custom Google client with an empty secret sends the id only', { kind: 'gmail', googleId: 'cid', googleSecret: '', label: 'Home' },
      { command: 'google', clientId: 'cid', clientSecret: undefined, name: 'Home' }],
    ['Microsoft with a built-in app sends no client id', { kind: 'microsoft', builtin: { google: false, microsoft: true }, tenant: 'organizations' },
      { command: 'microsoft', clientId: undefined, tenant: 'organizations', name: undefined }],
    ['Microsoft with a custom registration sends it as typed', { kind: 'microsoft', msClientId: ' 0000 ', customClient: true },
      { command: 'microsoft', clientId: ' 0000 ', tenant: 'common', name: undefined }],
    ['iCloud: the address stands for an empty full name; no label, no servers', { kind: 'icloud', email: 'mia@icloud.com', password: 'pw' },
      { command: 'password', input: { kind: 'icloud', email: 'mia@icloud.com', displayName: 'mia@icloud.com', username: undefined, password: 'pw' } }],
    ['IMAP sends both servers; an empty port is 0', {
      kind: 'imap', email: 'm@x.io', fullName: 'Mia', password: 'pw', username: 'mia', label: 'Lab',
      servers: { imap: { host: 'h', port: 0, security: 'none' }, smtp: { host: 's', port: 25, security: 'starttls' } },
    }, { command: 'password', input: {
      kind: 'imap', name: 'Lab', email: 'm@x.io', displayName: 'Mia', username: 'mia', password: 'pw',
      imap: { host: 'h', port: 0, security: 'none' }, smtp: { host: 's', port: 25, security: 'starttls' } } }],
  ])('%s', (_name, over, want) => {
    expect(add_request(base(over))).toEqual(want);
  });
});

describe('editor_changes', () => {
  const v: EditorValues = { name: 'Work', displayName: 'Mia', password: '', aliases: [{ name: 'Sales', email: 'sales@example.com' }], defaultFrom: '' };
  it.each<[string, Partial<EditorValues>, unknown]>([
    ['nothing changed sends {}', {}, { changes: {} }],
    ['blanks around the description are no change', { name: '  Work ' }, { changes: {} }],
    ['a change of letter case is a change', { name: 'work' }, { changes: { name: 'work' } }],
    ['a new password is sent', { password: 'secret' }, { changes: { password: 'secret' } }],
    ['a blank alias row is dropped silently', { aliases: [...v.aliases, { name: null, email: '   ' }] }, { changes: {} }],
    ['an alias without a dot after "@" stops the save', { aliases: [{ name: null, email: 'x@localhost' }] }, { error: '“x@localhost” isn\'t an email address.' }],
    ['a new default From', { defaultFrom: 'sales@example.com' }, { changes: { defaultFrom: 'sales@example.com' } }],
  ])('%s', (_n, over, want) => {
    expect(editor_changes(ACC, { ...v, ...over })).toEqual(want);
  });
});

describe('merge_found', () => {
  it.each<[string, { name: string | null; email: string }[], string, number | null]>([
    ['nothing answered', [], 'No other addresses found. You can add them yourself.', null],
    ['only known addresses (any case)', [{ name: null, email: 'MIA@example.com' }, { name: null, email: 'sales@example.com' }], 'No new addresses found.', null],
    ['one new', [{ name: 'Help', email: 'help@example.com' }], 'Found 1 address. Save to keep it.', 2],
    ['two new', [{ name: null, email: 'a@example.com' }, { name: null, email: 'b@example.com' }], 'Found 2 addresses. Save to keep them.', 3],
  ])('%s', (_n, found, message, count) => {
    const r = merge_found(ACC, ACC.aliases!, found);
    expect(r.message).toBe(message);
    expect(r.aliases?.length ?? null).toBe(count);
  });
});
