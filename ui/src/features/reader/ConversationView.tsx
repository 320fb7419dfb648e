// A conversation as a column of entries, newest first; each entry loads
// its body when first opened.
import { useEffect, useState } from 'react';
import type { MessageDetail, MessageSummary } from '../../bridge/types';
import { display_name, long_date } from '../../lib/display';
import { error_text } from '../../lib/error_text';
import { AttachmentCards } from './AttachmentCards';
import { is_vip, names, VipToggle } from './people';
import type { Palette, ReaderProps } from './props';

export function ConversationView(p: ReaderProps & { message: MessageDetail; conversation: MessageSummary[]; palette: Palette }) {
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
              <AttachmentCards accountId={reader.accountId} message={detail} onSave={reader.onSaveAttachment} onOpen={reader.onOpenAttachment} onLoadInvite={reader.onLoadInvite} />
              {reader.slots.body(detail, palette)}
            </>
          )}
        </div>
      )}
    </div>
  );
}
