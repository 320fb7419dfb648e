// Attachment chips: the ones carried from a draft or a forwarded message,
// the files the user adds, and the size limit checked before sending.
import type { MessageDetail } from '../../bridge/types';
import { format_size } from '../../lib/display';
import type { ComposeAttachment } from './types';

// 25 MiB in all; exactly that much is allowed.
export const ATTACHMENT_LIMIT = 26_214_400;

// `uidValidity`: what the message was listed under, when known.
export function carried_attachments(message: MessageDetail | null | undefined, uidValidity: number | null = null): ComposeAttachment[] {
  if (!message) return [];
  const listed = uidValidity === null ? {} : { uidValidity };
  return message.attachments.map((a) => ({
    key: `att-${a.id}`,
    name: a.name,
    size: a.size,
    mimeType: a.mimeType,
    from: { folderId: message.folderId, messageId: message.id, attachmentId: a.id, ...listed },
  }));
}

export function total_size(list: readonly ComposeAttachment[]): number {
  return list.reduce((n, a) => n + a.size, 0);
}

// The error text when the attachments are too large to send, else null.
export function attachment_limit_error(list: readonly ComposeAttachment[]): string | null {
  const total = total_size(list);
  if (total <= ATTACHMENT_LIMIT) return null;
  return `Attachments total ${format_size(total)}; most mail servers accept up to ${format_size(ATTACHMENT_LIMIT)}.`;
}

// A file read as a data URL gives its content after the first comma.
export function data_url_content(url: string): string {
  const i = url.indexOf(',');
  return i < 0 ? '' : url.slice(i + 1);
}

function read_as_data_url(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const r = new FileReader();
    r.onload = () => resolve(String(r.result ?? ''));
    r.onerror = () => reject(r.error ?? new Error('unreadable'));
    r.readAsDataURL(file);
  });
}

// All the picked files as chips, or the error when any cannot be read (then
// none is added).
export async function files_to_attachments(
  files: readonly File[],
  now: () => number = Date.now,
): Promise<{ ok: ComposeAttachment[] } | { error: string }> {
  try {
    const out: ComposeAttachment[] = [];
    for (const f of files) {
      const data = data_url_content(await read_as_data_url(f));
      out.push({
        key: `file-${now()}-${f.name}-${Math.random()}`,
        name: f.name,
        size: f.size,
        mimeType: f.type || 'application/octet-stream',
        data,
      });
    }
    return { ok: out };
  } catch (e) {
    const text = e instanceof Error ? e.message : String(e);
    return { error: `Couldn't read the file: ${text}` };
  }
}
