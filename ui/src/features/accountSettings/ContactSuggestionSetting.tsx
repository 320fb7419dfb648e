// The address-suggestion row of the Appearance tab, with the per-account
// contact grants of Gmail and Microsoft accounts.
import { useCallback, useEffect, useRef, useState } from 'react';
import { HostBridge, type AccountConfig, type AccountContacts } from '../../bridge';
import { AccountKindIcon } from '../../lib/account_icon';
import type { ContactSources } from '../../lib/settings';
import { Switch } from '../../lib/switch';
import './accountSettings.css';

type Host = Pick<
  typeof HostBridge,
  'contactsStatus' | 'requestContactsAccess' | 'accountContacts' | 'connectAccountContacts' | 'disconnectAccountContacts'
>;

export function AccountContactsList({ accounts, host = HostBridge }: { accounts: AccountConfig[]; host?: Host }) {
  const [entries, setEntries] = useState<AccountContacts[] | null>(null);
  const [connecting, setConnecting] = useState<string | null>(null);
  const [messages, setMessages] = useState<Record<string, { text: string; error: boolean }>>({});
  const live = useRef(true);
  const reload = useCallback(
    () => host.accountContacts().then((e) => live.current && setEntries(e), () => live.current && setEntries([])),
    [host],
  );
  useEffect(() => {
    live.current = true;
    void reload();
    return () => {
      live.current = false;
    };
  }, [reload]);
  if (!entries) return null;
  if (entries.length === 0) return <p className="muted contacts-accounts-empty">Add a Gmail or Microsoft account to use its contacts.</p>;
  const connect = async (id: string) => {
    setConnecting(id);
    try {
      const n = await host.connectAccountContacts(id);
      setMessages((m) => ({ ...m, [id]: { text: `Connected. ${n} address${n === 1 ? '' : 'es'} found.`, error: false } }));
    } catch (e) {
      setMessages((m) => ({ ...m, [id]: { text: String(e), error: true } }));
    }
    setConnecting(null);
    void reload();
  };
  const disconnect = async (id: string) => {
    try {
      await host.disconnectAccountContacts(id);
    } catch (e) {
      // The grant stayed (a locked keyring): the row says why and stays
      // connected. It is not asked again, since a locked keyring reads as
      // not connected.
      if (live.current) setMessages((m) => ({ ...m, [id]: { text: String(e), error: true } }));
      return;
    }
    setMessages((m) => {
      const { [id]: _gone, ...rest } = m;
      return rest;
    });
    void reload();
  };
  return (
    <div className="contacts-accounts">
      {entries.map((e) => {
        const a = accounts.find((x) => x.id === e.accountId);
        if (!a) return null;
        const m = messages[a.id];
        return (
          <div className="contacts-account" key={a.id}>
            <AccountKindIcon kind={a.kind} size={18} />
            <div className="contacts-account-info">
              <div>{a.email}</div>
              <div className={`muted${m?.error ? ' contacts-error' : ''}`}>
                {m ? m.text : e.unavailable ?? (e.connected ? 'Contacts connected' : 'Contacts not connected')}
              </div>
            </div>
            {!e.unavailable &&
              (e.connected ? (
                <button type="button" className="danger-btn" onClick={() => void disconnect(a.id)}>
                  Remove
                </button>
              ) : (
                <button type="button" className="plain-btn" disabled={connecting !== null} onClick={() => void connect(a.id)}>
                  {connecting === a.id ? 'Waiting for browser…' : 'Allow Contacts…'}
                </button>
              ))}
          </div>
        );
      })}
    </div>
  );
}

export interface ContactSuggestionSettingProps {
  enabled: boolean;
  onEnabled: (v: boolean) => void;
  sources: ContactSources;
  onSources: (s: ContactSources) => void;
  accounts: AccountConfig[];
  host?: Host;
}

export function ContactSuggestionSetting({ enabled, onEnabled, sources, onSources, accounts, host = HostBridge }: ContactSuggestionSettingProps) {
  const [status, setStatus] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    host.contactsStatus().then(
      (s) => live && setStatus(s),
      () => live && setStatus('unsupported'),
    );
    return () => {
      live = false;
    };
  }, [host]);
  const unsupported = status === 'unsupported';
  const hasGmail = accounts.some((a) => a.kind === 'gmail');
  const hasMicrosoft = accounts.some((a) => a.kind === 'microsoft');
  const boxes: { key: keyof ContactSources; label: string; note?: string }[] = [];
  if (!unsupported) boxes.push({ key: 'contacts', label: 'Contacts', note: 'the Contacts app on this Mac' });
  if (unsupported && hasGmail) boxes.push({ key: 'google', label: 'Gmail' });
  if (unsupported && hasMicrosoft) boxes.push({ key: 'microsoft', label: 'Microsoft' });
  boxes.push({ key: 'recent', label: "People you've written to" }, { key: 'mail', label: 'People in your mail', note: 'from the past year' });
  const grantAccounts = accounts.filter((a) => (sources.google && a.kind === 'gmail') || (sources.microsoft && a.kind === 'microsoft'));
  return (
    <div className="setting-row contacts-setting">
      <div className="setting-top">
        <div className="setting-text">
          <div className="setting-label">Suggest addresses as you type</div>
          <div className="muted">In To, Cc and Bcc, from the services you choose below.</div>
        </div>
        <Switch label="Suggest addresses as you type" on={enabled} onChange={onEnabled} />
      </div>
      {enabled && (
        <div className="contacts-sources" role="group" aria-label="Suggest from">
          {boxes.map((b) => (
            <label key={b.key}>
              <input type="checkbox" checked={!!sources[b.key]} onChange={(e) => onSources({ ...sources, [b.key]: e.target.checked })} />
              {b.label}
              {b.note && <span className="muted"> ({b.note})</span>}
            </label>
          ))}
        </div>
      )}
      {enabled && sources.contacts && !unsupported && status === 'notDetermined' && (
        <button
          type="button"
          className="link-btn"
          onClick={async () => {
            await host.requestContactsAccess().catch(() => false);
            host.contactsStatus().then(setStatus, () => setStatus('unsupported'));
          }}
        >
          Allow Access to Contacts…
        </button>
      )}
      {enabled && sources.contacts && status === 'denied' && (
        <p className="muted">Quorvane doesn't have access to Contacts. Allow it in System Settings → Privacy & Security → Contacts.</p>
      )}
      {enabled && unsupported && (sources.google || sources.microsoft) && (
        <AccountContactsList accounts={grantAccounts} host={host} />
      )}
    </div>
  );
}
