// What the main window hands a compose window, and what the compose window
// reports back: the records of the window protocol between them.
import type { AccountConfig, ContactSources as HostContactSources, MessageDetail, SignatureSettings } from '../../bridge/types';
import type { ContactSources, FontChoice } from '../../lib/settings';

export type ComposeMode = 'new' | 'reply' | 'replyAll' | 'forward';

export interface ComposeRequest {
  mode: ComposeMode;
  source?: MessageDetail | null;
  draft?: MessageDetail | null;
  to?: string | null;
}

export interface ComposeSetup {
  request: ComposeRequest;
  account: AccountConfig;
  sentFolderId: string | null;
  draftsFolderId: string | null;
  trashFolderId: string | null;
  font: FontChoice;
  quoteColors: [string, string, string] | null;
  dark: boolean;
  alwaysShowBcc: boolean;
  alwaysShowFrom: boolean;
  composeFormat: 'html' | 'plain';
  contactSuggestions: boolean;
  contactSources: ContactSources;
  knownAddresses: string[];
  signatures: SignatureSettings | null;
  // The UIDVALIDITY the reopened draft (`request.draft`) was listed under.
  draftUidValidity?: number | null;
  // The UIDVALIDITY the message answered or forwarded (`request.source`)
  // was listed under.
  sourceUidValidity?: number | null;
  // The account's folder list had not arrived when the window opened: the
  // three folder ids above say nothing, and the window asks for the
  // account's folders when it needs them.
  foldersPending?: boolean;
}

export interface ComposeSentNotice {
  accountId: string;
  recipients: string[];
  // Why the message's draft could not be removed: it stayed in Drafts.
  draftKept?: string;
}

export interface ComposeDraftNotice {
  accountId: string;
  composeId: string;
  draftId: string | null;
  replaced: string | null;
  // The UIDVALIDITY `draftId` was saved under, when known.
  uidValidity?: number | null;
}

export interface SenderChoice {
  name: string;
  email: string;
}

export type MessageFormat = 'html' | 'plain';

export interface AttachmentSource {
  folderId: string;
  messageId: string;
  attachmentId: string;
  // The UIDVALIDITY `messageId` was listed under, when known: the content is
  // read only from that message.
  uidValidity?: number | null;
}

export interface ComposeAttachment {
  key: string;
  name: string;
  size: number;
  mimeType: string;
  data?: string;
  from?: AttachmentSource;
}

export type DraftSaveState = 'none' | 'saving' | 'saved' | 'error';

export type { HostContactSources };
