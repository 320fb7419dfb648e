// The form that adds an account of one kind. Its state belongs to the
// settings frame (it survives switching kinds and tabs); this component only
// renders it and runs the sign-in.
import { useEffect, type Dispatch, type FormEvent, type ReactNode, type SetStateAction } from 'react';
import { HostBridge, in_host, type AccountConfig, type AccountKind, type ServerConfig } from '../../bridge';
import { AccountKindIcon } from '../../lib/account_icon';
import { save_google_client, save_ms_client_id } from '../../lib/settings';
import {
  ACCOUNT_KINDS, ACCOUNT_KIND_LABELS, PASSWORD_LABELS, add_request, is_password_kind, reset_add_form, shows_custom_google,
  shows_custom_microsoft, submit_label, with_email, type AddForm,
} from './model';
import './accountSettings.css';

type Host = Pick<typeof HostBridge, 'builtinOAuthClients' | 'addPasswordAccount' | 'addMicrosoftAccount' | 'addGoogleAccount' | 'openUrl'>;

const APPLE_ACCOUNT_URL = 'https://account.apple.com';
const GOOGLE_APP_PASSWORDS_URL = 'https://myaccount.google.com/apppasswords';

const PLACEHOLDER_EMAIL: Record<AccountKind, string> = {
  icloud: 'mia@icloud.com',
  gmail: 'mia@gmail.com',
  microsoft: 'mia@outlook.com',
  imap: 'mia@example.com',
};

