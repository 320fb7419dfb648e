// What shows the updater's state (the card and the dialog), the Updates tab
// of the settings, and the About box.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { HostBridge, type AppInfo } from '../../bridge';
import { CloseIcon, DownloadIcon } from '../../lib/icons';
import { useModal } from '../../lib/modal';
import { Switch } from '../../lib/switch';
import { ACKNOWLEDGEMENTS, LEGAL_NOTICE, MAKER, WHATS_NEW } from './content';
import { format_megabytes, progress_percent, type UpdaterState } from './updater';
import '../../lib/dialog.css';
import './about.css';

export function AppIcon({ size }: { size: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 64 64" aria-hidden="true" className="app-icon">
      <defs>
        <linearGradient id="qv-app" x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#3aa0ff" />
          <stop offset="1" stopColor="#0a5fd8" />
        </linearGradient>
      </defs>
      <rect x="4" y="4" width="56" height="56" rx="14" fill="url(#qv-app)" />
      <path d="M16 22h32v22H16z" fill="#fff" opacity="0.95" />
      <path d="M16 22l16 13 16-13" fill="none" stroke="#0a5fd8" strokeWidth="3" strokeLinejoin="round" />
    </svg>
  );
}

export function UpdateProgress({ state }: { state: Extract<UpdaterState, { status: 'downloading' }> }) {
  const pct = progress_percent(state.received, state.total);
  return (
    <div className="update-progress">
      <div
        className={`update-bar${pct === null ? ' indeterminate' : ''}`}
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={pct === null ? undefined : Math.round(pct)}
      >
        <div style={{ width: pct === null ? undefined : `${pct}%` }} />
      </div>
      <div className="muted">
        {state.total !== null
          ? `${format_megabytes(state.received)} of ${format_megabytes(state.total)}`
          : `Downloading… ${format_megabytes(state.received)}`}
      </div>
    </div>
  );
}

export interface UpdateCardProps {
  state: UpdaterState;
  onLater: () => void;
  onWhatsNew: () => void;
  onInstall: () => void;
  onTryAgain: () => void;
}

export function UpdateCard({ state, onLater, onWhatsNew, onInstall, onTryAgain }: UpdateCardProps) {
  const shown =
    state.status === 'available' || state.status === 'downloading' || state.status === 'restarting' || state.status === 'installed' || (state.status === 'error' && state.version);
  if (!shown) return null;
  return (
    <div className="update-card" role="status" aria-live="polite">
      <div className="update-card-head">
        <DownloadIcon size={16} />
        <b>{state.status === 'error' ? 'Update Failed' : state.status === 'installed' ? 'Update Installed' : 'Update Available'}</b>
        {(state.status === 'available' || state.status === 'error' || state.status === 'installed') && (
          <button type="button" className="icon-btn" title="Later" aria-label="Later" onClick={onLater}>
            <CloseIcon size={12} />
          </button>
        )}
      </div>
      {state.status === 'available' && (
        <>
          <p>Quorvane {state.version} is ready to install.</p>
          <div className="update-actions">
            <button type="button" className="plain-btn" onClick={onWhatsNew}>
              What's New
            </button>
            <button type="button" className="primary-btn" onClick={onInstall}>
              Install and Restart
            </button>
          </div>
        </>
      )}
      {state.status === 'downloading' && <UpdateProgress state={state} />}
      {state.status === 'restarting' && <p className="muted">Restarting Quorvane…</p>}
      {state.status === 'installed' && <p>Quorvane {state.version} is installed. It takes effect the next time Quorvane starts.</p>}
      {state.status === 'error' && (
        <>
          <p className="update-error">{state.message}</p>
          <div className="update-actions">
            <button type="button" className="primary-btn" onClick={onTryAgain}>
              Try Again
            </button>
          </div>
        </>
      )}
    </div>
  );
}

function Modal({ label, className, onClose, canClose, children }: { label: string; className: string; onClose: () => void; canClose: boolean; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  useModal(box);
  useEffect(() => {
    const key = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && canClose) onClose();
    };
    window.addEventListener('keydown', key);
    return () => window.removeEventListener('keydown', key);
  }, [onClose, canClose]);
  return (
    <div
      className="modal-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && canClose) onClose();
      }}
    >
      <div ref={box} className={`dialog ${className}`} role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}

