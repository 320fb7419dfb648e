// One row of the list: a conversation's (or a message's) sender, marks,
// subject, preview and attachment chips, and the toolbar when focused.
import { memo, type MouseEvent } from 'react';
import type { MessageSummary } from '../../bridge/types';
import { Avatar } from '../../lib/avatar';
import { display_name, flag_color_css, list_date } from '../../lib/display';
import { ChevronIcon, FlagIcon, PaperclipIcon, PinIcon, StarIcon } from '../../lib/icons';
import { Chips } from './Chips';
import type { ConversationRow } from './rows';
import { is_vip_sender } from './rows';
import { RowToolbar, type RowAction } from './RowToolbar';

// What every row draws alike, and the row gestures. The handlers stay the
// same for the list's life and call the latest props, so that a row whose
// own data did not change is not drawn again when the list grows (a folder
// scrolled to its end holds thousands of rows).
export interface RowLook {
  showRecipient: boolean;
  showLogos: boolean;
  previewLines: 1 | 2 | 3;
  vipEmails: ReadonlySet<string>;
  canOpen: boolean;
  canContextMenu: boolean;
}

export interface RowHandlers {
  select: (m: MessageSummary, mods: { range: boolean; toggle: boolean }) => void;
  open: (m: MessageSummary) => void;
  contextMenu: (m: MessageSummary, x: number, y: number) => void;
  toggleExpand: (key: string) => void;
  openAttachment: (m: MessageSummary, index: number) => void;
  rowAction: (action: RowAction, row: ConversationRow) => void;
}

interface RowProps {
  row: ConversationRow;
  look: RowLook;
  on: RowHandlers;
  reason: string | undefined;
  selected: boolean;
  beforeSelected: boolean;
  focused: boolean;
  related: boolean;
  expanded: boolean;
  toolbar: { canArchive: boolean } | null;
}

// Rows are rebuilt from the messages on every change of the list; one that
// draws the same messages with the same marks is the same row.
export function same_row(a: ConversationRow, b: ConversationRow): boolean {
  if (a === b) return true;
  return (
    a.key === b.key &&
    a.message === b.message &&
    a.pinned === b.pinned &&
    a.unread === b.unread &&
    a.flagged === b.flagged &&
    a.flagColor === b.flagColor &&
    a.count === b.count &&
    a.participants === b.participants &&
    a.thread.length === b.thread.length &&
    a.messages.length === b.messages.length &&
    a.messages.every((m, i) => m === b.messages[i])
  );
}

function same_row_props(a: RowProps, b: RowProps): boolean {
  return (
    a.look === b.look &&
    a.on === b.on &&
    a.reason === b.reason &&
    a.selected === b.selected &&
    a.beforeSelected === b.beforeSelected &&
    a.focused === b.focused &&
    a.related === b.related &&
    a.expanded === b.expanded &&
    (a.toolbar === null) === (b.toolbar === null) &&
    a.toolbar?.canArchive === b.toolbar?.canArchive &&
    same_row(a.row, b.row)
  );
}

export const Row = memo(function Row({ row, look: p, on, reason, selected, beforeSelected, focused, related, expanded, toolbar }: RowProps) {
  const m = row.message;
  const who = p.showRecipient ? m.to[0] ?? null : m.from;
  const sender = row.participants && !p.showRecipient ? row.participants : display_name(who);
  const vip = row.messages.some((x) => is_vip_sender(x, p.vipEmails));
  const attach = row.messages.some((x) => x.hasAttachments);
  const classes = ['msg', selected && 'selected', focused && 'focused', row.unread && 'unread', related && 'related', beforeSelected && 'before-selected']
    .filter(Boolean)
    .join(' ');
  const title = related && !focused ? 'In the same conversation as the selected message' : reason ? `Smart Inbox: ${reason}` : undefined;
  const click = (e: MouseEvent) => on.select(m, { range: e.shiftKey, toggle: e.ctrlKey || e.metaKey });
  return (
    <div
      className={classes}
      data-id={m.id}
      role="button"
      tabIndex={-1}
      title={title}
      onMouseDown={(e) => e.shiftKey && e.preventDefault()}
      onClick={click}
      onDoubleClick={p.canOpen ? () => on.open(m) : undefined}
      onContextMenu={
        p.canContextMenu
          ? (e) => {
              e.preventDefault();
              on.contextMenu(m, e.clientX, e.clientY);
            }
          : undefined
      }
    >
      <div className="msg-gutter">
        {row.unread && <span className="dot" />}
        {vip && <StarIcon className="vip-star" filled size={12} />}
      </div>
      <Avatar who={who} logoDomain={p.showRecipient ? null : m.logoDomain} showLogos={p.showLogos} />
      <div className="msg-main">
        <div className="msg-line1">
          <span className="msg-sender" dir="auto">
            {sender}
          </span>
          <span className="msg-marks">
            {row.pinned && <PinIcon className="mark-pin" filled size={13} />}
            {attach && <PaperclipIcon className="mark-clip" size={13} />}
            {row.flagged && <FlagIcon className="mark-flag" filled size={13} style={{ color: flag_color_css(row.flagColor) }} />}
            <span className="msg-date">{list_date(m.date)}</span>
          </span>
        </div>
        <div className="msg-line2">
          <span className="msg-subject" dir="auto">
            {m.subject || '(No Subject)'}
          </span>
          {row.thread.length >= 2 && (
            <button
              type="button"
              className={`conv-count${expanded ? ' open' : ''}`}
              title={expanded ? 'Hide messages (←)' : `Show ${row.count} messages (→)`}
              aria-expanded={expanded}
              onClick={(e) => {
                e.stopPropagation();
                on.toggleExpand(row.key);
              }}
            >
              {row.count}
              <ChevronIcon size={10} />
            </button>
          )}
        </div>
        <div className="msg-preview" dir="auto" style={{ WebkitLineClamp: p.previewLines, minHeight: `${p.previewLines * 1.38}em` }}>
          {m.preview}
        </div>
        {m.attachmentNames.length > 0 && <Chips message={m} onOpen={on.openAttachment} />}
      </div>
      {toolbar && <RowToolbar pinned={row.pinned === true} canArchive={toolbar.canArchive} act={(action) => on.rowAction(action, row)} />}
    </div>
  );
}, same_row_props);