// Asks the host once per frame which OAuth clients are built in.
function useBuiltinClients(setForm: Dispatch<SetStateAction<AddForm>>, host: Host = HostBridge): void {
  useEffect(() => {
    let live = true;
    host.builtinOAuthClients().then(
      (b) => live && setForm((f) => ({ ...f, builtin: { google: !!b?.google, microsoft: !!b?.microsoft } })),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [setForm, host]);
}

export const use_builtin_clients = useBuiltinClients;

function Link({ url, children, host }: { url: string; children: ReactNode; host: Host }) {
  return (
    <a
      href={url}
      onClick={(e) => {
        e.preventDefault();
        host.openUrl(url).catch(() => {});
      }}
    >
      {children}
    </a>
  );
}

// Which README section the OAuth help means.
function ReadmeRef() {
  return <span className="muted"> (section “OAuth clients”)</span>;
}

export function ServerRow({ label, value, onChange }: { label: string; value: ServerConfig; onChange: (v: ServerConfig) => void }) {
  return (
    <div className="server-row">
      <span className="server-label">{label}</span>
      <input
        aria-label={`${label} host`}
        placeholder="host"
        value={value.host}
        autoComplete="off"
        spellCheck={false}
        onChange={(e) => onChange({ ...value, host: e.target.value.trim() })}
      />
      <input
        aria-label={`${label} port`}
        className="port"
        type="number"
        value={String(value.port)}
        onChange={(e) => onChange({ ...value, port: e.target.value === '' ? 0 : Number(e.target.value) })}
      />
      <select
        aria-label={`${label} security`}
        value={value.security}
        onChange={(e) => onChange({ ...value, security: e.target.value as ServerConfig['security'] })}
      >
        <option value="tls">SSL/TLS</option>
        <option value="starttls">STARTTLS</option>
        <option value="none">None</option>
      </select>
    </div>
  );
}

export interface AddAccountFormProps {
  form: AddForm;
  setForm: Dispatch<SetStateAction<AddForm>>;
  hasAccounts: boolean;
  onAdded: (account: AccountConfig) => void;
  host?: Host;
}

export function AddAccountForm({ form: f, setForm, hasAccounts, onAdded, host = HostBridge }: AddAccountFormProps) {
  const kind = f.kind;
  if (!kind) return null;
  const set = (changes: Partial<AddForm>) => setForm((x) => ({ ...x, ...changes }));
  const browser = kind === 'microsoft' || (kind === 'gmail' && f.gmailWay === 'oauth');

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const req = add_request(f);
    if (!req) return;
    set({ error: '', busy: true });
    try {
      let added: AccountConfig;
      if (req.command === 'microsoft') {
        if (req.clientId !== undefined) save_ms_client_id(req.clientId);
        added = await host.addMicrosoftAccount(req.clientId, req.tenant, req.name);
      } else if (req.command === 'google') {
        if (req.clientId !== undefined) save_google_client({ id: req.clientId, secret: req.clientSecret ?? '' });
        added = await host.addGoogleAccount(req.clientId, req.clientSecret, req.name);
      } else {
        added = await host.addPasswordAccount(req.input);
      }
      setForm((x) => reset_add_form(x));
      onAdded(added);
    } catch (err) {
      // The host's text only; the form (and its password) is never logged.
      setForm((x) => ({ ...x, busy: false, error: String(err) }));
    }
  };

  return (
    <form className="account-form" onSubmit={submit} autoComplete="off">
      {!hasAccounts && (
        <div className="kind-tabs" role="tablist" aria-label="Account kind">
          {ACCOUNT_KINDS.map((k) => (
            <button key={k} type="button" role="tab" aria-selected={k === kind} className={k === kind ? 'on' : ''} disabled={f.busy} onClick={() => set({ kind: k })}>
              <AccountKindIcon kind={k} size={16} />
              {ACCOUNT_KIND_LABELS[k]}
            </button>
          ))}
        </div>
      )}
      {kind === 'icloud' && (
        <p className="help">
          iCloud Mail uses IMAP with an <b>app-specific password</b>. Create one at{' '}
          <Link url={APPLE_ACCOUNT_URL} host={host}>account.apple.com</Link> → Sign-In and Security → App-Specific Passwords.
        </p>
      )}
      {kind === 'gmail' && (
        <>
          <div className="kind-tabs" role="radiogroup" aria-label="Gmail sign-in">
            {(['oauth', 'password'] as const).map((w) => (
              <button key={w} type="button" role="radio" aria-checked={f.gmailWay === w} className={f.gmailWay === w ? 'on' : ''} onClick={() => set({ gmailWay: w })}>
                {w === 'oauth' ? 'Sign in with Google' : 'App password'}
              </button>
            ))}
          </div>
          {f.gmailWay === 'oauth' ? (
            <p className="help">
              Signs in through Google in your browser (OAuth 2.0 + PKCE) and connects over IMAP/SMTP with XOAUTH2. Works with Gmail and
              Google Workspace. Requires a Google Cloud OAuth client — see the README<ReadmeRef />.
            </p>
          ) : (
            <p className="help">
              Requires 2-Step Verification. Create a 16-character app password at{' '}
              <Link url={GOOGLE_APP_PASSWORDS_URL} host={host}>myaccount.google.com/apppasswords</Link>. Workspace admins can disable app passwords.
            </p>
          )}
        </>
      )}
      {kind === 'microsoft' && (
        <p className="help">
          Signs in through Microsoft in your browser (OAuth 2.0 + PKCE) and uses Microsoft Graph. Works with Microsoft 365, Exchange Online
          and Outlook.com. Requires an app registration — see the README<ReadmeRef />.
        </p>
      )}
      {is_password_kind(f) && (
        <>
          <label>
            Full name
            <input value={f.fullName} placeholder="Mia Rivera" autoComplete="off" onChange={(e) => set({ fullName: e.target.value })} />
          </label>
          <label>
            Email address
            <input
              type="email"
              required
              value={f.email}
              placeholder={PLACEHOLDER_EMAIL[kind]}
              autoComplete="off"
              spellCheck={false}
              onChange={(e) => {
                const v = e.target.value;
                setForm((x) => with_email(x, v));
              }}
            />
          </label>
          <label>
            {PASSWORD_LABELS[kind]}
            <input type="password" required value={f.password} autoComplete="new-password" onChange={(e) => set({ password: e.target.value })} />
          </label>
        </>
      )}
      {kind === 'imap' && (
        <>
          <label>
            <span>
              Username <span className="muted">(if different from email)</span>
            </span>
            <input value={f.username} autoComplete="off" spellCheck={false} onChange={(e) => set({ username: e.target.value })} />
          </label>
          <ServerRow label="IMAP" value={f.servers.imap} onChange={(imap) => set({ servers: { ...f.servers, imap }, serversEdited: true })} />
          <ServerRow label="SMTP" value={f.servers.smtp} onChange={(smtp) => set({ servers: { ...f.servers, smtp }, serversEdited: true })} />
        </>
      )}
      {kind === 'gmail' && f.gmailWay === 'oauth' &&
        (shows_custom_google(f) ? (
          <>
            <label>
              OAuth client ID
              <input
                required
                value={f.googleId}
                placeholder="123456789012-abc123.apps.googleusercontent.com"
                autoComplete="off"
                spellCheck={false}
                onChange={(e) => set({ googleId: e.target.value })}
              />
            </label>
            <label>
              <span>
                Client secret <span className="muted">(issued with Desktop app clients)</span>
              </span>
              <input
                type="password"
                value={f.googleSecret}
                placeholder="GOCSPX-…"
                autoComplete="off"
                spellCheck={false}
                onChange={(e) => set({ googleSecret: e.target.value })}
              />
            </label>
          </>
        ) : (
          <button type="button" className="link-btn custom-client" onClick={() => set({ customClient: true })}>
            Use a different OAuth client…
          </button>
        ))}
      {kind === 'microsoft' && (
        <>
          {shows_custom_microsoft(f) ? (
            <label>
              Application (client) ID
              <input
                required
                value={f.msClientId}
                placeholder="00000000-0000-0000-0000-000000000000"
                autoComplete="off"
                spellCheck={false}
                onChange={(e) => set({ msClientId: e.target.value })}
              />
            </label>
          ) : (
            <button type="button" className="link-btn custom-client" onClick={() => set({ customClient: true })}>
              Use a different app registration…
            </button>
          )}
          <label>
            Tenant
            <select value={f.tenant} onChange={(e) => set({ tenant: e.target.value as AddForm['tenant'] })}>
              <option value="common">Any account (common)</option>
              <option value="organizations">Work or school only</option>
              <option value="consumers">Personal Outlook.com only</option>
            </select>
          </label>
        </>
      )}
      <label>
        <span>
          Account label <span className="muted">(optional)</span>
        </span>
        <input value={f.label} placeholder={kind === 'microsoft' ? 'Work' : 'Personal'} autoComplete="off" onChange={(e) => set({ label: e.target.value })} />
      </label>
      {f.error && <div className="compose-error" role="alert">{f.error}</div>}
      <div className="form-actions">
        {hasAccounts && (
          // While an add runs Back waits for it: the host finishes an add (or a
          // browser sign-in) whether or not the form is still shown.
          <button type="button" className="plain-btn" disabled={f.busy} onClick={() => setForm((x) => reset_add_form(x))}>
            Back
          </button>
        )}
        <button type="submit" className="primary-btn" disabled={f.busy || !in_host} data-browser={browser || undefined}>
          {submit_label(f)}
        </button>
      </div>
    </form>
  );
}
