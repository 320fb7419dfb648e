// The Accounts tab: one row per account (or its editor), then one add
// button per kind.
import { useState, type Dispatch, type SetStateAction } from 'react';
import { HostBridge, confirm_dialog, type AccountConfig, type AccountKind } from '../../bridge';
import { AccountKindIcon } from '../../lib/account_icon';
import { ChevronIcon } from '../../lib/icons';
import { AccountEditor } from './AccountEditor';
import {
  ACCOUNT_KINDS, ACCOUNT_KIND_LABELS, NO_EDITS, editor_closed, editor_opened, save_ended, save_started, type AccountEdits, type EditorChanges,
} from './model';
import './accountSettings.css';

type Host = Pick<typeof HostBridge, 'removeAccount' | 'updateAccount' | 'reauthorizeAccount' | 'findSendAddresses'>;

export interface AccountsPanelProps {
  accounts: AccountConfig[];
  onAdd: (kind: AccountKind) => void;
  onUpdated: (a: AccountConfig) => void;
  onRemoved: (id: string) => void;
  // The open editor and the running saves, kept by whoever outlives this
  // tab (the settings frame); the panel keeps its own otherwise.
  edits?: [AccountEdits, Dispatch<SetStateAction<AccountEdits>>];
  host?: Host;
  confirm?: (message: string, ok: string) => Promise<boolean>;
}

export function AccountsPanel({ accounts, onAdd, onUpdated, onRemoved, edits: kept, host = HostBridge, confirm = confirm_dialog }: AccountsPanelProps) {
  const own = useState<AccountEdits>(NO_EDITS);
  const [edits, setEdits] = kept ?? own;
  // What the host said about the last removal: the account went, but a
  // secret of it stayed in the keyring (locked or refusing), and why.
  const [notice, setNotice] = useState<string | null>(null);
  const remove = async (a: AccountConfig) => {
    if (!(await confirm(`Remove ${a.email} from Quorvane? Mail on the server is not affected.`, 'Remove'))) return;
    let said: string | null;
    try {
      said = await host.removeAccount(a.id);
    } catch {
      return; // the row stays; nothing is shown
    }
    setNotice(typeof said === 'string' ? said : null);
    onRemoved(a.id);
  };
  // The save runs here, not in the editor: its answer lands even when the
  // editor is gone by then.
  const save = async (a: AccountConfig, changes: EditorChanges) => {
    setEdits((e) => save_started(e, a.id));
    try {
      const saved = await host.updateAccount(a.id, changes);
      setEdits((e) => save_ended(e, a.id, null));
      onUpdated(saved);
    } catch (err) {
      setEdits((e) => save_ended(e, a.id, String(err)));
    }
  };
  return (
    <div className="accounts-panel">
      {notice && (
        <div className="account-notice" role="alert">
          {notice}
        </div>
      )}
      {accounts.map((a) =>
        a.id === edits.editing ? (
          <AccountEditor
            key={a.id}
            account={a}
            host={host}
            saving={edits.saving.includes(a.id)}
            failure={edits.failed[a.id] ?? ''}
            onCancel={() => setEdits((e) => editor_closed(e, a.id))}
            onSave={(changes) => void save(a, changes)}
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
            {edits.failed[a.id] && (
              <div className="compose-error" role="alert">
                {edits.failed[a.id]}
              </div>
            )}
            <button type="button" className="plain-btn account-edit" onClick={() => setEdits((e) => editor_opened(e, a.id))}>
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
