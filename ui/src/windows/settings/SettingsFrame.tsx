// The settings dialog: a row of tabs and the current tab's panel, or the
// add-account form while a kind is being added. The settings window shows
// it filling the window; the main window shows it as a modal.
import { useRef, useState, type ReactNode } from 'react';
import { in_host, type AccountConfig, type SignatureSettings } from '../../bridge';
import { UpdatesTab } from '../../features/about';
import { AiSettingsTab } from '../../features/aiSettings/AiSettingsTab';
// The window's sheet comes before the other tabs' own sheets, which build on
// its rows and fields; the order of the imports is the order of the rules.
import '../../lib/dialog.css';
import './settings.css';
import {
  ACCOUNT_KIND_LABELS, AccountsPanel, AddAccountForm, ContactSuggestionSetting, NO_EDITS, initial_add_form, use_builtin_clients, type AccountEdits,
  type AddForm,
} from '../../features/accountSettings';
import { sanitize_signature_html } from '../../features/body';
import { keep_page_images } from '../../features/editor/pasted_images';
import { AppearanceTab, FontsColorsTab, NotificationsTab, SmartInboxTab } from '../../features/generalSettings';
import { SignatureLibraryEditor } from '../../features/signatures';
import { AccountKindIcon } from '../../lib/account_icon';
import { AppearanceIcon, BellIcon, CloseIcon, DownloadIcon, FontsIcon, PersonIcon, SignatureIcon, SmartInboxIcon, SparklesIcon } from '../../lib/icons';
import { useModal } from '../../lib/modal';
import { load_google_client, load_ms_client_id, type InterfaceSettings } from '../../lib/settings';
import { use_effective_theme } from '../../lib/theme';
import { SETTINGS_TABS } from './tabs';

const TAB_ICONS: Record<string, ReactNode> = {
  accounts: <PersonIcon size={22} />,
  appearance: <AppearanceIcon size={22} />,
  fonts: <FontsIcon size={22} />,
  signatures: <SignatureIcon size={22} />,
  smart: <SmartInboxIcon size={22} />,
  notifications: <BellIcon size={22} />,
  ai: <SparklesIcon size={22} />,
  updates: <DownloadIcon size={22} />,
};

export interface SettingsFrameProps {
  windowed: boolean;
  tab: string;
  onTab: (tab: string) => void;
  accounts: AccountConfig[];
  settings: InterfaceSettings;
  onSettings: (changes: Partial<InterfaceSettings>) => void;
  signatures: SignatureSettings | null;
  onSignatures: (lib: SignatureSettings) => void;
  onAccountAdded: (a: AccountConfig) => void;
  onAccountUpdated: (a: AccountConfig) => void;
  onAccountRemoved: (id: string) => void;
  onVipsChanged: (accountId: string) => void;
  onCheckUpdates: () => void;
  onClose?: () => void;
}

export function SettingsFrame(p: SettingsFrameProps) {
  const hasAccounts = p.accounts.length > 0;
  const [form, setForm] = useState<AddForm>(() => initial_add_form(!hasAccounts, load_ms_client_id(), load_google_client()));
  use_builtin_clients(setForm);
  // The open account editor and the running saves outlive a tab switch.
  const edits = useState<AccountEdits>(NO_EDITS);
  const theme = use_effective_theme(p.settings.theme);
  const s = p.settings;
  const closable = hasAccounts && !p.windowed && !!p.onClose;
  // Over the main window it is a dialog, and keeps the keys while open.
  const box = useRef<HTMLDivElement>(null);
  useModal(box, !p.windowed);

  const panel = (): ReactNode => {
    switch (p.tab) {
      case 'accounts':
        return (
          <AccountsPanel
            accounts={p.accounts}
            edits={edits}
            onAdd={(kind) => setForm((f) => ({ ...f, kind }))}
            onUpdated={p.onAccountUpdated}
            onRemoved={p.onAccountRemoved}
          />
        );
      case 'appearance':
        return (
          <AppearanceTab
            s={s}
            onChange={p.onSettings}
            theme={theme}
            contactsRow={
              <ContactSuggestionSetting
                enabled={s.contactSuggestions}
                onEnabled={(contactSuggestions) => p.onSettings({ contactSuggestions })}
                sources={s.contactSources}
                onSources={(contactSources) => p.onSettings({ contactSources })}
                accounts={p.accounts}
              />
            }
          />
        );
      case 'fonts':
        return <FontsColorsTab s={s} onChange={p.onSettings} />;
      case 'signatures':
        return p.signatures ? (
          <SignatureLibraryEditor
            value={p.signatures}
            accounts={p.accounts}
            writingFont={s.writingFont}
            onChange={p.onSignatures}
            sanitize={sanitize_signature_html}
            keepPictures={keep_page_images}
          />
        ) : (
          <p className="muted">Loading…</p>
        );
      case 'smart':
        return <SmartInboxTab s={s} onChange={p.onSettings} accounts={p.accounts} onVipsChanged={p.onVipsChanged} />;
      case 'notifications':
        return <NotificationsTab s={s} onChange={p.onSettings} onSmartTab={() => p.onTab('smart')} />;
      case 'ai':
        return <AiSettingsTab />;
      case 'updates':
        return <UpdatesTab checkForUpdates={s.checkForUpdates} onChange={(checkForUpdates) => p.onSettings({ checkForUpdates })} onCheckNow={p.onCheckUpdates} />;
      default:
        return null;
    }
  };

  const adding = form.kind;
  const frame = (
    <div
      ref={box}
      className={`settings-frame${p.windowed ? ' windowed' : ' dialog'}${adding ? ' adding' : p.tab === 'signatures' ? ' wide' : ''}`}
      role={p.windowed ? undefined : 'dialog'}
      aria-modal={p.windowed ? undefined : true}
      aria-label={p.windowed ? undefined : 'Settings'}
    >
      <div className="settings-title">
        {adding ? (
          <h2>
            <AccountKindIcon kind={adding} size={22} /> Add {ACCOUNT_KIND_LABELS[adding]}
          </h2>
        ) : (
          <h2>Settings</h2>
        )}
        {closable && (
          <button type="button" className="icon-btn" title="Close" aria-label="Close" onClick={p.onClose}>
            <CloseIcon size={14} />
          </button>
        )}
      </div>
      {!in_host && (
        <p className="preview-notice muted">
          This is the browser preview with sample mail. To use your own accounts, run the desktop app: ./scripts/run.sh
        </p>
      )}
      {adding ? (
        <div className="settings-body">
          <AddAccountForm form={form} setForm={setForm} hasAccounts={hasAccounts} onAdded={p.onAccountAdded} />
        </div>
      ) : (
        <>
          <div className="settings-tabs" role="tablist" aria-label="Settings">
            {SETTINGS_TABS.map((t) => (
              <button
                key={t.id}
                type="button"
                role="tab"
                aria-selected={t.id === p.tab}
                className={t.id === p.tab ? 'on' : ''}
                onClick={() => p.onTab(t.id)}
              >
                {TAB_ICONS[t.id]}
                <span>{t.label}</span>
              </button>
            ))}
          </div>
          <div className="settings-body" role="tabpanel" data-tab={p.tab}>
            {panel()}
          </div>
        </>
      )}
    </div>
  );
  if (p.windowed) return frame;
  return (
    <div
      className="modal-backdrop settings-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && hasAccounts) p.onClose?.();
      }}
    >
      {frame}
    </div>
  );
}
