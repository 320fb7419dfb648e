// The Accounts tab: one row per account (or its editor), then one add
// button per kind.
import { useState } from 'react';
import { HostBridge, confirm_dialog, type AccountConfig, type AccountKind } from '../../bridge';
import { AccountKindIcon } from '../../lib/account_icon';
import { ChevronIcon } from '../../lib/icons';
import { AccountEditor } from './AccountEditor';
import { ACCOUNT_KINDS, ACCOUNT_KIND_LABELS } from './model';
import './accountSettings.css';

type Host = Pick<typeof HostBridge, 'removeAccount' | 'updateAccount' | 'reauthorizeAccount' | 'findSendAddresses'>;

export interface AccountsPanelProps {
  accounts: AccountConfig[];
  onAdd: (kind: AccountKind) => void;
  onUpdated: (a: AccountConfig) => void;
  onRemoved: (id: string) => void;
  host?: Host;
  confirm?: (message: string, ok: string) => Promise<boolean>;
}

export function AccountsPanel({ accounts, onAdd, onUpdated, onRemoved, host = HostBridge, confirm = confirm_dialog }: AccountsPanelProps) {
  const [editing, setEditing] = useState<string | null>(null);
  const remove = async (a: AccountConfig) => {
    if (!(await confirm(`Remove ${a.email} from Quorvane? Mail on the server is not affected.`, 'Remove'))) return;
    try {
      await host.removeAccount(a.id);
    } catch {
      return; // the row stays; nothing is shown
    }
    onRemoved(a.id);
  };
  return (
    <div className="accounts-panel">
      {accounts.map((a) =>
        a.id === editing ? (
          <AccountEditor
            key={a.id}
            account={a}
            host={host}
            onCancel={() => setEditing(null)}
            onSaved={(saved) => {
              onUpdated(saved);
              setEditing(null);
            }}
          />
        ) : (
          <div className="account-row" key={a.id}>
            <AccountKindIcon kind={a.kind} size={22} />
            <div className="account-info">
              <div className="account-name">{a.name}</div>
              <div className="muted">
                {a.email} · {ACCOUNT_KIND_LABELS[a.kind]}
              </div>
            </div>
            <button type="button" className="plain-btn account-edit" onClick={() => setEditing(a.id)}>
              Edit
            </button>
            <button type="button" className="danger-btn" onClick={() => void remove(a)}>
              Remove
            </button>
          </div>
        ),
      )}
      <div className="add-kinds">
        {ACCOUNT_KINDS.map((k) => (
          <button type="button" key={k} className="kind-btn" onClick={() => onAdd(k)}>
            <AccountKindIcon kind={k} size={22} />
            <span className="kind-label">Add {ACCOUNT_KIND_LABELS[k]}</span>
            <ChevronIcon size={14} className="chevron" />
          </button>
        ))}
      </div>
    </div>
  );
}
