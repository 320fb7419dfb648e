// The account forms' pure rules: the kind tables, the server guess from an
// address, the request each add form sends, and the editor's change record.
import type { AccountConfig, AccountKind, EmailAddress, PasswordAccountInput, ServerConfig } from '../../bridge';

export const ACCOUNT_KINDS: readonly AccountKind[] = ['icloud', 'gmail', 'microsoft', 'imap'];

export const ACCOUNT_KIND_LABELS: Record<AccountKind, string> = {
  icloud: 'iCloud Mail',
  gmail: 'Gmail',
  microsoft: 'Microsoft 365 / Outlook',
  imap: 'Other IMAP Account',
};

export const ALIAS_HINTS: Record<AccountKind, string> = {
  icloud: 'Your iCloud Mail aliases and custom email domain addresses.',
  gmail: 'Addresses set up in Gmail under Settings → Accounts → Send mail as.',
  microsoft: 'Aliases on your mailbox, or mailboxes you have Send As permission for.',
  imap: 'Other addresses your mail server lets you send from.',
};

export const PASSWORD_LABELS: Record<AccountKind, string> = {
  icloud: 'App-specific password',
  gmail: 'App password',
  microsoft: 'Password',
  imap: 'Password',
};

// Where the README explains how to set up the OAuth clients.
export const README_OAUTH_SECTION = 'README.md, section "OAuth clients"';

export interface ServerPair {
  imap: ServerConfig;
  smtp: ServerConfig;
}

// "imap." and "smtp." before the part between the first "@" and the next
// one (or the end); empty host names when there is no such part.
export function servers_for_email(address: string): ServerPair {
  const at = address.indexOf('@');
  const domain = at < 0 ? '' : address.slice(at + 1).split('@')[0];
  return {
    imap: { host: domain ? `imap.${domain}` : '', port: 993, security: 'tls' },
    smtp: { host: domain ? `smtp.${domain}` : '', port: 587, security: 'starttls' },
  };
}

export function same_aliases(a: readonly EmailAddress[], b: readonly EmailAddress[]): boolean {
  return a.length === b.length && a.every((x, i) => x.email === b[i].email && (x.name ?? '') === (b[i].name ?? ''));
}

// One or more characters that are neither white space nor "@", "@", such
// characters, a dot and such characters to the end.
export function has_address_form(text: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(text);
}

export function uses_oauth(a: Pick<AccountConfig, 'kind' | 'googleClientId'>): boolean {
  return a.kind === 'microsoft' || (a.kind === 'gmail' && !!a.googleClientId);
}

export function provider_word(kind: AccountKind): string {
  return kind === 'microsoft' ? 'Microsoft' : 'Google';
}

// --- The add form

export type GmailWay = 'oauth' | 'password';

export interface AddForm {
  kind: AccountKind | null;
  fullName: string;
  email: string;
  password: string;
  username: string;
  label: string;
  servers: ServerPair;
  serversEdited: boolean;
  msClientId: string;
  tenant: 'common' | 'organizations' | 'consumers';
  gmailWay: GmailWay;
  googleId: string;
  googleSecret: string;
  customClient: boolean;
  builtin: { google: boolean; microsoft: boolean };
  busy: boolean;
  error: string;
}

export function initial_add_form(noAccount: boolean, msClientId: string, google: { id: string; secret: string }): AddForm {
  return {
    kind: noAccount ? 'icloud' : null,
    fullName: '',
    email: '',
    password: '',
    username: '',
    label: '',
    servers: servers_for_email(''),
    serversEdited: false,
    msClientId,
    tenant: 'common',
    gmailWay: 'oauth',
    googleId: google.id,
    googleSecret: google.secret,
    customClient: false,
    builtin: { google: false, microsoft: false },
    busy: false,
    error: '',
  };
}

// Typing an address guesses both servers until one was edited by hand.
export function with_email(f: AddForm, email: string): AddForm {
  return f.serversEdited ? { ...f, email } : { ...f, email, servers: servers_for_email(email) };
}

// What the form becomes after an account was added, or after "Back": the
// password goes, the typed texts stay.
export function reset_add_form(f: AddForm): AddForm {
  return { ...f, kind: null, password: '', error: '', customClient: false, busy: false };
}

export type AddRequest =
  | { command: 'microsoft'; clientId?: string; tenant: string; name?: string }
  | { command: 'google'; clientId?: string; clientSecret?: string; name?: string }
  | { command: 'password'; input: PasswordAccountInput };

export function shows_custom_google(f: AddForm): boolean {
  return !f.builtin.google || f.customClient;
}
export function shows_custom_microsoft(f: AddForm): boolean {
  return !f.builtin.microsoft || f.customClient;
}

export function is_password_kind(f: AddForm): boolean {
  return f.kind === 'icloud' || f.kind === 'imap' || (f.kind === 'gmail' && f.gmailWay === 'password');
}

