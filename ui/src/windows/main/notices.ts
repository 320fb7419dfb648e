// What a mail-changed event notifies: the new messages that pass the
// notification settings, as desktop notices.
import type { AccountConfig, MailChanged } from '../../bridge/types';
import { display_name } from '../../lib/display';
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
}

export function new_mail_notices(e: MailChanged, c: NoticeContext): DesktopNotice[] {
  if (!c.settings.enabled || e.newMessages.length === 0) return [];
  if (c.focused && e.accountId === c.selectedAccountId && e.folderId === c.currentFolderId && !c.query) return [];
  const kept = c.settings.from === 'vip' ? e.newMessages.filter((m) => !!m.from && c.vips.has(m.from.email.toLowerCase())) : e.newMessages;
  if (kept.length === 0) return [];
  const account = c.accounts.find((a) => a.id === e.accountId);
  if (kept.length > 3) return [{ title: account ? account.name : 'Quorvane', body: `${kept.length} new messages` }];
  return kept.map((m) => ({
    title: display_name(m.from),
    body: (m.subject || '(No Subject)') + (c.accounts.length > 1 && account ? ` · ${account.name}` : ''),
  }));
}
