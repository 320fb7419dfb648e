// What the AI summary quotes is fixed when Summarize is pressed: each entry
// is loaded from the account, folder and UIDVALIDITY it had then, so that an
// entry asked for after `get_ai_settings` answered still comes from the
// account the summary was asked for, whatever the window shows by then
// (another account lists the same UIDs).
import type { MessageDetail, MessageSummary } from '../../bridge/types';
import type { SummaryTarget } from '../../features/aiSummary/summaries';
import type { MainState } from './model';
import { message_folder_id } from './model';
import type { Place } from './target';
import { list_validity } from './target';

// A message of the selected account as the state `s` places it.
export function place_in(s: MainState, m: MessageSummary): Place {
  const accountId = s.accountId ?? '';
  const folderId = message_folder_id(s, m);
  return { accountId, folderId, uidValidity: list_validity(s, accountId, folderId) };
}

// `s` is the state at the press; it is never read again later.
export function summary_target(
  s: MainState,
  message: MessageDetail,
  conversation: MessageSummary[] | null,
  load: (m: MessageSummary, at: Place) => Promise<MessageDetail>,
): Omit<SummaryTarget, 'key'> {
  const at = new Map((conversation ?? []).map((m) => [m, place_in(s, m)]));
  return { message, conversation, loadMessage: (m) => load(m, at.get(m) ?? place_in(s, m)) };
}