export function add_request(f: AddForm): AddRequest | null {
  if (!f.kind) return null;
  const name = f.label ? f.label : undefined;
  if (f.kind === 'microsoft') {
    return { command: 'microsoft', clientId: shows_custom_microsoft(f) ? f.msClientId : undefined, tenant: f.tenant, name };
  }
  if (f.kind === 'gmail' && f.gmailWay === 'oauth') {
    const custom = shows_custom_google(f);
    return {
      command: 'google',
      clientId: custom ? f.googleId : undefined,
      clientSecret: custom && f.googleSecret ? f.googleSecret : undefined,
      name,
    };
  }
  const input: PasswordAccountInput = {
    kind: f.kind,
    name: f.label,
    email: f.email,
    displayName: f.fullName || f.email,
    username: f.username || undefined,
    password: f.password,
  };
  if (!f.label) delete (input as Partial<PasswordAccountInput>).name;
  if (f.kind === 'imap') {
    input.imap = f.servers.imap;
    input.smtp = f.servers.smtp;
  }
  return { command: 'password', input };
}

export function submit_label(f: AddForm): string {
  const browser = f.kind === 'microsoft' || (f.kind === 'gmail' && f.gmailWay === 'oauth');
  if (f.busy) return browser ? 'Waiting for browser sign-in…' : 'Connecting…';
  if (f.kind === 'microsoft') return 'Sign in with Microsoft';
  if (f.kind === 'gmail' && f.gmailWay === 'oauth') return 'Sign in with Google';
  return 'Add Account';
}

// --- The account editor

export interface EditorValues {
  name: string;
  displayName: string;
  password: string;
  aliases: EmailAddress[];
  defaultFrom: string;
}

export type EditorChanges = Partial<{ name: string; displayName: string; password: string; aliases: EmailAddress[]; defaultFrom: string }>;

// The `changes` record of a save, or the error text that stops it.
export function editor_changes(account: AccountConfig, v: EditorValues): { changes: EditorChanges } | { error: string } {
  const kept = v.aliases.filter((a) => a.email.trim() !== '');
  const bad = kept.find((a) => !has_address_form(a.email.trim()));
  if (bad) return { error: `“${bad.email}” isn't an email address.` };
  const changes: EditorChanges = {};
  if (v.name.trim() !== account.name) changes.name = v.name;
  if (v.displayName.trim() !== account.displayName) changes.displayName = v.displayName;
  if (v.password) changes.password = v.password;
  if (!same_aliases(kept, account.aliases ?? [])) changes.aliases = kept;
  if (v.defaultFrom !== (account.defaultFrom ?? '')) changes.defaultFrom = v.defaultFrom;
  return { changes };
}

export function is_default_address(address: string, defaultFrom: string): boolean {
  const a = address.trim().toLowerCase();
  return a !== '' && a === defaultFrom.trim().toLowerCase();
}

// Merges the addresses a server search found into the aliases; answers the
// new list (null when nothing is new) and the message under the actions.
export function merge_found(account: AccountConfig, aliases: EmailAddress[], found: EmailAddress[]): { aliases: EmailAddress[] | null; message: string } {
  if (found.length === 0) return { aliases: null, message: 'No other addresses found. You can add them yourself.' };
  const known = new Set([account.email, ...aliases.map((a) => a.email)].map((e) => e.toLowerCase()));
  const fresh = found.filter((f) => !known.has(f.email.toLowerCase()));
  if (fresh.length === 0) return { aliases: null, message: 'No new addresses found.' };
  const n = fresh.length;
  return {
    aliases: [...aliases.filter((a) => a.email.trim() !== ''), ...fresh],
    message: `Found ${n} ${n === 1 ? 'address' : 'addresses'}. Save to keep ${n === 1 ? 'it' : 'them'}.`,
  };
}

// --- Account saves
// Kept by the settings frame, above the tabs: a save that answers after the
// person switched tabs or opened another editor still lands, and its failure
// is shown with the account until its editor closes or saves again.

export interface AccountEdits {
  // The account whose editor is open.
  editing: string | null;
  // Accounts whose save runs.
  saving: string[];
  // The text of each account's failed save.
  failed: Record<string, string>;
}

export const NO_EDITS: AccountEdits = { editing: null, saving: [], failed: {} };

function without_failure(failed: Record<string, string>, id: string): Record<string, string> {
  const { [id]: _gone, ...rest } = failed;
  return rest;
}

export function editor_opened(e: AccountEdits, id: string | null): AccountEdits {
  return { ...e, editing: id };
}

// Cancel: the editor closes and its failure is read.
export function editor_closed(e: AccountEdits, id: string): AccountEdits {
  return { ...e, editing: e.editing === id ? null : e.editing, failed: without_failure(e.failed, id) };
}

export function save_started(e: AccountEdits, id: string): AccountEdits {
  return { ...e, saving: [...e.saving, id], failed: without_failure(e.failed, id) };
}

// A saved account's editor closes; a failed one keeps the text.
export function save_ended(e: AccountEdits, id: string, error: string | null): AccountEdits {
  const saving = e.saving.filter((x) => x !== id);
  if (error !== null) return { ...e, saving, failed: { ...e.failed, [id]: error } };
  return { ...e, saving, editing: e.editing === id ? null : e.editing };
}
