// Editing one account: its names, a new password or a new browser sign-in,
// and the addresses it sends from.
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { HostBridge, in_host, type AccountConfig, type EmailAddress } from '../../bridge';
import { AccountKindIcon } from '../../lib/account_icon';
import { CloseIcon } from '../../lib/icons';
import {
  ACCOUNT_KIND_LABELS, ALIAS_HINTS, PASSWORD_LABELS, editor_changes, is_default_address, merge_found, provider_word, uses_oauth, type EditorChanges,
} from './model';
import './accountSettings.css';

type Host = Pick<typeof HostBridge, 'reauthorizeAccount' | 'findSendAddresses'>;

export interface AliasEditorProps {
  account: AccountConfig;
  aliases: EmailAddress[];
  onAliases: (a: EmailAddress[]) => void;
  defaultFrom: string;
  onDefaultFrom: (v: string) => void;
  canFind: boolean;
  host?: Host;
}

export function AliasEditor({ account, aliases, onAliases, defaultFrom, onDefaultFrom, canFind, host = HostBridge }: AliasEditorProps) {
  const [looking, setLooking] = useState(false);
  const [message, setMessage] = useState('');
  const [fresh, setFresh] = useState<number | null>(null);
  const group = `default-from-${account.id}`;
  const aliasDefault = aliases.some((a) => is_default_address(a.email, defaultFrom));
  // The list as it is now: what the person typed while a search ran stays.
  const latest = useRef(aliases);
  useEffect(() => {
    latest.current = aliases;
  }, [aliases]);
  const find = async () => {
    setMessage('');
    setLooking(true);
    try {
      const found = await host.findSendAddresses(account.id);
      const r = merge_found(account, latest.current, found);
      if (r.aliases) onAliases(r.aliases);
      setMessage(r.message);
    } catch (e) {
      setMessage(String(e));
    } finally {
      setLooking(false);
    }
  };
  const radio = (address: string, checked: boolean, choose: () => void) => (
    <input
      type="radio"
      name={group}
      className="alias-default"
      title="Send new messages from this address"
      aria-label={`Send new messages from ${address || 'this address'}`}
      checked={checked}
      disabled={address.trim() === ''}
      onChange={choose}
    />
  );
  return (
    <div className="alias-editor">
      <div className="alias-editor-head">
        <b>Send From</b>{' '}
        <span className="muted">
          {ALIAS_HINTS[account.kind]} {aliases.length > 0 ? 'New messages come from the selected address.' : ''}
        </span>
      </div>
      <div className={`alias-row primary${aliases.length > 0 ? ' boxed' : ''}`}>
        {aliases.length > 0 && radio(account.email, !aliasDefault, () => onDefaultFrom(''))}
        <span className="alias-email">{account.email}</span>
        <span className="muted">Main address</span>
      </div>
      {aliases.map((a, i) => (
        <div className="alias-row" key={i}>
          {radio(a.email, is_default_address(a.email, defaultFrom), () => onDefaultFrom(a.email.trim()))}
          <input
            type="email"
            aria-label="Address"
            placeholder="mia@example.com"
            value={a.email}
            autoComplete="off"
            autoFocus={fresh === i}
            onChange={(e) => {
              const v = e.target.value;
              if (is_default_address(a.email, defaultFrom)) onDefaultFrom(v.trim());
              onAliases(aliases.map((x, j) => (j === i ? { ...x, email: v } : x)));
            }}
          />
          <input
            aria-label="Name for this address"
            placeholder={account.displayName}
            value={a.name ?? ''}
            autoComplete="off"
            onChange={(e) => onAliases(aliases.map((x, j) => (j === i ? { ...x, name: e.target.value } : x)))}
          />
          <button
            type="button"
            className="icon-btn"
            title="Remove Address"
            aria-label={`Remove ${a.email || 'address'}`}
            onClick={() => {
              if (is_default_address(a.email, defaultFrom)) onDefaultFrom('');
              onAliases(aliases.filter((_, j) => j !== i));
            }}
          >
            <CloseIcon size={14} />
          </button>
        </div>
      ))}
      <div className="alias-actions">
        <button
          type="button"
          className="link-btn"
          onClick={() => {
            setFresh(aliases.length);
            onAliases([...aliases, { name: null, email: '' }]);
          }}
        >
          Add Address
        </button>
        {canFind && (
          <button type="button" className="link-btn" disabled={looking} onClick={find}>
            {looking ? 'Looking…' : `Find in ${account.kind === 'microsoft' ? 'Microsoft' : 'Gmail'}`}
          </button>
        )}
      </div>
      {message && <p className="help">{message}</p>}
    </div>
  );
}

