// A message's attachments as cards: a file opens on a double-click, an
// invitation (read from its calendar file) on a click; each can be saved.
import { useEffect, useState } from 'react';
import type { CalendarInvite, MessageAttachment, MessageDetail } from '../../bridge/types';
import { attachment_hint, bidi_isolated, event_time_range, format_size, in_sentence, is_calendar_file } from '../../lib/display';
import { AttachmentIcon } from '../../lib/file_icon';
import { CalendarIcon, DownloadIcon } from '../../lib/icons';

// `accountId`: the account the message belongs to; UIDs repeat across
// accounts and folders, so an invitation is loaded per account, folder and id.
export function AttachmentCards({
  accountId = null, message, onSave, onOpen, onLoadInvite,
}: {
  accountId?: string | null;
  message: MessageDetail;
  onSave?: (id: string, m: MessageDetail) => void;
  onOpen?: (id: string, m: MessageDetail) => void;
  onLoadInvite?: (id: string, m: MessageDetail) => Promise<CalendarInvite | null>;
}) {
  if (!message.attachments.length) return null;
  return (
    <div className="attachments">
      {message.attachments.map((a) => (
        <AttachmentCard key={a.id} a={a} scope={`${accountId ?? ''}|${message.folderId}`} message={message} onSave={onSave} onOpen={onOpen} onLoadInvite={onLoadInvite} />
      ))}
    </div>
  );
}

function AttachmentCard({ a, scope, message, onSave, onOpen, onLoadInvite }: {
  a: MessageAttachment; scope: string; message: MessageDetail;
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
        title={attachment_hint(a.name, invite)}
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
          <InviteCard load={() => (onLoadInvite ? onLoadInvite(a.id, message) : Promise.resolve(null))} loadKey={`${scope}|${message.id}|${a.id}`} />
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
  const where = inv?.location ? in_sentence(inv.location) : '';
  const detailsText = inv ? [event_time_range(inv.start, inv.end, inv.allDay), where].filter(Boolean).join(' · ') : '';
  return (
    <>
      <span className="invite-icon">
        <CalendarIcon size={18} />
      </span>
      <span className={`invite-text${cancelled ? ' cancelled' : ''}`}>
        {cancelled && <span className="invite-status">Cancelled</span>}
        <span className="invite-title" dir="auto" title={inv?.title ? bidi_isolated(inv.title) : undefined}>
          {inv?.title ? bidi_isolated(inv.title) : 'Calendar Invitation'}
        </span>
        {detailsText && (
          <span className="invite-details" title={detailsText}>
            {detailsText}
          </span>
        )}
        <span className="invite-action">{cancelled ? 'Click to open in Calendar' : 'Click to add to Calendar'}</span>
      </span>
    </>
  );
}
