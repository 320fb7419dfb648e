// One message: its header (sender, recipients, details, date), subject,
// summary panel, attachment cards and body.
import type { MessageDetail } from '../../bridge/types';
import { display_name, format_addresses, long_date } from '../../lib/display';
import { AttachmentCards } from './AttachmentCards';
import { is_vip, names, VipToggle } from './people';
import type { Palette, ReaderProps } from './props';

export function SingleView(p: ReaderProps & { message: MessageDetail; details: boolean; onDetails: () => void; palette: Palette }) {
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
      <AttachmentCards accountId={p.accountId} message={m} onSave={p.onSaveAttachment} onOpen={p.onOpenAttachment} onLoadInvite={p.onLoadInvite} />
      <div className="reader-body" key={m.id}>
        {p.slots.body(m, p.palette)}
      </div>
    </article>
  );
}
