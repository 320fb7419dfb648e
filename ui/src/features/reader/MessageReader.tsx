// The reading pane: one message (header, subject, attachment cards, body),
// a conversation as a column of entries, or a card when nothing single is
// open. The body frame, the avatar and the cards come from the main window
// as slots, so this feature depends on no other.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import type { CalendarInvite, EmailAddress, Folder, MessageAttachment, MessageDetail, MessageSummary } from '../../bridge/types';
import { display_name, event_time_range, format_addresses, format_size, is_calendar_file, long_date } from '../../lib/display';
import { AttachmentIcon } from '../../lib/file_icon';
import {
  ArchiveIcon, CalendarIcon, DownloadIcon, ForwardIcon, MoreIcon, MoveIcon, NewMessageIcon, PencilIcon, ReplyAllIcon, ReplyIcon,
  SparklesIcon, StarIcon, TrashIcon, WhiteBackgroundIcon,
} from '../../lib/icons';
import { DRAG_REGION } from '../../bridge/drag_region';
import { error_text } from '../../lib/error_text';
import './reader.css';

export type Palette = 'light' | 'dark';

export interface ReaderSlots {
  avatar: (who: EmailAddress | null, logoDomain: string | null, large: boolean) => ReactNode;
  body: (message: MessageDetail, palette: Palette) => ReactNode;
}

export interface ReaderProps {
  message: MessageDetail | null;
  loading: boolean;
  conversation: MessageSummary[] | null;
  selection: { count: number; anyUnread: boolean; anyUnflagged: boolean; actionable: boolean };
  theme: Palette;
  sentFolderId: string | null;
  currentFolderId: string | null;
  vipEmails: ReadonlySet<string>;
  canArchive: boolean;
  slots: ReaderSlots;
  welcome: ReactNode;
  selectionCard: ReactNode;
  loadMessage: (m: MessageSummary) => Promise<MessageDetail>;
  onCompose: () => void;
  // Given only in a Drafts folder: reopens the shown draft in a compose window.
  onEditDraft?: () => void;
  onReply?: () => void;
  onReplyAll?: () => void;
  onForward?: () => void;
  onArchive?: () => void;
  onDelete?: () => void;
  // The Move and More menus.
  folders?: Folder[];
  pinned?: boolean;
  isVip?: boolean;
  onMove?: (folderId: string) => void;
  onMoveToNewFolder?: () => void;
  onToggleFlag?: () => void;
  onToggleRead?: () => void;
  onTogglePin?: () => void;
  onToggleVip?: () => void;
  onShowRaw?: () => void;
  onToggleVipFor?: (address: string) => void;
  onSaveAttachment?: (attachmentId: string, m: MessageDetail) => void;
  onOpenAttachment?: (attachmentId: string, m: MessageDetail) => void;
  onLoadInvite?: (attachmentId: string, m: MessageDetail) => Promise<CalendarInvite | null>;
  // The AI summary: the Summarize button's state and action, and the panel
  // placed under the subject heading (null when none shows).
  summary?: { pressed: boolean; onToggle: () => void; panel: ReactNode };
}

export function reader_key(message: MessageDetail | null, conversation: MessageSummary[] | null): string | null {
  if (conversation && conversation.length) return `c|${conversation[0].folderId}|${conversation[0].id}`;
  return message ? `${message.folderId}|${message.id}` : null;
}

export function MessageReader(p: ReaderProps) {
  // Nothing of this is stored: the white sheets and the details flag live
  // as long as the window.
  const [white, setWhite] = useState<ReadonlySet<string>>(() => new Set());
  const [details, setDetails] = useState(false);
  const [menu, setMenu] = useState<'move' | 'more' | null>(null);
  const key = reader_key(p.message, p.conversation);
  const isWhite = key !== null && white.has(key);
  const framePalette: Palette = p.theme === 'dark' && !isWhite ? 'dark' : 'light';
  const canReply = p.message !== null && p.selection.count <= 1;
  const canAct = p.selection.count >= 1 && p.selection.actionable;

  let content: ReactNode;
  if (p.selection.count > 1) content = p.selectionCard;
  else if (!p.message) content = p.loading ? <div className="reader-loading">Loading…</div> : p.welcome;
  else if (p.conversation) content = <ConversationView {...p} message={p.message} conversation={p.conversation} palette={framePalette} />;
  else
    content = (
      <div className="reader-scroll" data-theme={framePalette}>
        <SingleView {...p} message={p.message} details={details} onDetails={() => setDetails(!details)} palette={framePalette} />
      </div>
    );

  const toggleWhite = () => {
    if (!key) return;
    const next = new Set(white);
    if (next.has(key)) next.delete(key);
    else next.add(key);
    setWhite(next);
  };

  return (
    <section className="reader" data-theme={p.theme} aria-label="Reader">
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
              onClick={toggleWhite}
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
      {content}
    </section>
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

function names(list: EmailAddress[]): string {
  return list.length ? list.map((a) => display_name(a)).join(', ') : 'undisclosed recipients';
}

function VipToggle({ vip, onToggle, inButton }: { vip: boolean; onToggle?: () => void; inButton?: boolean }) {
  if (!onToggle) return null;
  const title = vip ? 'Remove Sender from VIP' : 'Add Sender to VIP';
  const act = (e: React.SyntheticEvent) => {
    e.stopPropagation();
    onToggle();
  };
  const common = { className: `vip-toggle${vip ? ' on' : ''}`, title, 'aria-label': title, 'aria-pressed': vip };
  if (inButton)
    return (
      <span
        {...common}
        role="button"
        tabIndex={0}
        onClick={act}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            act(e);
          }
        }}
      >
        <StarIcon filled={vip} size={14} />
      </span>
    );
  return (
    <button type="button" {...common} onClick={act}>
      <StarIcon filled={vip} size={14} />
    </button>
  );
}

