// The Smart Inbox tab: the switch, the chosen account's VIP list and the
// senders moved to another section.
import { useEffect, useState } from 'react';
import type { AccountConfig } from '../../bridge';
import { in_sentence } from '../../lib/display';
import { CloseIcon } from '../../lib/icons';
import { VIP_KEY_PREFIX, load_vips, save_vips, type InterfaceSettings, type SmartInboxSection } from '../../lib/settings';
import { Switch } from '../../lib/switch';
import { Row, type Change } from './rows';
import { SENDER_BUCKETS, vip_address } from './tables';
import './generalSettings.css';

export function SmartInboxTab({
  s, onChange, accounts, onVipsChanged,
}: { s: InterfaceSettings; onChange: Change; accounts: AccountConfig[]; onVipsChanged: (accountId: string) => void }) {
  // The chosen account's stored set, read when the tab opens and when the
  // account changes.
  const read = (id: string) => ({ accountId: id, vips: id ? [...load_vips(id)].sort() : [] });
  const [chosen, setChosen] = useState(() => read(accounts[0]?.id ?? ''));
  // An account removed meanwhile (or none while the tab opened) gives way to
  // the first one listed now.
  const { accountId, vips } = accounts.some((a) => a.id === chosen.accountId) ? chosen : read(accounts[0]?.id ?? '');
  const setAccountId = (id: string) => setChosen(read(id));
  const [text, setText] = useState('');
  // Another window (the main window's Add Sender to VIP) writes the same set:
  // shown again when it does.
  useEffect(() => {
    const reread = (e: StorageEvent) => {
      if (e.key === null || e.key === VIP_KEY_PREFIX + accountId) setChosen(read(accountId));
    };
    window.addEventListener('storage', reread);
    return () => window.removeEventListener('storage', reread);
  }, [accountId]);
  // One address in or out of the set as stored now, never a copy read
  // earlier written back whole.
  const store = (address: string, keep: boolean) => {
    const next = load_vips(accountId);
    if (keep) next.add(address);
    else next.delete(address);
    save_vips(accountId, next);
    setChosen(read(accountId));
    onVipsChanged(accountId);
  };
  const senders = Object.keys(s.smartInboxSenders).sort();
  return (
    <div className="smart-settings">
      <Row
        label="Smart Inbox"
        note="Sorts your Inbox: VIPs and people first, then receipts and alerts in a Notifications card, and newsletters and marketing in a Newsletters card you can clear all at once."
        control={<Switch label="Smart Inbox" on={s.smartInbox} onChange={(smartInbox) => onChange({ smartInbox })} />}
      />
      <div className={`smart-explain${s.smartInbox ? '' : ' dim'}`}>
        <ul>
          <li><b>VIP:</b> senders on your VIP list, at the top.</li>
          <li><b>Personal:</b> people you write to, conversations you've replied in, and anything that isn't clearly automated.</li>
          <li><b>Notifications:</b> receipts, shipping, security codes and other automatic messages.</li>
          <li><b>Newsletters:</b> mailing lists and marketing.</li>
        </ul>
        <p className="muted">Applies to the Inbox. Hover over a message to see why it's where it is, and right-click it to move its sender.</p>
      </div>
      <h3 className="settings-section">VIP senders</h3>
      {accounts.length > 1 && (
        <select aria-label="Account" value={accountId} onChange={(e) => setAccountId(e.target.value)}>
          {accounts.map((a) => (
            <option key={a.id} value={a.id}>
              {a.name} ({a.email})
            </option>
          ))}
        </select>
      )}
      {vips.length === 0 ? (
        <p className="muted">No VIPs yet. Add an address, or use Add Sender to VIP on a message.</p>
      ) : (
        <ul className="vip-list">
          {vips.map((v) => (
            <li key={v}>
              <span>{v}</span>
              <button type="button" className="icon-btn" title={`Remove ${v}`} aria-label={`Remove ${v}`} onClick={() => store(v, false)}>
                <CloseIcon size={13} />
              </button>
            </li>
          ))}
        </ul>
      )}
      <form
        className="vip-add"
        onSubmit={(e) => {
          e.preventDefault();
          const v = vip_address(text);
          if (!v || !accountId) return;
          store(v, true);
          setText('');
        }}
      >
        <input aria-label="Add a VIP" placeholder="ann@example.com" value={text} onChange={(e) => setText(e.target.value)} />
        <button type="submit" className="plain-btn" disabled={!text.trim()}>
          Add VIP
        </button>
      </form>
      <h3 className="settings-section">Senders you've placed</h3>
      {senders.length === 0 ? (
        <p className="muted">None. Right-click a message in the Inbox and choose Move Sender to.</p>
      ) : (
        <ul className="vip-list">
          {senders.map((addr) => (
            <li key={addr}>
              <span>{addr}</span>
              <select
                aria-label={`Bucket for ${addr}`}
                value={s.smartInboxSenders[addr]}
                onChange={(e) => onChange({ smartInboxSenders: { ...s.smartInboxSenders, [addr]: e.target.value as SmartInboxSection } })}
              >
                {SENDER_BUCKETS.map((b) => (
                  <option key={b.id} value={b.id}>
                    {b.label}
                  </option>
                ))}
              </select>
              <button
                type="button"
                className="icon-btn"
                title={`Let Smart Inbox decide for ${in_sentence(addr, 'ltr')}`}
                aria-label={`Let Smart Inbox decide for ${addr}`}
                onClick={() => {
                  const { [addr]: _gone, ...rest } = s.smartInboxSenders;
                  onChange({ smartInboxSenders: rest });
                }}
              >
                <CloseIcon size={13} />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
