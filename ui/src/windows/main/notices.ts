// What a mail-changed event notifies: the new messages that pass the
// notification settings, as desktop notices.
import type { AccountConfig, MailChanged, MessageSummary } from '../../bridge/types';
import { display_name, in_sentence } from '../../lib/display';
import type { DesktopNotice } from '../../lib/notify';
import type { NotificationSettings } from '../../lib/settings';

export interface NoticeContext {
  settings: NotificationSettings;
  focused: boolean;
  selectedAccountId: string | null;
  currentFolderId: string | null;
  query: string;
  accounts: AccountConfig[];
  vips: ReadonlySet<string>;
  // With Smart Inbox on: the section a new message would land in (as a
  // single-message row); a message stays when its section is switched on.
  sectionOf?: ((m: MessageSummary) => keyof NotificationSettings['sections']) | null;
}

// Notification texts are plain text: control characters (line breaks
// included) become spaces; markup characters stay as they are, since the
// notification server is handed text, never markup.
export function plain_text(s: string): string {
  return s
    // eslint-disable-next-line no-control-regex -- control characters are what this removes
    .replace(/[\u0000-\u001f\u007f\u2028\u2029]+/g, ' ')
    .replace(/ {2,}/g, ' ')
    .trim();
}

export function new_mail_notices(e: MailChanged, c: NoticeContext): DesktopNotice[] {
  if (!c.settings.enabled || e.newMessages.length === 0) return [];
  if (c.focused && e.accountId === c.selectedAccountId && e.folderId === c.currentFolderId && !c.query) return [];
  const kept = c.sectionOf
    ? e.newMessages.filter((m) => c.settings.sections[c.sectionOf!(m)])
    : c.settings.from === 'vip'
      ? e.newMessages.filter((m) => !!m.from && c.vips.has(m.from.email.toLowerCase()))
      : e.newMessages;
  if (kept.length === 0) return [];
  const account = c.accounts.find((a) => a.id === e.accountId);
  if (kept.length > 3) return [{ title: plain_text(account ? account.name : 'Quorvane'), body: `${kept.length} new messages` }];
  return kept.map((m) => ({
    title: plain_text(display_name(m.from)),
    body:
      (m.subject ? in_sentence(plain_text(m.subject)) : '(No Subject)') +
      (c.accounts.length > 1 && account ? ` · ${in_sentence(plain_text(account.name))}` : ''),
  }));
}