export interface AccountEditorProps {
  account: AccountConfig;
  onCancel: () => void;
  // Runs the save; its outcome comes back as `saving` and `failure`.
  onSave: (changes: EditorChanges) => void;
  // A save of this account runs (perhaps started before this editor opened).
  saving: boolean;
  // The last save of this account failed with this text.
  failure: string;
  host?: Host;
}

export function AccountEditor({ account, onCancel, onSave, saving, failure, host = HostBridge }: AccountEditorProps) {
  // The changes are taken against the record the fields started from, so
  // only what the person changed is sent.
  const [base] = useState(account);
  const [name, setName] = useState(account.name);
  const [displayName, setDisplayName] = useState(account.displayName);
  const [password, setPassword] = useState('');
  const [aliases, setAliases] = useState<EmailAddress[]>(() => (account.aliases ?? []).map((a) => ({ ...a })));
  const [defaultFrom, setDefaultFrom] = useState(account.defaultFrom ?? '');
  const [error, setError] = useState('');
  const [resign, setResign] = useState<'idle' | 'waiting' | 'done'>('idle');
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  const oauth = uses_oauth(account);
  const word = provider_word(account.kind);

  const save = (e: FormEvent) => {
    e.preventDefault();
    if (saving) return;
    const r = editor_changes(base, { name, displayName, password, aliases, defaultFrom });
    if ('error' in r) {
      setError(r.error);
      return;
    }
    setError('');
    onSave(r.changes);
  };
  const reauthorize = async () => {
    setError('');
    setResign('waiting');
    try {
      await host.reauthorizeAccount(account.id);
      if (live.current) setResign('done');
    } catch (err) {
      if (live.current) {
        setError(String(err));
        setResign('idle');
      }
    }
  };

  return (
    <form className="account-form account-editor" onSubmit={save} autoComplete="off">
      <div className="account-editor-head">
        <AccountKindIcon kind={account.kind} size={22} />
        <span className="account-editor-email">{account.email}</span>
        <span className="muted">{ACCOUNT_KIND_LABELS[account.kind]}</span>
      </div>
      <label>
        <span>
          Description <span className="muted">(shown in the sidebar)</span>
        </span>
        <input required value={name} autoComplete="off" onChange={(e) => setName(e.target.value)} />
      </label>
      <label>
        <span>
          Your name <span className="muted">(what recipients see)</span>
        </span>
        <input required value={displayName} autoComplete="off" onChange={(e) => setDisplayName(e.target.value)} />
      </label>
      {oauth ? (
        <div className="help">
          <p>
            This account signs in with {word}, so Quorvane has no password for it. If Quorvane says the sign-in has expired or was revoked,
            sign in again as {account.email}. To use a different account, add it as a new one.
          </p>
          <button type="button" className="plain-btn" disabled={saving || resign === 'waiting' || !in_host} onClick={reauthorize}>
            {resign === 'waiting' ? 'Waiting for browser…' : `Sign In Again with ${word}…`}
          </button>
          {resign === 'done' && <span className="muted"> Signed in. Mail will refresh shortly.</span>}
        </div>
      ) : (
        <label>
          <span>
            {PASSWORD_LABELS[account.kind]} <span className="muted">(leave empty to keep the current one)</span>
          </span>
          <input type="password" placeholder="Unchanged" value={password} autoComplete="new-password" onChange={(e) => setPassword(e.target.value)} />
        </label>
      )}
      <AliasEditor
        account={account}
        aliases={aliases}
        onAliases={setAliases}
        defaultFrom={defaultFrom}
        onDefaultFrom={setDefaultFrom}
        canFind={oauth}
        host={host}
      />
      {(error || (!saving && failure)) && <div className="compose-error" role="alert">{error || failure}</div>}
      <div className="form-actions">
        <button type="button" className="plain-btn" disabled={saving || resign === 'waiting'} onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" className="primary-btn" disabled={saving || !name.trim() || !displayName.trim()}>
          {saving ? (password ? 'Checking password…' : 'Saving…') : 'Save'}
        </button>
      </div>
    </form>
  );
}
