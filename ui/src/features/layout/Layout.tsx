// The main window's frame: brand bar, the pane grid with its two resizers,
// and the toast.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { NewMessageIcon, RefreshIcon, SidebarIcon } from '../../lib/icons';
import { DRAG_REGION } from '../../bridge/drag_region';
import { OWN_KEYS_PANE } from '../../lib/edit_menu';

// The application icon (public/app-icon.svg) drawn in the page itself. As an
// <img> the picture would be a document of its own, with its own XML parse,
// page and decoded copy, held for the life of the window.
function BrandIcon() {
  return (
    <svg className="brand-icon" width={22} height={22} viewBox="0 0 824 824" aria-hidden="true" focusable="false" {...DRAG_REGION}>
      <rect x="32" y="32" width="760" height="760" rx="170" fill="#2f6fde" />
      <path d="M192 456h140l40 80h80l40-80h140v168a40 40 0 0 1-40 40H232a40 40 0 0 1-40-40z" fill="#fff" opacity=".9" />
      <text x="412" y="420" fontFamily="sans-serif" fontSize="300" fontWeight="700" fill="#fff" textAnchor="middle">
        @
      </text>
    </svg>
  );
}

export function BrandBar({
  sidebarShown, onShowSidebar, onRefresh, onCompose, canCompose, accountTitle, accountInitials, onAccount, byline,
}: {
  sidebarShown: boolean; onShowSidebar: () => void; onRefresh: () => void; onCompose: () => void; canCompose: boolean;
  accountTitle: string; accountInitials: string; onAccount: () => void; byline: ReactNode;
}) {
  return (
    <header className="brandbar" {...DRAG_REGION} {...OWN_KEYS_PANE}>
      <div className="brand" {...DRAG_REGION}>
        {!sidebarShown && (
          <button type="button" className="icon-btn accent" title="Show sidebar" aria-label="Show sidebar" onClick={onShowSidebar}>
            <SidebarIcon size={20} />
          </button>
        )}
        <BrandIcon />
        <span className="brand-quor">Quor</span>
        <span className="brand-accent">vane</span>
        {byline}
      </div>
      <div className="brand-actions">
        <button type="button" className="icon-btn" title="Refresh" aria-label="Refresh" onClick={onRefresh}>
          <RefreshIcon size={19} />
        </button>
        <button type="button" className="icon-btn" title="New Message" aria-label="New Message" disabled={!canCompose} onClick={onCompose}>
          <NewMessageIcon size={20} />
        </button>
        <button type="button" className="me" title={accountTitle} aria-label={accountTitle} onClick={onAccount}>
          {accountInitials}
        </button>
      </div>
    </header>
  );
}

// The window's inner width, followed as the window is resized.
export function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const resized = () => setWidth(window.innerWidth);
    window.addEventListener('resize', resized);
    return () => window.removeEventListener('resize', resized);
  }, []);
  return width;
}

export function pane_columns(sidebarShown: boolean, sidebar: number, list: number): string {
  return sidebarShown ? `${sidebar}px ${list}px minmax(0, 1fr)` : `${list}px minmax(0, 1fr)`;
}

export function Resizer({ left, label, width, clamp, onWidth, onDone, onReset }: {
  left: number; label: string; width: number; clamp: (w: number) => number; onWidth: (w: number) => void; onDone: () => void; onReset: () => void;
}) {
  const drag = useRef<{ x: number; w: number } | null>(null);
  return (
    <div
      className="resizer"
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      title="Drag to resize · double-click to reset"
      style={{ left: left - 5 }}
      onPointerDown={(e) => {
        drag.current = { x: e.clientX, w: width };
        e.currentTarget.setPointerCapture?.(e.pointerId);
        document.body.classList.add('resizing');
      }}
      onPointerMove={(e) => {
        if (drag.current) onWidth(clamp(drag.current.w + e.clientX - drag.current.x));
      }}
      onPointerUp={() => end()}
      onPointerCancel={() => end()}
      onDoubleClick={onReset}
    />
  );
  function end() {
    if (!drag.current) return;
    drag.current = null;
    document.body.classList.remove('resizing');
    onDone();
  }
}

// `action`: what mends the failure the toast tells of (Sign In Again).
export function Toast({ text, onDismiss, action }: { text: string | null; onDismiss: () => void; action?: { label: string; run: () => void } }) {
  if (!text) return null;
  return (
    <div className="toast selectable" role="status" onClick={onDismiss}>
      {text}
      {action && (
        <button type="button" className="plain-btn toast-action" onClick={action.run}>
          {action.label}
        </button>
      )}
    </div>
  );
}
