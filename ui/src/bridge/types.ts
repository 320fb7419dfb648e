// The host's records as the interface receives and sends them.
export type AccountKind = 'icloud' | 'microsoft' | 'gmail' | 'imap';
export type Security = 'tls' | 'starttls' | 'none';
export interface ServerConfig { host: string; port: number; security: Security }
export interface EmailAddress { name: string | null; email: string }
export interface AccountConfig {
  id: string; kind: AccountKind; name: string; email: string; displayName: string;
  username?: string; imap?: ServerConfig; smtp?: ServerConfig; msClientId?: string; msTenant?: string;
  googleClientId?: string; aliases?: EmailAddress[]; defaultFrom?: string;
}
export type FolderRole = 'inbox' | 'sent' | 'drafts' | 'trash' | 'junk' | 'archive' | 'flagged' | 'all';
// `unread` and `total` are null when the server gave no counts and none were known before.
export interface Folder { id: string; name: string; role: FolderRole | null; unread: number | null; total: number | null; depth: number; selectable: boolean }
export type FlagColor = 'red' | 'orange' | 'yellow' | 'green' | 'blue' | 'purple' | 'gray';
export interface MessageSummary {
  id: string; folderId: string; from: EmailAddress | null; to: EmailAddress[]; subject: string; preview: string;
  date: string | null; unread: boolean; flagged: boolean; flagColor: FlagColor | null; hasAttachments: boolean;
  // `attachmentPlaces[i]`: where the part of chip i lies in its message, as `MessageAttachment.place` names it.
  attachmentNames: string[]; attachmentPlaces: string[]; mailKind: 'newsletter' | 'notification' | null; mailKindReason: string | null;
  threadKey: string | null; logoDomain: string | null;
}
export interface SyncState { uidValidity: number | null; uidNext: number | null }
export interface MessagePage { messages: MessageSummary[]; total: number; hasMore: boolean; sync?: SyncState }
export interface MessageAttachment { id: string; place: string; name: string; size: number; mimeType: string }
export interface MessageDetail extends MessageSummary {
  cc: EmailAddress[]; bcc: EmailAddress[]; replyTo: EmailAddress[]; html: string | null; text: string | null;
  attachments: MessageAttachment[]; messageIdHeader: string | null; references: string[];
}
export interface OutgoingAttachment { name: string; mimeType: string; data: string }
export interface OutgoingMessage {
  from: EmailAddress | null; to: EmailAddress[]; cc: EmailAddress[]; bcc: EmailAddress[]; subject: string;
  html: string; text: string; inReplyTo: string | null; references: string[];
  replyToMessageId: string | null; attachments: OutgoingAttachment[];
}
// What became of a compose window's last Send or draft save, as the host
// saw it end; null from the host when none of the window's reached it.
export type ComposeStepName = 'send' | 'save';
// A saved draft's id, and the UIDVALIDITY of the IMAP folder it was given
// under (none on a Microsoft account).
export interface SavedDraft { draftId: string; uidValidity?: number }
// A sent message whose copy in Sent waits: its account, its subject, and why
// it can't be filed when waiting for the server will not file it.
export interface WaitingSentCopy { accountId: string; subject: string; problem: string | null }
export type ComposeStepOutcome =
  | { kind: 'sent' }
  | { kind: 'sendFailed'; error: string }
  | { kind: 'saved'; draftId: string }
  | { kind: 'saveFailed'; error: string };
// What a compose window kept in the host for a restart of its page: the
// set-up and the page's own record as it wrote them, the attached files'
// contents by attachment key, and what the window's steps did: how many
// sends and saves began, whether one of its sends may have gone, whether
// the last send or save still runs, whether a send went, and the draft the
// steps left (absent while no save or removal ended: the window holds the
// draft it opened with; `id` null once they removed it).
// The host took a compose window's record: whether a send of the window,
// or of the draft it opened on, may have gone (its Send then asks first).
export interface KeptComposeAnswer {
  mayHaveSent: boolean;
}

export interface KeptCompose {
  setup: unknown; form: unknown; files: Record<string, string>; sends: number; saves: number; mayHaveSent: boolean;
  sending: boolean; saving: boolean; sent: boolean; draft?: ComposeStepsDraft;
}
export interface ComposeStepsDraft { id: string | null }
// An open compose window and the draft it holds, as the host knows it
// (`known` false: it kept no set-up yet and none of its steps ended), with
// the UIDVALIDITY an IMAP draft id was saved or listed under.
export interface ComposeWindowDraft { id: string; known: boolean; accountId: string | null; draftId: string | null; uidValidity?: number }
export interface AppInfo {
  version: string;
  build: string;
  /** The host name updates come from; null when this build has no update server. */
  updateServer?: string | null;
}
export interface Signature { id: string; name: string; html: string }
export interface SignatureSettings {
  signatures: Signature[]; accountDefaults: Record<string, string>; placeAboveQuote: boolean; matchFont: boolean;
}
export type AiProvider = 'anthropic' | 'openai' | 'gemini' | 'openai-compatible' | 'ollama' | 'claude-code' | 'codex' | 'gemini-cli';
export interface AiSettings { provider: AiProvider | null; model: string; baseUrl: string }
export interface DetectedAiTool { provider: string; path: string; version: string | null }
export interface CalendarInvite {
  title: string | null; start: string | null; end: string | null; allDay: boolean; location: string | null;
  method: string | null; cancelled: boolean;
}
export interface AttachmentData { name: string; mimeType: string; data: string }
// One of several parts asked for at once: its bytes, or why it could not be read.
export interface AttachmentPart { name: string; mimeType: string; data: string; error: string | null }
export interface ConfiguredClients { google: boolean; microsoft: boolean }
export interface AccountContacts { accountId: string; connected: boolean; unavailable: string | null }
export interface ContactSuggestion { name: string; email: string }
export interface ContactSources { contacts?: boolean; google?: boolean; microsoft?: boolean; mail?: boolean }
export interface PasswordAccountInput {
  kind: AccountKind; name: string; email: string; displayName: string; username?: string; password: string;
  imap?: ServerConfig; smtp?: ServerConfig;
}
export interface MenuState {
  sidebar: boolean; unreadOnly: boolean; threading: boolean; theme: 'system' | 'light' | 'dark';
  lightReader: boolean; lightReaderAvailable: boolean; selection: number;
}
// An account added, changed (the record as it is now) or removed (null),
// told by the host to every window.
export interface AccountChanged { accountId: string; account: AccountConfig | null }
export interface MailChanged {
  accountId: string; folderId: string; page: MessagePage; newMessages: MessageSummary[]; total: number; unread: number;
  // When the watcher began to read the page (milliseconds since the epoch).
  readAt?: number;
  // The host's kept word, given to a page that started listening after it
  // was told: it was read before that page started.
  kept?: boolean;
}
