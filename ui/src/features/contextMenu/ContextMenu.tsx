// The message list's context menu: placed at the pointer and kept inside
// the window, closed by a press outside, Escape, scrolling, resizing or the
// window losing focus. Submenus open beside their row, to the left or
// upwards when the window has no room on the usual side.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import {
  ArchiveIcon, ChevronIcon, EnvelopeIcon, EnvelopeOpenIcon, FlagIcon, FolderIcon, ForwardIcon, InboxIcon, PinIcon, PlusIcon,
  ReplyAllIcon, ReplyIcon, SourceIcon, StarIcon, TrashIcon,
} from '../../lib/icons';
import type { MainCommand } from '../../lib/commands';
import type { MenuEntry, MenuIcon } from './items';
import { place_menu, submenu_direction } from './items';
import './contextMenu.css';

const ICON_SIZE = 15;
const SCROLL_GRACE_MS = 400;
const SUBMENU_CLOSE_MS = 150;

function icon_of(name: MenuIcon): ReactNode {
  const p = { size: ICON_SIZE };
  switch (name) {
    case 'reply': return <ReplyIcon {...p} />;
    case 'reply-all': return <ReplyAllIcon {...p} />;
    case 'forward': return <ForwardIcon {...p} />;
    case 'source': return <SourceIcon {...p} />;
    case 'star': return <StarIcon {...p} />;
    case 'inbox': return <InboxIcon {...p} />;
    case 'archive': return <ArchiveIcon {...p} />;
    case 'trash': return <TrashIcon {...p} />;
    case 'pin': return <PinIcon {...p} />;
    case 'envelope-open': return <EnvelopeOpenIcon {...p} />;
    case 'envelope': return <EnvelopeIcon {...p} />;
    case 'folder': return <FolderIcon {...p} />;
    case 'flag': return <FlagIcon {...p} />;
    case 'plus': return <PlusIcon {...p} />;
  }
}

export interface ContextMenuProps {
  x: number;
  y: number;
  items: MenuEntry[];
  onChoose: (command: MainCommand) => void;
  onClose: () => void;
}

export function ContextMenu({ x, y, items, onChoose, onClose }: ContextMenuProps) {
  const menu = useRef<HTMLDivElement>(null);
  const [pos, setPos] = useState<{ left: number; top: number } | null>(null);
  const close = useRef(onClose);
  useLayoutEffect(() => {
    close.current = onClose;
  });

  // Measured after every render: the items may change while it is open
  // (the opened message arrives), and it must stay inside the window.
  useLayoutEffect(() => {
    const el = menu.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    const next = place_menu(x, y, r.width, r.height, window.innerWidth, window.innerHeight);
    setPos((p) => (p && p.left === next.left && p.top === next.top ? p : next));
  }, [x, y, items]);

  useEffect(() => {
    const opened = Date.now();
    const inside = (t: EventTarget | null) => t instanceof Node && !!menu.current?.contains(t);
    const press = (e: MouseEvent) => {
      if (!inside(e.target)) close.current();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      // The window's own Escape rule must not run as well.
      e.preventDefault();
      e.stopImmediatePropagation();
      close.current();
    };
    const scroll = (e: Event) => {
      if (!inside(e.target) && Date.now() - opened > SCROLL_GRACE_MS) close.current();
    };
    const gone = () => close.current();
    window.addEventListener('mousedown', press, true);
    window.addEventListener('keydown', key, true);
    window.addEventListener('scroll', scroll, true);
    window.addEventListener('resize', gone);
    window.addEventListener('blur', gone);
    return () => {
      window.removeEventListener('mousedown', press, true);
      window.removeEventListener('keydown', key, true);
      window.removeEventListener('scroll', scroll, true);
      window.removeEventListener('resize', gone);
      window.removeEventListener('blur', gone);
    };
  }, []);

  const choose = (c: MainCommand) => {
    onClose();
    onChoose(c);
  };

  return (
    <div
      ref={menu}
      className="ctx-menu"
      role="menu"
      style={pos ? { left: pos.left, top: pos.top } : { left: x, top: y, visibility: 'hidden' }}
      onContextMenu={(e) => e.preventDefault()}
    >
      <Entries items={items} onChoose={choose} />
    </div>
  );
}