export function UpdateDialog({ state, onClose, onInstall, onTryAgain }: { state: UpdaterState; onClose: () => void; onInstall: () => void; onTryAgain: () => void }) {
  const locked = state.status === 'downloading' || state.status === 'restarting';
  const focusRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    focusRef.current?.focus();
  }, [state.status]);
  let heading: string;
  let below: ReactNode = null;
  switch (state.status) {
    case 'checking':
    case 'idle':
      heading = 'Checking for Updates…';
      below = <div className="update-bar indeterminate" role="progressbar" aria-valuemin={0} aria-valuemax={100}><div /></div>;
      break;
    case 'current':
      heading = "You're up to date";
      below = <p className="muted">Quorvane {state.version} is the newest version.</p>;
      break;
    case 'available':
      heading = `Quorvane ${state.version} is available`;
      below = (
        <>
          <p className="muted">
            It installs and restarts Quorvane in a few seconds.
            {state.date && ` Released ${new Date(state.date).toLocaleDateString(undefined, { dateStyle: 'medium' })}.`}
          </p>
          {state.notes && <div className="update-notes">{state.notes}</div>}
        </>
      );
      break;
    case 'downloading':
      heading = `Updating to Quorvane ${state.version}`;
      below = <UpdateProgress state={state} />;
      break;
    case 'restarting':
      heading = 'Restarting Quorvane…';
      below = <p className="muted">Quorvane {state.version} is installed.</p>;
      break;
    case 'installed':
      heading = `Quorvane ${state.version} is installed`;
      below = <p className="muted">It takes effect the next time Quorvane starts.</p>;
      break;
    case 'error':
      heading = state.version ? "The update didn't install" : "Couldn't check for updates";
      below = <p className="update-error">{state.message}</p>;
      break;
  }
  return (
    <Modal label="Software Update" className="update-dialog" onClose={onClose} canClose={!locked}>
      <div className="update-dialog-body">
        <AppIcon size={56} />
        <div>
          <h2>{heading}</h2>
          {below}
        </div>
      </div>
      <div className="dialog-actions">
        {state.status === 'available' ? (
          <>
            <button type="button" className="plain-btn" onClick={onClose}>
              Not Now
            </button>
            <button type="button" className="primary-btn" ref={focusRef} onClick={onInstall}>
              Install and Restart
            </button>
          </>
        ) : state.status === 'error' ? (
          <>
            <button type="button" className="plain-btn" onClick={onClose}>
              Close
            </button>
            <button type="button" className="primary-btn" onClick={onTryAgain}>
              Try Again
            </button>
          </>
        ) : (
          <button type="button" className="primary-btn" ref={focusRef} disabled={locked} onClick={onClose}>
            OK
          </button>
        )}
      </div>
    </Modal>
  );
}

type InfoHost = Pick<typeof HostBridge, 'appInfo'>;

export function UpdatesTab({
  checkForUpdates, onChange, onCheckNow, host = HostBridge,
}: { checkForUpdates: boolean; onChange: (v: boolean) => void; onCheckNow: () => void; host?: InfoHost }) {
  const [version, setVersion] = useState('…');
  const [server, setServer] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    host.appInfo().then(
      (i) => {
        if (!live) return;
        setVersion(i.version);
        setServer(i.updateServer ?? null);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [host]);
  return (
    <div className="smart-settings">
      <div className="setting-row">
        <div className="setting-text">
          <div className="setting-label">Quorvane {version}</div>
          <div className="muted">
            {server
              ? `Updates download from ${server} and are checked for Quorvane's signature before they install.`
              : 'Updates are not configured in this build.'}
          </div>
        </div>
        <button type="button" className="plain-btn nowrap" onClick={onCheckNow}>
          Check Now
        </button>
      </div>
      <div className="setting-row">
        <div className="setting-text">
          <div className="setting-label">Check for updates automatically</div>
          <div className="muted">Looks for a new version every few hours and lets you know. Nothing installs until you choose Install.</div>
        </div>
        <Switch label="Check for updates automatically" on={checkForUpdates} onChange={onChange} />
      </div>
    </div>
  );
}

export function AboutBox({ onClose, host = HostBridge }: { onClose: () => void; host?: InfoHost }) {
  const [info, setInfo] = useState<AppInfo | null | 'failed'>(null);
  useEffect(() => {
    let live = true;
    host.appInfo().then(
      (i) => live && setInfo(i),
      () => live && setInfo('failed'),
    );
    return () => {
      live = false;
    };
  }, [host]);
  const version = info === null ? '…' : info === 'failed' ? '?' : info.version;
  const build = info === null ? '…' : info === 'failed' ? '?' : info.build;
  return (
    <Modal label="About Quorvane" className="about" onClose={onClose} canClose>
      <button type="button" className="icon-btn about-close" title="Close" onClick={onClose}>
        <CloseIcon size={14} />
      </button>
      <div className="about-hero">
        <AppIcon size={84} />
        <h1>
          Quor<span className="brand-accent">vane</span>
        </h1>
        <div className="about-by">{MAKER}</div>
        <div className="about-version">
          Version {version} <span className="about-build">(Build {build})</span>
        </div>
        <div className="about-copyright">{LEGAL_NOTICE}</div>
      </div>
      <div className="about-scroll">
        <h3>What's New</h3>
        <ul className="about-features">
          {WHATS_NEW.map((w) => (
            <li key={w}>{w}</li>
          ))}
        </ul>
        <h3>Acknowledgements</h3>
        <p className="muted">Quorvane is built with these open-source components, used under their licenses:</p>
        <ul className="about-licenses">
          {ACKNOWLEDGEMENTS.map((a) => (
            <li key={a.name}>
              <span className="lic-name">{a.name}</span>
              <span className="lic-owner">© {a.owner}</span>
              <span className="lic-license">{a.license}</span>
            </li>
          ))}
        </ul>
        <p className="muted about-trademarks">
          iCloud is a trademark of Apple Inc. Gmail is a trademark of Google LLC. Microsoft 365 and Outlook are trademarks of Microsoft Corporation.
          Quorvane is not affiliated with or endorsed by them.
        </p>
      </div>
    </Modal>
  );
}
