// The middle pane: search row, header with the view's title and count, the
// rows (pinned first, conversations, expanded threads) and status lines. It
// reports clicks; the main window decides what they select.
import { Fragment, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import type { MessageSummary } from '../../bridge/types';
import { display_name, list_date } from '../../lib/display';
import { MESSAGE_KEYS_PANE } from '../../lib/edit_menu';
import { FilterMenu } from './FilterMenu';
import { Row, type RowHandlers, type RowLook } from './Row';
import { ROW_HEIGHT_GUESS, WINDOW_FROM_ROWS, first_row_at, near_end, row_window } from './row_window';
import type { RowActions } from './RowToolbar';
import type { ConversationRow, ListFilter } from './rows';
import { count_line, is_expanded, message_key, related_keys, rows_holding, status_line } from './rows';
import './messageList.css';

export { LOAD_MORE_WITHIN_PX, WINDOW_FROM_ROWS, first_row_at, near_end, row_window, type RowWindow } from './row_window';
export { same_row } from './Row';
export type { RowActions } from './RowToolbar';

export interface MessageListProps {
  // The view the rows are of (its account, folder, listing and search): a
  // new one starts at the top with its first rows drawn.
  view?: string;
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
  // The rows drawn selected (the window's one rule: every row that holds a
  // selected id); without it, the rows that hold one of `selectedIds`.
  selectedRows?: readonly ConversationRow[];
  loading: boolean;
  // How the load of the list ended when it failed (drawn above the rows,
  // in place of the status line).
  failure?: ReactNode;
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

function row_element(list: HTMLElement | null, id: string): HTMLElement | null {
  if (!list) return null;
  for (const el of list.querySelectorAll<HTMLElement>('.msg[data-id]')) if (el.dataset.id === id) return el;
  return null;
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
  const selected = new Set<ConversationRow>(p.selectedRows ?? rows_holding(p.rows, p.selectedIds));
  const related = related_keys(p.rows, p.selectedId, p.markRelated, p.selectedIds.length);

  // The drawn range of a long list follows the scroll position.
  const [rowHeight, setRowHeight] = useState(ROW_HEIGHT_GUESS);
  const [first, setFirst] = useState(0);
  const [visible, setVisible] = useState(20);
  // The drawn range and the scroll offset belong to the view: the next
  // one must not open at this one's offset, nor with rows drawn far below
  // what is visible (a short list in between draws everything and leaves
  // the range where the long one had it).
  const [drawnView, setDrawnView] = useState(p.view);
  if (drawnView !== p.view) {
    setDrawnView(p.view);
    setFirst(0);
  }
  useLayoutEffect(() => {
    focusTop.current = null;
    if (scroller.current) scroller.current.scrollTop = 0;
  }, [p.view]);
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

  const status = p.failure ? null : status_line(p.loading, p.rows.length, p.query, p.filter, p.vipTab === true);
  const anyPinned = !p.smartBar && p.rows.some((r) => r.pinned);

  return (
    <section className="list" aria-label="Messages" {...MESSAGE_KEYS_PANE}>
      <div className="list-top">
        {p.search}
        <FilterMenu filter={p.filter} onFilter={p.onFilter} />
      </div>
      <header className="list-head">
        <div className="list-title">
          <h1>{p.query ? 'Search Results' : p.title}</h1>
          {/* A list that failed to load has no count to tell. */}
          {!p.failure && <div className="list-count">{count_line(p.total, p.filter)}</div>}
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
        {p.failure}
        {windowed && <div className="list-spacer" ref={topSpacer} aria-hidden="true" style={{ height: shown.start * rowHeight }} />}
        {p.rows.slice(shown.start, shown.end).map((row, at) => {
          const i = shown.start + at;
          const heading = anyPinned && i === 0 && row.pinned ? 'Pinned' : anyPinned && !row.pinned && i > 0 && p.rows[i - 1].pinned ? 'Messages' : null;
          const expanded = is_expanded(row, p.expanded, p.expandedByDefault);
          const openInside = p.openMessageKey !== null && row.thread.some((m) => message_key(m) === p.openMessageKey);
          const isSel = selected.has(row) && !openInside;
          const nextSel = i + 1 < p.rows.length && selected.has(p.rows[i + 1]);
          const focused = p.selectedId !== null && (row.message.id === p.selectedId || row.ids.includes(p.selectedId));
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
