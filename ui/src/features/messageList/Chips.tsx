import type { MouseEvent } from 'react';
import type { MessageSummary } from '../../bridge/types';
import { attachment_hint, is_calendar_file, is_cancelled_invite } from '../../lib/display';
import { AttachmentIcon } from '../../lib/file_icon';
import { CalendarIcon } from '../../lib/icons';

// A row's first attachments as chips: an invitation opens on a click, a
// file on a double-click; their clicks never reach the row's own handlers.
export function Chips({ message, onOpen }: { message: MessageSummary; onOpen?: (m: MessageSummary, i: number) => void }) {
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
              title={cancelled ? 'Click to open the cancellation in Calendar' : attachment_hint(name, true)}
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
