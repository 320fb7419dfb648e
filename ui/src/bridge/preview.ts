// PreviewHost: what the interface talks to when the page is opened in an
// ordinary browser (development only). It answers after short delays from a
// small sample kept in memory and refuses what needs the desktop app.
import { makeHostBridge } from './host';
import type { AccountConfig, Folder, MessagePage } from './types';

const account: AccountConfig = {
  id: '00000000-0000-4000-8000-000000000001',
  kind: 'imap',
  name: 'Preview',
  email: 'preview@example.com',
  displayName: 'Preview User',
};
const folders: Folder[] = [
  { id: 'INBOX', name: 'Inbox', role: 'inbox', unread: 1, total: 1, depth: 0, selectable: true },
  { id: 'Sent', name: 'Sent', role: 'sent', unread: 0, total: 0, depth: 0, selectable: true },
];
const inbox: MessagePage = {
  messages: [
    {
      id: '1', folderId: 'INBOX', from: { name: 'Quorvane', email: 'hello@example.com' }, to: [{ name: null, email: account.email }],
      subject: 'Welcome to the preview', preview: 'This page runs outside the desktop app with sample mail.',
      date: '2026-01-01T09:00:00Z', unread: true, flagged: false, flagColor: null, hasAttachments: false,
      attachmentNames: [], attachmentPlaces: [], mailKind: null, mailKindReason: null, threadKey: null, logoDomain: null,
    },
  ],
  total: 1,
  hasMore: false,
};

const NEEDS_APP = 'Adding accounts requires the Quorvane desktop app.';
const STORE_AI = 'quorvane.preview.ai';
const STORE_SIGNATURES = 'quorvane.preview.signatures';

function answer(cmd: string, args: Record<string, unknown>): unknown {
  switch (cmd) {
    case 'app_info': return { version: 'preview', build: '0000000' };
    case 'list_accounts': return [account];
    case 'list_folders': case 'cached_folders': return folders;
    case 'list_messages': case 'cached_messages': case 'search_messages':
      return args.folderId === 'INBOX' ? inbox : { messages: [], total: 0, hasMore: false };
    case 'add_password_account': case 'add_microsoft_account': case 'add_google_account': case 'reauthorize_account':
      throw NEEDS_APP;
    case 'builtin_oauth_clients': return { google: false, microsoft: false };
    case 'get_ai_settings': {
      const raw = localStorage.getItem(STORE_AI);
      return raw ? JSON.parse(raw) : { provider: null, model: '', baseUrl: '' };
    }
    case 'save_ai_settings': localStorage.setItem(STORE_AI, JSON.stringify(args.settings)); return null;
    case 'get_signatures': {
      const raw = localStorage.getItem(STORE_SIGNATURES);
      return raw ? JSON.parse(raw) : { signatures: [], accountDefaults: {}, placeAboveQuote: true, matchFont: false };
    }
    case 'save_signatures': localStorage.setItem(STORE_SIGNATURES, JSON.stringify(args.settings)); return null;
    case 'contacts_status': return 'unsupported';
    case 'request_contacts_access': return false;
    case 'account_contacts': case 'search_contacts': case 'detect_ai_tools': case 'find_send_addresses': return [];
    case 'sender_logo': case 'file_icon': case 'calendar_invite': return null;
    case 'ai_has_key': return false;
    default: return null;
  }
}

export function previewCall<R>(cmd: string, args: Record<string, unknown> = {}): Promise<R> {
  return new Promise((resolve, reject) => {
    setTimeout(() => {
      try {
        resolve(answer(cmd, args) as R);
      } catch (e) {
        reject(e);
      }
    }, 120);
  });
}

export const PreviewHost = makeHostBridge(previewCall);
