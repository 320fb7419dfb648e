// The files the message carries: the chips under the address rows (a
// double-click opens one, its button removes it, more than one shows the
// total).
import type { AttachmentContents } from '../../features/compose/outgoing';
import { total_size } from '../../features/compose/attachments';
import type { ComposeAttachment } from '../../features/compose/types';
import { attachment_hint, format_size, in_sentence } from '../../lib/display';
import { error_text } from '../../lib/error_text';
import { AttachmentIcon } from '../../lib/file_icon';
import { CloseIcon } from '../../lib/icons';
import * as fx from './effects';
import type { FormAction } from './model';

type Dispatch = (a: FormAction) => void;

export const remove_hint = (name: string) => `Remove ${in_sentence(name)}`;

export interface AttachmentChipsProps {
  attachments: ComposeAttachment[];
  // The contents fetched or read so far, by attachment key.
  contents: AttachmentContents;
  accountId: string;
  dispatch: Dispatch;
}

export function AttachmentChips({ attachments, contents, accountId, dispatch }: AttachmentChipsProps) {
  if (attachments.length === 0) return null;

  const openAttachment = (a: ComposeAttachment) => {
    const p =
      a.from && a.data === undefined
        ? fx.open_carried_attachment(accountId, a.from)
        : // One known only to be in the held draft is fetched from there first.
          contents.content(a).then((data) => fx.open_file_data(a.name, data));
    p.catch((e) => dispatch({ type: 'error', text: error_text(e) }));
  };

  return (
    <div className="compose-attachments">
      {attachments.map((a) => (
        <span key={a.key} className="attachment-chip" title={attachment_hint(a.name, false)} onDoubleClick={() => openAttachment(a)}>
          <AttachmentIcon name={a.name} />
          <span className="attachment-name" dir="auto">
            {a.name}
          </span>
          <span className="attachment-size">{format_size(a.size)}</span>
          <button
            type="button"
            className="attachment-remove"
            title={remove_hint(a.name)}
            aria-label={`Remove ${a.name}`}
            onClick={() => dispatch({ type: 'removeAttachment', key: a.key })}
          >
            <CloseIcon size={12} />
          </button>
        </span>
      ))}
      {attachments.length > 1 && <span className="attachment-total">{format_size(total_size(attachments))} in all</span>}
    </div>
  );
}
