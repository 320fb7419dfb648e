// The Smart Inbox of the main window: whether it applies, its model over
// the Inbox's rows (rebuilt only when an input changes) and the context
// its classification reads.
import type { ConversationRow } from '../../features/messageList/rows';
import type { SmartInboxContext, SmartInboxModel } from '../../features/smartInbox/classify';
import { smart_inbox_model } from '../../features/smartInbox/classify';
import type { MainState } from './model';
import { current_account, smart_inbox_active, view_sent } from './model';

export function smart_context(s: MainState): SmartInboxContext {
  const sent = view_sent(s);
  return {
    vips: new Set(s.vips),
    correspondents: new Set(s.correspondents),
    repliedThreads: new Set(sent.map((m) => m.threadKey ?? '').filter(Boolean)),
    senders: s.settings.smartInboxSenders,
    me: current_account(s)?.email ?? '',
  };
}

let last: { inputs: unknown[]; model: SmartInboxModel<ConversationRow> } | null = null;

// The model over all rows of the Inbox, or null while the Smart Inbox does
// not apply.
export function smart_model(s: MainState, rows: ConversationRow[]): SmartInboxModel<ConversationRow> | null {
  if (!smart_inbox_active(s)) return null;
  const inputs = [rows, s.vips, s.correspondents, view_sent(s), s.settings.smartInboxSenders, s.settings.smartInboxTab, current_account(s)?.email];
  if (last && last.inputs.every((v, i) => v === inputs[i])) return last.model;
  const model = smart_inbox_model(rows, smart_context(s), s.settings.smartInboxTab);
  last = { inputs, model };
  return model;
}
