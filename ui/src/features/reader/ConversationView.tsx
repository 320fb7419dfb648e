// A conversation as a column of entries, newest first; each entry loads
// its body when first opened.
//
// A conversation may hold thousands of messages, and the main window hands
// down new summary objects (and new callbacks) with every refresh of its
// list. An entry is therefore drawn again only when what it draws changed:
// its message's drawn values, its palette, its tags, its avatar. What only
// an open entry's body needs (the body slot, the attachment actions) reaches
// the body through a context, so the few open bodies follow every change
// while the closed entries stay as they are.
//
// A new conversation is drawn a slice of entries at a time, one slice per
// task, so that opening a long one never holds the window for long: the
// first entries show at once and the rest follow in order.
import { createContext, memo, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import type { EmailAddress, MessageDetail, MessageSummary } from '../../bridge/types';
import { display_name, long_date } from '../../lib/display';
import { error_text } from '../../lib/error_text';
import { AttachmentCards } from './AttachmentCards';
import { draws_same } from './draws_same';
import { is_vip, names, VipToggle } from './people';
import type { Palette, ReaderProps } from './props';

type BodyParts = Pick<ReaderProps, 'accountId' | 'slots' | 'onSaveAttachment' | 'onOpenAttachment' | 'onLoadInvite'>;
const BodyContext = createContext<BodyParts | null>(null);

export const ENTRY_SLICE = 100;

// How many entries of the conversation (known by its newest message) are
// drawn: a slice more after each one is shown, until all are.
function useDrawnCount(newest: string | undefined, total: number): number {
  const [drawn, setDrawn] = useState({ newest, count: ENTRY_SLICE });
  const count = drawn.newest === newest ? drawn.count : ENTRY_SLICE;
  useEffect(() => {
    if (count >= total) return;
    const id = setTimeout(() => setDrawn({ newest, count: count + ENTRY_SLICE }), 0);
    return () => clearTimeout(id);
  }, [newest, count, total]);
  return Math.min(count, total);
}

export function ConversationView(p: ReaderProps & { message: MessageDetail; conversation: MessageSummary[]; palette: Palette }) {
  const newest = p.conversation[0]?.id;
  const drawn = useDrawnCount(newest, p.conversation.length);
  // The newest callback, for the stars of entries that are not drawn again.
  const latest = useRef(p.onToggleVipFor);
  useLayoutEffect(() => {
    latest.current = p.onToggleVipFor;
  });
  const toggleVipFor = useCallback((address: string) => latest.current?.(address), []);
  const bodyParts: BodyParts = {
    accountId: p.accountId,
    slots: p.slots,
    onSaveAttachment: p.onSaveAttachment,
    onOpenAttachment: p.onOpenAttachment,
    onLoadInvite: p.onLoadInvite,
  };
  return (
    <div className="reader-scroll conversation" data-theme={p.palette}>
      <div className="conv-head">
        <h1 className="reader-subject selectable" dir="auto">
          {p.message.subject || '(No Subject)'}
        </h1>
        <span className="thread-count">{p.conversation.length}</span>
      </div>
      {p.summary?.panel}
      <BodyContext.Provider value={bodyParts}>
        <div className="conv-list" key={newest}>
          {p.conversation.slice(0, drawn).map((s, i) => {
            const shown = s.id === p.message.id && s.folderId === p.message.folderId;
            return (
              <ConversationEntry
                key={`${s.folderId}|${s.id}`}
                summary={s}
                initial={shown ? p.message : null}
                open={i === 0 || shown}
                palette={p.palette}
                sent={p.sentFolderId !== null && s.folderId === p.sentFolderId}
                vip={is_vip(p.vipEmails, s.from)}
                onToggleVipFor={p.onToggleVipFor ? toggleVipFor : undefined}
                avatar={p.slots.avatar(s.from, s.logoDomain, false)}
                loadMessage={p.loadMessage}
              />
            );
          })}
        </div>
      </BodyContext.Provider>
    </div>
  );
}

export interface ConversationEntryProps {
  summary: MessageSummary;
  // The shown message's detail for its entry, else null.
  initial: MessageDetail | null;
  // Whether the entry starts open.
  open: boolean;
  palette: Palette;
  sent: boolean;
  vip: boolean;
  onToggleVipFor?: (address: string) => void;
  avatar: ReactNode;
  loadMessage: (m: MessageSummary) => Promise<MessageDetail>;
}

const same_address = (a: EmailAddress | null, b: EmailAddress | null) => a === b || (!!a && !!b && a.email === b.email && (a.name ?? null) === (b.name ?? null));

// What an entry draws of its summary, and what it hands to `loadMessage`.
function same_summary(a: MessageSummary, b: MessageSummary): boolean {
  return (
    a === b ||
    (a.id === b.id &&
      a.folderId === b.folderId &&
      a.preview === b.preview &&
      a.date === b.date &&
      a.logoDomain === b.logoDomain &&
      same_address(a.from, b.from) &&
      a.to.length === b.to.length &&
      a.to.every((t, i) => same_address(t, b.to[i])))
  );
}

export function same_entry(a: ConversationEntryProps, b: ConversationEntryProps): boolean {
  return (
    a.initial === b.initial &&
    a.open === b.open &&
    a.palette === b.palette &&
    a.sent === b.sent &&
    a.vip === b.vip &&
    !a.onToggleVipFor === !b.onToggleVipFor &&
    a.loadMessage === b.loadMessage &&
    same_summary(a.summary, b.summary) &&
    draws_same(a.avatar, b.avatar)
  );
}

export const ConversationEntry = memo(function ConversationEntry({ summary, initial, open: startOpen, palette, sent, vip, onToggleVipFor, avatar, loadMessage }: ConversationEntryProps) {
  const [open, setOpen] = useState(startOpen);
  const [loaded, setLoaded] = useState<MessageDetail | null>(null);
  const [error, setError] = useState<string | null>(null);
  const detail = initial ?? loaded;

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

  return (
    <div className={`conv-item${open ? ' open' : ''}`}>
      <button type="button" className="conv-item-head" aria-expanded={open} onClick={() => {
          if (!open) setError(null);
          setOpen(!open);
        }}>
        {avatar}
        <div className="conv-item-who">
          <div className="conv-item-from">
            <span dir="auto">{display_name(summary.from)}</span>
            {sent ? (
              <span className="conv-tag">Sent</span>
            ) : (
              summary.from && (
                <VipToggle vip={vip} inButton onToggle={onToggleVipFor && (() => onToggleVipFor(summary.from!.email))} />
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
          {detail && <EntryBody detail={detail} palette={palette} />}
        </div>
      )}
    </div>
  );
}, same_entry);

// An open entry's attachments and body, drawn with the reader's newest
// slots and actions.
function EntryBody({ detail, palette }: { detail: MessageDetail; palette: Palette }) {
  const reader = useContext(BodyContext);
  if (!reader) return null;
  return (
    <>
      <AttachmentCards accountId={reader.accountId} message={detail} onSave={reader.onSaveAttachment} onOpen={reader.onOpenAttachment} onLoadInvite={reader.onLoadInvite} />
      {reader.slots.body(detail, palette)}
    </>
  );
}