function is_vip(vips: ReadonlySet<string>, a: EmailAddress | null): boolean {
  return !!a && vips.has(a.email.toLowerCase());
}

function SingleView(p: ReaderProps & { message: MessageDetail; details: boolean; onDetails: () => void; palette: Palette }) {
  const m = p.message;
  return (
    <article className="reader-message">
      <header className="reader-head">
        {p.slots.avatar(m.from, m.logoDomain, true)}
        <div className="reader-who">
          <div className="reader-from selectable">
            <span dir="auto">{display_name(m.from)}</span>
            {m.from && <VipToggle vip={is_vip(p.vipEmails, m.from)} onToggle={p.onToggleVipFor && (() => p.onToggleVipFor!(m.from!.email))} />}
          </div>
          <div className="reader-to selectable">
            To: <span dir="auto">{names(m.to)}</span>
          </div>
          {p.details && (
            <div className="reader-details selectable">
              <div>
                From: <span dir="auto">{format_addresses(m.from ? [m.from] : [])}</span>
              </div>
              <div>
                To: <span dir="auto">{format_addresses(m.to)}</span>
              </div>
              {m.cc.length > 0 && (
                <div>
                  Cc: <span dir="auto">{format_addresses(m.cc)}</span>
                </div>
              )}
              {m.replyTo.length > 0 && (
                <div>
                  Reply-To: <span dir="auto">{format_addresses(m.replyTo)}</span>
                </div>
              )}
            </div>
          )}
        </div>
        <div className="reader-date">
          <span>{long_date(m.date)}</span>
          <button type="button" className="link-btn" onClick={p.onDetails}>
            {p.details ? 'Hide' : 'Details'}
          </button>
        </div>
      </header>
      <h1 className="reader-subject selectable" dir="auto">
        {m.subject || '(No Subject)'}
      </h1>
      {p.summary?.panel}
      <AttachmentCards message={m} onSave={p.onSaveAttachment} onOpen={p.onOpenAttachment} onLoadInvite={p.onLoadInvite} />
      <div className="reader-body" key={m.id}>
        {p.slots.body(m, p.palette)}
      </div>
    </article>
  );
}

function ConversationView(p: ReaderProps & { message: MessageDetail; conversation: MessageSummary[]; palette: Palette }) {
  const newest = p.conversation[0]?.id;
  return (
    <div className="reader-scroll conversation" data-theme={p.palette}>
      <div className="conv-head">
        <h1 className="reader-subject selectable" dir="auto">
          {p.message.subject || '(No Subject)'}
        </h1>
        <span className="thread-count">{p.conversation.length}</span>
      </div>
      {p.summary?.panel}
      <div className="conv-list" key={newest}>
        {p.conversation.map((s, i) => {
          const shown = s.id === p.message.id && s.folderId === p.message.folderId;
          return <ConversationEntry key={`${s.folderId}|${s.id}`} summary={s} initial={shown ? p.message : null} open={i === 0 || shown} reader={p} palette={p.palette} />;
        })}
      </div>
    </div>
  );
}

