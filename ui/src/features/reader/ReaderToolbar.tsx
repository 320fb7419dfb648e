// The reader's toolbar: the actions on the shown message or the selection,
// the Move and More menus, and New Message. Which menu is open is the
// reader's state, so it is given here with the buttons' enabled states.
import { useEffect, useRef, type Dispatch, type ReactNode, type SetStateAction } from 'react';
import { DRAG_REGION } from '../../bridge/drag_region';
import { ArchiveIcon, ForwardIcon, MoreIcon, MoveIcon, NewMessageIcon, PencilIcon, ReplyAllIcon, ReplyIcon, SparklesIcon, TrashIcon, WhiteBackgroundIcon } from '../../lib/icons';
import type { ReaderProps } from './props';

export type ToolbarMenu = 'move' | 'more' | null;

export function ReaderToolbar({
  reader: p, menu, setMenu, isWhite, onToggleWhite, canReply, canAct,
}: {
  reader: ReaderProps;
  menu: ToolbarMenu;
  setMenu: Dispatch<SetStateAction<ToolbarMenu>>;
  isWhite: boolean;
  onToggleWhite: () => void;
  canReply: boolean;
  canAct: boolean;
}) {
  return (
    <div className="reader-toolbar" {...DRAG_REGION}>
      <div className="tb-group">
        {p.onEditDraft && p.message && (
          <button type="button" className="icon-btn edit-draft-btn" title="Edit Draft" onClick={p.onEditDraft}>
            <PencilIcon size={17} /> Edit
          </button>
        )}
        <ToolButton title="Reply (R)" onClick={p.onReply} enabled={canReply} icon={<ReplyIcon size={19} />} />
        <ToolButton title="Reply All" onClick={p.onReplyAll} enabled={canReply} icon={<ReplyAllIcon size={19} />} />
        <ToolButton title="Forward" onClick={p.onForward} enabled={canReply} icon={<ForwardIcon size={19} />} />
        <ToolButton title="Archive (E)" label="Archive" onClick={p.onArchive} enabled={canAct && p.canArchive} icon={<ArchiveIcon size={19} />} />
        <span className="tb-menu-anchor">
          <ToolButton
            title="Move to…"
            onClick={p.onMove ? () => setMenu(menu === 'move' ? null : 'move') : undefined}
            enabled={canAct}
            pressed={menu === 'move'}
            icon={<MoveIcon size={19} />}
          />
          {menu === 'move' && canAct && <MoveMenu {...p} onDone={() => setMenu((m) => (m === 'move' ? null : m))} />}
        </span>
        <ToolButton title="Delete" onClick={p.onDelete} enabled={canAct} icon={<TrashIcon size={19} />} />
        <span className="tb-menu-anchor">
          <ToolButton
            title="More"
            onClick={p.onToggleRead ? () => setMenu(menu === 'more' ? null : 'more') : undefined}
            enabled={canAct}
            pressed={menu === 'more'}
            icon={<MoreIcon size={19} />}
          />
          {menu === 'more' && canAct && <MoreMenu {...p} canReply={canReply} onDone={() => setMenu((m) => (m === 'more' ? null : m))} />}
        </span>
        {p.summary && (
          <ToolButton
            title="Summarize with AI"
            onClick={p.summary.onToggle}
            enabled={canReply}
            pressed={p.summary.pressed}
            icon={<SparklesIcon size={19} />}
          />
        )}
        {p.theme === 'dark' && (
          <ToolButton
            title={isWhite ? 'Dark Background' : 'White Background for This Message'}
            onClick={onToggleWhite}
            enabled={canReply}
            pressed={isWhite}
            icon={<WhiteBackgroundIcon size={19} />}
          />
        )}
      </div>
      <button type="button" className="icon-btn compose-btn" title="New Message (Ctrl+N)" aria-label="New Message" onClick={p.onCompose}>
        <NewMessageIcon size={20} />
      </button>
    </div>
  );
}

function ToolButton({ title, label, onClick, enabled, icon, pressed }: { title: string; label?: string; onClick?: () => void; enabled: boolean; icon: ReactNode; pressed?: boolean }) {
  return (
    <button
      type="button"
      className={`icon-btn${pressed ? ' on' : ''}`}
      title={title}
      aria-label={label ?? title}
      aria-pressed={pressed}
      disabled={!enabled || !onClick}
      onClick={onClick}
    >
      {icon}
    </button>
  );
}

// Any click in the window closes an open toolbar menu, after the item's
// own action.
function useCloseOnClick(onDone: () => void, box: React.RefObject<HTMLDivElement | null>) {
  useEffect(() => {
    const click = (e: MouseEvent) => {
      const anchor = box.current?.parentElement;
      if (anchor && anchor.contains(e.target as Node) && !box.current?.contains(e.target as Node)) return; // its own button toggles
      onDone();
    };
    const key = (e: KeyboardEvent) => e.key === 'Escape' && onDone();
    window.addEventListener('click', click);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('click', click);
      window.removeEventListener('keydown', key);
    };
  }, [onDone, box]);
}

function MoveMenu(p: ReaderProps & { onDone: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useCloseOnClick(p.onDone, box);
  const folders = (p.folders ?? []).filter((f) => f.selectable && f.id !== p.currentFolderId);
  return (
    <div className="tb-menu" role="menu" aria-label="Move to" ref={box}>
      {folders.map((f) => (
        <button key={f.id} type="button" role="menuitem" className="tb-menu-item" style={{ paddingLeft: 12 + 12 * f.depth }} onClick={() => p.onMove?.(f.id)}>
          {f.name}
        </button>
      ))}
      <div className="tb-menu-sep" role="separator" />
      <button type="button" role="menuitem" className="tb-menu-item" disabled={!p.onMoveToNewFolder} onClick={() => p.onMoveToNewFolder?.()}>
        New Folder…
      </button>
    </div>
  );
}

function MoreMenu(p: ReaderProps & { canReply: boolean; onDone: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  useCloseOnClick(p.onDone, box);
  const item = (label: string, action?: () => void) => (
    <button type="button" role="menuitem" className="tb-menu-item" disabled={!action} onClick={() => action?.()}>
      {label}
    </button>
  );
  const single = p.message !== null && p.canReply;
  return (
    <div className="tb-menu" role="menu" aria-label="More" ref={box}>
      {item(p.selection.anyUnread ? 'Mark as Read' : 'Mark as Unread', p.onToggleRead)}
      {item(p.pinned ? 'Unpin' : 'Pin to Top', p.onTogglePin)}
      {item(p.selection.anyUnflagged ? 'Flag' : 'Unflag', p.onToggleFlag)}
      {single && item(p.isVip ? 'Remove from VIP' : 'Add Sender to VIP', p.onToggleVip)}
      {single && item('Show Raw Message', p.onShowRaw)}
    </div>
  );
}
