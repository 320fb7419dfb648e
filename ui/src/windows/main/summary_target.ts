// What the AI summary quotes is fixed when Summarize is pressed: each entry
// is loaded from the account, folder and UIDVALIDITY it had then, so that an
// entry asked for after `get_ai_settings` answered still comes from the
// account the summary was asked for, whatever the window shows by then
// (another account lists the same UIDs).
import type { MessageDetail, MessageSummary } from '../../bridge/types';
import type { SummaryTarget } from '../../features/aiSummary/summaries';
import type { MainState } from './model';
import type { Place } from './target';
import { place_in } from './target';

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