export function ConversationEntry({ summary, initial, open: startOpen, reader, palette }: { summary: MessageSummary; initial: MessageDetail | null; open: boolean; reader: ReaderProps; palette: Palette }) {
  const [open, setOpen] = useState(startOpen);
  const [loaded, setLoaded] = useState<MessageDetail | null>(null);
  const [error, setError] = useState<string | null>(null);
  const detail = initial ?? loaded;
  const { loadMessage } = reader;

  useEffect(() => {
    if (!open || detail || error) return;
    let live = true;
    loadMessage(summary).then(
      (d) => live && setLoaded(d),
      (e: unknown) => live && setError(error_text(e)),
    );
    return () => {
      live = false;
    };
  }, [open, detail, error, loadMessage, summary]);

  const sent = reader.sentFolderId !== null && summary.folderId === reader.sentFolderId;
  return (
    <div className={`conv-item${open ? ' open' : ''}`}>
      <button type="button" className="conv-item-head" aria-expanded={open} onClick={() => {
          if (!open) setError(null);
          setOpen(!open);
        }}>
        {reader.slots.avatar(summary.from, summary.logoDomain, false)}
        <div className="conv-item-who">
          <div className="conv-item-from">
            <span dir="auto">{display_name(summary.from)}</span>
            {sent ? (
              <span className="conv-tag">Sent</span>
            ) : (
              summary.from && (
                <VipToggle vip={is_vip(reader.vipEmails, summary.from)} inButton onToggle={reader.onToggleVipFor && (() => reader.onToggleVipFor!(summary.from!.email))} />
              )
            )}
          </div>
          <div className="conv-item-sub">
            {open ? (
              <>
                To: <span dir="auto">{names(summary.to)}</span>
              </>
            ) : (
              <span dir="auto">{summary.preview}</span>
            )}
          </div>
        </div>
        <span className="conv-item-date">{long_date(summary.date)}</span>
      </button>
      {open && (
        <div className="conv-item-body">
          {error && <div className="compose-error error-text">{error}</div>}
          {!detail && !error && <div className="reader-loading">Loading…</div>}
          {detail && (
            <>
              <AttachmentCards message={detail} onSave={reader.onSaveAttachment} onOpen={reader.onOpenAttachment} onLoadInvite={reader.onLoadInvite} />
              {reader.slots.body(detail, palette)}
            </>
          )}
        </div>
      )}
    </div>
  );
}

export function AttachmentCards({
  message, onSave, onOpen, onLoadInvite,
}: {
  message: MessageDetail;
  onSave?: (id: string, m: MessageDetail) => void;
  onOpen?: (id: string, m: MessageDetail) => void;
  onLoadInvite?: (id: string, m: MessageDetail) => Promise<CalendarInvite | null>;
}) {
  if (!message.attachments.length) return null;
  return (
    <div className="attachments">
      {message.attachments.map((a) => (
        <AttachmentCard key={a.id} a={a} message={message} onSave={onSave} onOpen={onOpen} onLoadInvite={onLoadInvite} />
      ))}
    </div>
  );
}

function AttachmentCard({ a, message, onSave, onOpen, onLoadInvite }: {
  a: MessageAttachment; message: MessageDetail;
  onSave?: (id: string, m: MessageDetail) => void; onOpen?: (id: string, m: MessageDetail) => void;
  onLoadInvite?: (id: string, m: MessageDetail) => Promise<CalendarInvite | null>;
}) {
  const invite = is_calendar_file(a.name, a.mimeType);
  const open = () => onOpen?.(a.id, message);
  return (
    <div className={`attachment${invite ? ' invite' : ''}`}>
      <button
        type="button"
        className="att-open"
        title={invite ? `Click to add ${a.name} to Calendar` : `Double-click to open ${a.name}`}
        onClick={invite ? open : undefined}
        onDoubleClick={invite ? undefined : open}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            open();
          }
        }}
      >
        {invite ? (
          <InviteCard load={() => (onLoadInvite ? onLoadInvite(a.id, message) : Promise.resolve(null))} loadKey={`${message.id}|${a.id}`} />
        ) : (
          <>
            <AttachmentIcon name={a.name} size={18} />
            <span className="att-name" dir="auto">
              {a.name}
            </span>
            <span className="att-size">{format_size(a.size)}</span>
          </>
        )}
      </button>
      <button type="button" className="att-save" title="Save to Downloads" aria-label="Save to Downloads" onClick={() => onSave?.(a.id, message)}>
        <DownloadIcon size={16} />
      </button>
    </div>
  );
}

export function InviteCard({ load, loadKey }: { load: () => Promise<CalendarInvite | null>; loadKey: string }) {
  const [answer, setAnswer] = useState<{ key: string; invite: CalendarInvite | null } | null>(null);
  useEffect(() => {
    let live = true;
    load().then(
      (invite) => live && setAnswer({ key: loadKey, invite }),
      () => {},
    );
    return () => {
      live = false;
    };
    // A new key starts a new load; `load` changes with every render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loadKey]);
  const inv = answer && answer.key === loadKey ? answer.invite : null;
  const cancelled = inv?.cancelled === true;
  const detailsText = inv ? [event_time_range(inv.start, inv.end, inv.allDay), inv.location ?? ''].filter(Boolean).join(' · ') : '';
  return (
    <>
      <span className="invite-icon">
        <CalendarIcon size={18} />
      </span>
      <span className={`invite-text${cancelled ? ' cancelled' : ''}`}>
        {cancelled && <span className="invite-status">Cancelled</span>}
        <span className="invite-title" dir="auto">
          {inv?.title || 'Calendar Invitation'}
        </span>
        {detailsText && <span className="invite-details">{detailsText}</span>}
        <span className="invite-action">{cancelled ? 'Click to open in Calendar' : 'Click to add to Calendar'}</span>
      </span>
    </>
  );
}
