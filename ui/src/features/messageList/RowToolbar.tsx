import type { MouseEvent, ReactNode } from 'react';
import { ArchiveIcon, PinIcon, ReplyAllIcon, ReplyIcon, TrashIcon } from '../../lib/icons';
import type { ConversationRow } from './rows';

// The toolbar over the focused row: the same actions as the reader's, on
// that row. Not on the selection: the row just clicked is focused at once,
// while the reader (and so the current message) stays on the one before it
// until the new body arrives. `canArchive` is the toolbar's row's.
export interface RowActions {
  onTogglePin: (row: ConversationRow) => void;
  onArchive: (row: ConversationRow) => void;
  canArchive: boolean;
  onDelete: (row: ConversationRow) => void;
  onReply: (row: ConversationRow) => void;
  onReplyAll: (row: ConversationRow) => void;
}
export type RowAction = Exclude<keyof RowActions, 'canArchive'>;

const ROW_BUTTONS: { action: RowAction; label: string; icon: ReactNode }[] = [
  { action: 'onTogglePin', label: 'Pin to Top', icon: <PinIcon size={16} /> },
  { action: 'onArchive', label: 'Archive', icon: <ArchiveIcon size={16} /> },
  { action: 'onDelete', label: 'Delete', icon: <TrashIcon size={16} /> },
  { action: 'onReply', label: 'Reply', icon: <ReplyIcon size={16} /> },
  { action: 'onReplyAll', label: 'Reply All', icon: <ReplyAllIcon size={16} /> },
];

// Its clicks act on the row it stands on, and never reach that row's own
// handlers (which would open the message again, or a draft on a
// double-click).
export function RowToolbar({ pinned, canArchive, act }: { pinned: boolean; canArchive: boolean; act: (a: RowAction) => void }) {
  const stop = (e: MouseEvent) => e.stopPropagation();
  return (
    <div className="msg-actions" role="toolbar" aria-label="Message actions" onClick={stop} onDoubleClick={stop}>
      {ROW_BUTTONS.map(({ action, label, icon }) => {
        const text = action === 'onTogglePin' && pinned ? 'Unpin' : label;
        return (
          <button
            key={action}
            type="button"
            className="msg-action"
            title={text}
            aria-label={text}
            disabled={action === 'onArchive' && !canArchive}
            onClick={(e) => {
              e.stopPropagation();
              act(action);
            }}
          >
            {action === 'onTogglePin' && pinned ? <PinIcon size={16} filled /> : icon}
          </button>
        );
      })}
    </div>
  );
}
