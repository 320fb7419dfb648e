// Small builders for interface tests.
import type { AccountConfig, Folder, MessageDetail, MessageSummary } from '../bridge/types';

export function msg(id: string, over: Partial<MessageSummary> = {}): MessageSummary {
  return {
    id, folderId: 'INBOX', from: { name: `Sender ${id}`, email: `s${id}@example.com` }, to: [{ name: 'Me', email: 'me@example.com' }],
    subject: `Subject ${id}`, preview: `Preview ${id}`, date: '2026-01-01T09:00:00Z', unread: false, flagged: false, flagColor: null,
    hasAttachments: false, attachmentNames: [], attachmentPlaces: [], mailKind: null, mailKindReason: null, threadKey: null, logoDomain: null, ...over,
  };
}

export function detail(m: MessageSummary, over: Partial<MessageDetail> = {}): MessageDetail {
  return { ...m, cc: [], bcc: [], replyTo: [], html: null, text: `Body of ${m.id}`, attachments: [], messageIdHeader: null, references: [], ...over };
}

export function ids(list: { id: string }[]): string[] {
  return list.map((m) => m.id);
}

export const ACCOUNT: AccountConfig = { id: 'acc', kind: 'imap', name: 'Work', email: 'me@example.com', displayName: 'Mia Example' };

export function folder(id: string, role: Folder['role'], over: Partial<Folder> = {}): Folder {
  return { id, name: id, role, unread: 0, total: 0, depth: 0, selectable: true, ...over };
}

export const FOLDERS: Folder[] = [folder('INBOX', 'inbox', { name: 'Inbox', unread: 3, total: 10 }), folder('Sent', 'sent'), folder('Work', null)];
