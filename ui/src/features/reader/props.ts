// What the reader is given: the message or conversation, the selection's
// state, the actions, and the slots the main window fills.
import type { ReactNode } from 'react';
import type { CalendarInvite, EmailAddress, Folder, MessageDetail, MessageSummary } from '../../bridge/types';

export type Palette = 'light' | 'dark';

export interface ReaderSlots {
  avatar: (who: EmailAddress | null, logoDomain: string | null, large: boolean) => ReactNode;
  body: (message: MessageDetail, palette: Palette) => ReactNode;
}

export interface ReaderProps {
  // The account of the messages shown (keys of what is kept per message).
  accountId?: string | null;
  message: MessageDetail | null;
  loading: boolean;
  conversation: MessageSummary[] | null;
  selection: { count: number; anyUnread: boolean; anyUnflagged: boolean; actionable: boolean };
  theme: Palette;
  sentFolderId: string | null;
  currentFolderId: string | null;
  vipEmails: ReadonlySet<string>;
  canArchive: boolean;
  slots: ReaderSlots;
  welcome: ReactNode;
  selectionCard: ReactNode;
  loadMessage: (m: MessageSummary) => Promise<MessageDetail>;
  onCompose: () => void;
  // Given only in a Drafts folder: reopens the shown draft in a compose window.
  onEditDraft?: () => void;
  onReply?: () => void;
  onReplyAll?: () => void;
  onForward?: () => void;
  onArchive?: () => void;
  onDelete?: () => void;
  // The Move and More menus.
  folders?: Folder[];
  pinned?: boolean;
  isVip?: boolean;
  onMove?: (folderId: string) => void;
  onMoveToNewFolder?: () => void;
  onToggleFlag?: () => void;
  onToggleRead?: () => void;
  onTogglePin?: () => void;
  onToggleVip?: () => void;
  onShowRaw?: () => void;
  onToggleVipFor?: (address: string) => void;
  onSaveAttachment?: (attachmentId: string, m: MessageDetail) => void;
  onOpenAttachment?: (attachmentId: string, m: MessageDetail) => void;
  onLoadInvite?: (attachmentId: string, m: MessageDetail) => Promise<CalendarInvite | null>;
  // The AI summary: the Summarize button's state and action, and the panel
  // placed under the subject heading (null when none shows).
  summary?: { pressed: boolean; onToggle: () => void; panel: ReactNode };
}
