// The main window's frame: brand bar, the pane grid with its two resizers,
// and the toast.
import { useRef, type ReactNode } from 'react';
import { NewMessageIcon, RefreshIcon, SidebarIcon } from '../../lib/icons';

export function BrandBar({
  sidebarShown, onShowSidebar, onRefresh, onCompose, canCompose, accountTitle, accountInitials, onAccount, byline,
}: {
  sidebarShown: boolean; onShowSidebar: () => void; onRefresh: () => void; onCompose: () => void; canCompose: boolean;
  accountTitle: string; accountInitials: string; onAccount: () => void; byline: ReactNode;
}) {
  return (
    <header className="brandbar" data-drag-region="">
      <div className="brand" data-drag-region="">
        {!sidebarShown && (
          <button type="button" className="icon-btn accent" title="Show sidebar" aria-label="Show sidebar" onClick={onShowSidebar}>
            <SidebarIcon size={20} />
          </button>
        )}
        <img className="brand-icon" src="./app-icon.svg" width={22} height={22} alt="" data-drag-region="" />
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

export function Toast({ text, onDismiss }: { text: string | null; onDismiss: () => void }) {
  if (!text) return null;
  return (
    <div className="toast selectable" role="status" onClick={onDismiss}>
      {text}
    </div>
  );
}