// Within one menu the labels line up: an item without a check mark or an
// icon keeps an empty column where its neighbours have one.
interface Columns {
  check: boolean;
  icon: boolean;
}

function Entries({ items, onChoose }: { items: MenuEntry[]; onChoose: (c: MainCommand) => void }) {
  const [openSub, setOpenSub] = useState<number | null>(null);
  const columns: Columns = {
    check: items.some((i) => i.kind === 'item' && i.checked !== undefined),
    icon: items.some((i) => (i.kind === 'item' && (i.icon || i.dot)) || i.kind === 'sub'),
  };
  return (
    <>
      {items.map((it, i) => {
        if (it.kind === 'sep') return <div key={i} className="ctx-sep" role="separator" />;
        if (it.kind === 'sub') {
          return (
            <ContextSubmenu key={i} entry={it} open={openSub === i} onOpen={() => setOpenSub(i)} onClosed={() => setOpenSub((o) => (o === i ? null : o))} onChoose={onChoose} />
          );
        }
        return <ContextMenuItem key={i} entry={it} columns={columns} onChoose={onChoose} onHover={() => setOpenSub(null)} />;
      })}
    </>
  );
}

export function ContextMenuItem({ entry, columns, onChoose, onHover }: {
  entry: Extract<MenuEntry, { kind: 'item' }>; columns?: Columns; onChoose: (c: MainCommand) => void; onHover?: () => void;
}) {
  const depth = entry.depth ?? 0;
  return (
    <button
      type="button"
      role="menuitem"
      className="ctx-item"
      disabled={entry.disabled}
      style={depth > 0 ? { paddingLeft: 10 + 14 * depth } : undefined}
      onPointerEnter={onHover}
      onClick={() => onChoose(entry.command)}
    >
      {(entry.checked !== undefined || columns?.check) && <span className="ctx-check">{entry.checked ? '✓' : ''}</span>}
      {(entry.icon || entry.dot || columns?.icon) && (
        <span className="ctx-icon">
          {entry.dot ? <span className="ctx-dot" style={{ background: entry.dot }} /> : entry.icon ? icon_of(entry.icon) : null}
        </span>
      )}
      <span className="ctx-label">{entry.label}</span>
      {entry.hint && <span className="ctx-hint">{entry.hint}</span>}
    </button>
  );
}

export function ContextSubmenu({ entry, open, onOpen, onClosed, onChoose }: {
  entry: Extract<MenuEntry, { kind: 'sub' }>; open: boolean; onOpen: () => void; onClosed: () => void; onChoose: (c: MainCommand) => void;
}) {
  const row = useRef<HTMLButtonElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [dir, setDir] = useState({ left: false, up: false });

  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancel, []);

  const show = () => {
    if (entry.disabled) return;
    cancel();
    const r = row.current?.getBoundingClientRect();
    if (r) setDir(submenu_direction(r, window.innerWidth, window.innerHeight));
    onOpen();
  };
  const leave = () => {
    cancel();
    timer.current = setTimeout(() => {
      timer.current = null;
      onClosed();
    }, SUBMENU_CLOSE_MS);
  };

  return (
    <div className="ctx-sub" onPointerLeave={leave} onPointerEnter={cancel}>
      <button
        ref={row}
        type="button"
        role="menuitem"
        aria-haspopup="menu"
        aria-expanded={open}
        className={`ctx-item${open ? ' active' : ''}`}
        disabled={entry.disabled}
        onPointerEnter={show}
        onClick={show}
      >
        <span className="ctx-icon">{icon_of(entry.icon)}</span>
        <span className="ctx-label">{entry.label}</span>
        <ChevronIcon className="ctx-chevron" size={12} />
      </button>
      {open && (
        <div className={`ctx-menu ctx-submenu${dir.left ? ' left' : ''}${dir.up ? ' up' : ''}`} role="menu">
          <Entries items={entry.items} onChoose={onChoose} />
        </div>
      )}
    </div>
  );
}
