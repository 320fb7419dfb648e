// The main window's commands as plain data. The menu bar, the keyboard and
// the list's context menu each turn what the user did into one of these;
// the main window runs them through a single table of handlers, so the
// three roads to an operation cannot drift apart.
import type { FlagColor, MessageSummary } from '../bridge/types';
import type { InterfaceSettings, SmartInboxSection } from './settings';

export type ReplyMode = 'reply' | 'replyAll' | 'forward';

// What a gesture acts on, fixed when the person makes it: the account, the
// folder the ids belong to with the UIDVALIDITY they were listed under, and
// the messages (`head`: the row's own message, for Reply and Show Raw).
// Every step after it, however late, uses this and never the selection.
export interface CommandTarget {
  accountId: string;
  folderId: string;
  uidValidity: number | null;
  messages: MessageSummary[];
  head: MessageSummary | null;
}

// A command drawn on rows (the context menu) carries their target; without
// one it acts on what the reader shows and the list highlights.
export type MainCommand = (
  | { id: 'document-select-all' }
  | { id: 'paste-plain-text' }
  | { id: 'select-all' }
  | { id: 'about' }
  | { id: 'check-updates' }
  | { id: 'open-settings'; tab: string | null }
  | { id: 'compose-new' }
  | { id: 'toggle-sidebar' }
  | { id: 'toggle-unread-only' }
  | { id: 'update-settings'; changes: Partial<InterfaceSettings> }
  | { id: 'refresh' }
  | { id: 'go-to-mailbox'; target: string }
  | { id: 'reply-from-selection'; mode: ReplyMode }
  | { id: 'reply-to-opened'; mode: ReplyMode }
  | { id: 'archive' }
  | { id: 'delete' }
  | { id: 'set-read'; read: boolean }
  | { id: 'set-flag'; color: FlagColor | null }
  | { id: 'toggle-pin' }
  | { id: 'show-raw' }
  | { id: 'toggle-vip'; address: string }
  | { id: 'set-sender-section'; address: string; section: SmartInboxSection | null }
  | { id: 'move'; folderId: string }
  | { id: 'new-folder' }
  | { id: 'open-row'; messageId: string }
  | { id: 'select-range'; ids: string[]; primary: string }
  | { id: 'expand-row'; key: string; expand: boolean }
) & { at?: CommandTarget };

export type CommandId = MainCommand['id'];

export type CommandHandlers = { [K in CommandId]: (command: Extract<MainCommand, { id: K }>) => void };

export function run_command(handlers: CommandHandlers, command: MainCommand): void {
  (handlers[command.id] as (c: MainCommand) => void)(command);
}
