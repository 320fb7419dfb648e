// The middle pane: search row, header with the view's title and count, the
// rows (pinned first, conversations, expanded threads) and status lines. It
// reports clicks; the main window decides what they select.
import { Fragment, memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import type { MessageSummary } from '../../bridge/types';
import { Avatar } from '../../lib/avatar';
import { display_name, flag_color_css, is_calendar_file, is_cancelled_invite, list_date } from '../../lib/display';
import { AttachmentIcon } from '../../lib/file_icon';
import { ArchiveIcon, CalendarIcon, ChevronIcon, FlagIcon, PaperclipIcon, PinIcon, ReplyAllIcon, ReplyIcon, StarIcon, TrashIcon } from '../../lib/icons';
import { FilterMenu } from './FilterMenu';
import type { ConversationRow, ListFilter } from './rows';
import { count_line, is_expanded, is_vip_sender, message_key, related_keys, status_line } from './rows';
import './messageList.css';

export const LOAD_MORE_WITHIN_PX = 400;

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
type RowAction = Exclude<keyof RowActions, 'canArchive'>;

export interface MessageListProps {
  title: string;
  search: ReactNode;
  headerAction?: ReactNode;
  total: number;
  rows: ConversationRow[];
  previewLines: 1 | 2 | 3;
  markRelated: boolean;
  showLogos: boolean;
  selectedId: string | null;
  selectedIds: string[];
  loading: boolean;
  hasMore: boolean;
  showRecipient: boolean;
  vipEmails: ReadonlySet<string>;
  vipTab?: boolean;
  filter: ListFilter;
  onFilter: (f: ListFilter) => void;
  query: string;
  onSelect: (m: MessageSummary, mods: { range: boolean; toggle: boolean }) => void;
  onOpen?: (m: MessageSummary) => void;
  onLoadMore: () => void;
  expandedByDefault: boolean;
  expanded: ReadonlySet<string>;
  onToggleExpand: (key: string) => void;
  openMessageKey: string | null;
  onOpenThreadMessage: (m: MessageSummary) => void;
  onOpenAttachment?: (m: MessageSummary, index: number) => void;
  sentFolderId: string | null;
  // While the Smart Inbox applies: its tab bar and info line (drawn between
  // the header and the rows), the reason of each classified row and the
  // note that ends the list.
  smartBar?: ReactNode;
  smartReasons?: ReadonlyMap<string, string>;
  smartNote?: string | null;
  // A right-click on a row: its representative message and the pointer.
  onContextMenu?: (m: MessageSummary, x: number, y: number) => void;
  rowActions?: RowActions;
}

// Near the end: the bottom of the visible part within 400 px of the content's end.
export function near_end(scrollTop: number, clientHeight: number, scrollHeight: number): boolean {
  return scrollHeight - (scrollTop + clientHeight) <= LOAD_MORE_WITHIN_PX;
}

// A long list draws only the rows around the visible part, between two
// spacers that stand for the others: every row in the page costs style and
// layout work on each change of the list, which a folder scrolled towards
// its end (thousands of rows) turns into seconds per page, and a first page
// of 200 into a slower start and folder switch. Short lists are drawn whole.
export const WINDOW_FROM_ROWS = 100;
// Rows drawn beyond each edge of the visible part, and the step by which the
// drawn range moves (so that scrolling re-renders once per step, not per
// event). Few: a list dragged to its end meets fresh rows on every page, and
// every row drawn costs its mount and layout then; six rows on each side
// still cover the 400 px a fast wheel or key moves the list in one frame.
const OVERSCAN_ROWS = 6;
const WINDOW_STEP_ROWS = 3;
// The height assumed for a row until drawn rows have been measured.
const ROW_HEIGHT_GUESS = 100;

export interface RowWindow {
  start: number;
  end: number;
}

// The rows to draw for a scroll position, in row positions: the visible ones
// (from `first`) and the overscan on both sides, within the list.
export function row_window(count: number, first: number, visible: number): RowWindow {
  if (count < WINDOW_FROM_ROWS) return { start: 0, end: count };
  const start = Math.max(0, Math.min(first, count - visible) - OVERSCAN_ROWS);
  return { start, end: Math.min(count, first + visible + OVERSCAN_ROWS) };
}

// The first visible row for a scroll offset, moved in steps.
export function first_row_at(scrollTop: number, rowHeight: number): number {
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  return first - (first % WINDOW_STEP_ROWS);
}

function row_element(list: HTMLElement | null, id: string): HTMLElement | null {
  if (!list) return null;
  for (const el of list.querySelectorAll<HTMLElement>('.msg[data-id]')) if (el.dataset.id === id) return el;
  return null;
}

// What every row draws alike, and the row gestures. The handlers stay the
// same for the list's life and call the latest props, so that a row whose
// own data did not change is not drawn again when the list grows (a folder
// scrolled to its end holds thousands of rows).
interface RowLook {
  showRecipient: boolean;
  showLogos: boolean;
  previewLines: 1 | 2 | 3;
  vipEmails: ReadonlySet<string>;
  canOpen: boolean;
  canContextMenu: boolean;
}

interface RowHandlers {
  select: (m: MessageSummary, mods: { range: boolean; toggle: boolean }) => void;
  open: (m: MessageSummary) => void;
  contextMenu: (m: MessageSummary, x: number, y: number) => void;
  toggleExpand: (key: string) => void;
  openAttachment: (m: MessageSummary, index: number) => void;
  rowAction: (action: RowAction, row: ConversationRow) => void;
}

export function MessageList(p: MessageListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  const latest = useRef(p);
  useLayoutEffect(() => {
    latest.current = p;
  });
  const on = useMemo<RowHandlers>(
    () => ({
      select: (m, mods) => latest.current.onSelect(m, mods),
      open: (m) => latest.current.onOpen?.(m),
      contextMenu: (m, x, y) => latest.current.onContextMenu?.(m, x, y),
      toggleExpand: (key) => latest.current.onToggleExpand(key),
      openAttachment: (m, index) => latest.current.onOpenAttachment?.(m, index),
      rowAction: (action, row) => latest.current.rowActions?.[action](row),
    }),
    [],
  );
  const canOpen = !!p.onOpen;
  const canContextMenu = !!p.onContextMenu;
  const look = useMemo<RowLook>(
    () => ({ showRecipient: p.showRecipient, showLogos: p.showLogos, previewLines: p.previewLines, vipEmails: p.vipEmails, canOpen, canContextMenu }),
    [p.showRecipient, p.showLogos, p.previewLines, p.vipEmails, canOpen, canContextMenu],
  );
  const focusTop = useRef<{ id: string; top: number } | null>(null);
  const selected = new Set(p.selectedIds);
  const related = related_keys(p.rows, p.selectedId, p.markRelated, p.selectedIds.length);

  // The drawn range of a long list follows the scroll position.
  const [rowHeight, setRowHeight] = useState(ROW_HEIGHT_GUESS);
  const [first, setFirst] = useState(0);
  const [visible, setVisible] = useState(20);
  const windowed = p.rows.length >= WINDOW_FROM_ROWS;
  const shown = row_window(p.rows.length, first, visible);
  const topSpacer = useRef<HTMLDivElement>(null);
  const bottomSpacer = useRef<HTMLDivElement>(null);
  // Drawn before the scrolled list is painted (scroll events come just
  // before it), so that the rows, not the empty spacer, show where the
  // list was moved to.
  const follow = () => {
    const el = scroller.current;
    if (!el || !windowed) return;
    const at = first_row_at(el.scrollTop, rowHeight);
    const count = Math.max(1, Math.ceil(el.clientHeight / rowHeight));
    if (at === first && count === visible) return;
    flushSync(() => {
      setFirst(at);
      setVisible(count);
    });
  };
  // The drawn rows' mean height sizes the spacers.
  useLayoutEffect(() => {
    const top = topSpacer.current;
    const bottom = bottomSpacer.current;
    const drawn = shown.end - shown.start;
    if (!top || !bottom || drawn <= 0) return;
    const height = (bottom.offsetTop - top.offsetTop - top.offsetHeight) / drawn;
    if (height > 0 && Math.abs(height - rowHeight) > 2) setRowHeight(height);
  }, [shown.start, shown.end, rowHeight, p.rows, p.expanded]);

  const maybeLoadMore = () => {
    const el = scroller.current;
    if (!el || !p.hasMore || p.loading) return;
    if (near_end(el.scrollTop, el.clientHeight, el.scrollHeight)) p.onLoadMore();
  };

  const rememberFocus = () => {
    const el = scroller.current;
    if (!el || !p.selectedId) return (focusTop.current = null);
    const row = row_element(el, p.selectedId);
    focusTop.current = row ? { id: p.selectedId, top: row.getBoundingClientRect().top - el.getBoundingClientRect().top } : null;
  };

  // Messages arriving above must not push the focused row away.
  useLayoutEffect(() => {
    const el = scroller.current;
    const before = focusTop.current;
    if (el && before && before.id === p.selectedId && before.top >= 0 && before.top < el.clientHeight) {
      const row = row_element(el, before.id);
      if (row) {
        const top = row.getBoundingClientRect().top - el.getBoundingClientRect().top;
        if (top !== before.top) el.scrollTop += top - before.top;
      }
    }
    rememberFocus();
  });

  // A focused row outside the drawn range is first brought into it.
  const reveal = useRef<string | null>(null);
  useEffect(() => {
    if (!p.selectedId) return;
    const row = row_element(scroller.current, p.selectedId);
    if (row) {
      row.scrollIntoView?.({ block: 'nearest' });
      return;
    }
    const at = p.rows.findIndex((r) => r.message.id === p.selectedId || r.ids.includes(p.selectedId!));
    const el = scroller.current;
    if (at < 0 || !el || !windowed) return;
    reveal.current = p.selectedId;
    el.scrollTop = at * rowHeight;
    setFirst(first_row_at(el.scrollTop, rowHeight));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [p.selectedId]);
  useEffect(() => {
    if (!reveal.current) return;
    const row = row_element(scroller.current, reveal.current);
    if (!row) return;
    reveal.current = null;
    row.scrollIntoView?.({ block: 'nearest' });
  });

  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(maybeLoadMore, [p.rows, p.hasMore, p.loading]);

  const status = status_line(p.loading, p.rows.length, p.query, p.filter, p.vipTab === true);
  const anyPinned = !p.smartBar && p.rows.some((r) => r.pinned);

  return (
    <section className="list" aria-label="Messages">
      <div className="list-top">
        {p.search}
        <FilterMenu filter={p.filter} onFilter={p.onFilter} />
      </div>
      <header className="list-head">
        <div className="list-title">
          <h1>{p.query ? 'Search Results' : p.title}</h1>
          <div className="list-count">{count_line(p.total, p.filter)}</div>
        </div>
        {p.headerAction}
      </header>
      {p.smartBar}
      <div
        className="list-rows"
        ref={scroller}
        onScroll={() => {
          rememberFocus();
          maybeLoadMore();
          follow();
        }}
      >
        {windowed && <div className="list-spacer" ref={topSpacer} aria-hidden="true" style={{ height: shown.start * rowHeight }} />}
        {p.rows.slice(shown.start, shown.end).map((row, at) => {
          const i = shown.start + at;
          const heading = anyPinned && i === 0 && row.pinned ? 'Pinned' : anyPinned && !row.pinned && i > 0 && p.rows[i - 1].pinned ? 'Messages' : null;
          const expanded = is_expanded(row, p.expanded, p.expandedByDefault);
          const openInside = p.openMessageKey !== null && row.thread.some((m) => message_key(m) === p.openMessageKey);
          const isSel = selected.has(row.message.id) && !openInside;
          const nextSel = i + 1 < p.rows.length && selected.has(p.rows[i + 1].message.id);
          const focused = row.message.id === p.selectedId;
          // One toolbar in the whole list, so rows cost nothing more to draw.
          const toolbar = !!p.rowActions && focused && p.selectedIds.length <= 1 && !openInside;
          return (
            <Fragment key={`${row.pinned ? 'pin:' : ''}${row.key}|${row.message.id}`}>
              {heading && <div className="list-section">{heading}</div>}
              <Row
                row={row}
                look={look}
                on={on}
                reason={p.smartReasons?.get(row.message.id)}
                selected={isSel}
                beforeSelected={nextSel}
                focused={focused}
                related={related !== null && row.message.threadKey === related}
                expanded={expanded}
                toolbar={toolbar ? { canArchive: p.rowActions!.canArchive } : null}
              />
              {expanded && (
                <div className="conv-lines" role="group" aria-label="Messages in this conversation">
                  {row.thread.map((m) => (
                    <div
                      key={message_key(m)}
                      className={`conv-line${message_key(m) === p.openMessageKey ? ' selected' : ''}${m.unread ? ' unread' : ''}`}
                      role="button"
                      tabIndex={-1}
                      onClick={() => p.onOpenThreadMessage(m)}
                    >
                      <span className="conv-dot">{m.unread && <span className="dot" />}</span>
                      <span className="conv-sender" dir="auto">
                        {display_name(m.from)}
                        {p.sentFolderId !== null && m.folderId === p.sentFolderId && <span className="conv-tag">Sent</span>}
                      </span>
                      <span className="conv-date">{list_date(m.date)}</span>
                      <span className="conv-preview" dir="auto">{m.preview}</span>
                    </div>
                  ))}
                </div>
              )}
            </Fragment>
          );
        })}
        {windowed && (
          <div className="list-spacer" ref={bottomSpacer} aria-hidden="true" style={{ height: (p.rows.length - shown.end) * rowHeight }} />
        )}
        {p.smartNote && <div className="list-status smart-note">{p.smartNote}</div>}
        {status && <div className="list-status">{status}</div>}
      </div>
    </section>
  );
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

const Row = memo(function Row({ row, look: p, on, reason, selected, beforeSelected, focused, related, expanded, toolbar }: RowProps) {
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
function RowToolbar({ pinned, canArchive, act }: { pinned: boolean; canArchive: boolean; act: (a: RowAction) => void }) {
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

function Chips({ message, onOpen }: { message: MessageSummary; onOpen?: (m: MessageSummary, i: number) => void }) {
  const names = message.attachmentNames;
  const open = (i: number) => (e: MouseEvent) => {
    e.stopPropagation();
    onOpen?.(message, i);
  };
  const stop = (e: MouseEvent) => e.stopPropagation();
  return (
    <div className="msg-attachments">
      {names.slice(0, 3).map((name, i) => {
        if (is_calendar_file(name)) {
          const cancelled = is_cancelled_invite(name, message.subject);
          return (
            <span
              key={i}
              className={`msg-attachment invite${cancelled ? ' cancelled' : ''}`}
              title={cancelled ? 'Click to open the cancellation in Calendar' : `Click to add ${name} to Calendar`}
              onClick={open(i)}
              onDoubleClick={stop}
            >
              <CalendarIcon size={13} />
              {cancelled ? 'Cancelled Event' : 'Add to Calendar'}
            </span>
          );
        }
        return (
          <span key={i} className="msg-attachment" title={`Double-click to open ${name}`} onClick={stop} onDoubleClick={open(i)}>
            <AttachmentIcon name={name} size={14} />
            <span className="chip-name">{name}</span>
          </span>
        );
      })}
      {names.length > 3 && <span className="msg-attachment more">+{names.length - 3}</span>}
    </div>
  );
}
