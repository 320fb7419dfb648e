// A Send or draft save that was running when the window's page had to
// start again. The host carries the command on, but its answer went to the
// page that ended, so the window that comes back does not know whether the
// message went, or which draft the save left. It looks in the folder the
// step writes to (Sent for a send, Drafts for a save) for the message it
// handed over: the same subject and To recipients, dated from the moment
// the step began. The host gives the message its Message-ID, so the page
// has no surer mark to look for.
import type { MessageSummary } from '../../bridge/types';
import type { DraftStore } from '../../features/compose/draft_saver';
import { sent_recipients } from '../../features/compose/outgoing';
import { parse_addresses } from '../../lib/display';
import type { ComposeRecovery } from './recovery';
import type { ComposeSession } from './session';

export interface PendingStep {
  kind: 'send' | 'save';
  // When the step began (milliseconds since the epoch).
  at: number;
}

// How far a server's date may lie before the window's clock: the Sent and
// Drafts copies carry the Date the host wrote, a Graph server its own time.
export const CLOCK_SLACK_MS = 5 * 60 * 1000;
// How many of the newest messages of the folder are looked through.
export const LOOK_BACK = 30;

export interface PendingPorts {
  // The folder's newest messages, newest first.
  newest: (folderId: string, limit: number) => Promise<MessageSummary[]>;
  removeDraft: (draftId: string) => Promise<void>;
}

export type PendingOutcome =
  // The message is in Sent: it went.
  | { kind: 'sent' }
  // The save left this draft (the one held before is removed).
  | { kind: 'saved'; draftId: string }
  // Nothing to tell: no Sent folder, the look-up failed, or the copy is not
  // there (the send failed, or is still on its way). The message may have gone.
  | { kind: 'unknown-send' }
  // The save's draft was not found: the window goes on with the draft it held.
  | { kind: 'unknown-save' };

const recipients = (list: { email: string }[]) =>
  list
    .map((a) => a.email.trim().toLowerCase())
    .sort()
    .join('\n');

function is_copy(m: MessageSummary, record: ComposeRecovery, at: number): boolean {
  if (m.subject !== record.form.subject) return false;
  if (recipients(m.to) !== recipients(parse_addresses(record.form.to))) return false;
  const date = m.date ? Date.parse(m.date) : NaN;
  return !Number.isNaN(date) && date >= at - CLOCK_SLACK_MS;
}

export async function settle_pending(record: ComposeRecovery, ports: PendingPorts): Promise<PendingOutcome> {
  const step = record.pending;
  if (!step) return { kind: 'unknown-save' };
  if (step.kind === 'send') {
    const sent = record.setup.sentFolderId;
    if (!sent) return { kind: 'unknown-send' };
    try {
      const list = await ports.newest(sent, LOOK_BACK);
      return list.some((m) => is_copy(m, record, step.at)) ? { kind: 'sent' } : { kind: 'unknown-send' };
    } catch {
      return { kind: 'unknown-send' };
    }
  }
  const drafts = record.setup.draftsFolderId;
  if (!drafts) return { kind: 'unknown-save' };
  let list: MessageSummary[];
  try {
    list = await ports.newest(drafts, LOOK_BACK);
  } catch {
    return { kind: 'unknown-save' };
  }
  const copies = list.filter((m) => m.id !== record.draftId && is_copy(m, record, step.at));
  if (copies.length === 0) return { kind: 'unknown-save' };
  const newest = copies.reduce((a, b) => (Date.parse(b.date ?? '') > Date.parse(a.date ?? '') ? b : a));
  // The save replaces the draft held before it once its own is in; when it
  // was cut off in between, the old one is still there.
  const held = record.draftId;
  if (held !== null && list.some((m) => m.id === held)) await ports.removeDraft(held).catch(() => {});
  return { kind: 'saved', draftId: newest.id };
}

export const UNKNOWN_SEND_TEXT =
  'This window had to start again while the message was being sent, and it may have gone. Look in Sent before you send it again.';
export const SEND_AGAIN_QUESTION = 'This message may have been sent already. Send it again?';

export interface ResumePorts {
  newest: PendingPorts['newest'];
  store: DraftStore | null;
  // compose-sent with the recipients.
  sent: (recipients: string[]) => void;
  draftChanged: (draftId: string | null, replaced: string | null) => void;
  close: () => void;
  askBeforeSend: () => void;
}

// Looks for what the step did and goes on from there: a message that went
// is finished as a send is (its draft removed, the main window told, the
// window closed); one whose end is unknown comes back with a warning, and
// Send asks first; the draft a save left becomes the one held, and only
// then does autosave save what was not saved. Answers a stop for the view.
export function resume_pending(record: ComposeRecovery, session: ComposeSession, ports: ResumePorts): () => void {
  let live = true;
  const saver = session.saver;
  session.step = record.pending ?? null;
  const store = ports.store;
  void settle_pending(record, {
    newest: ports.newest,
    removeDraft: (id) => (store ? store.remove(id) : Promise.resolve()),
  }).then(async (outcome) => {
    if (!live) return;
    session.mark(null);
    if (outcome.kind === 'sent') {
      const f = session.form;
      await saver.begin_closing();
      await saver.remove_held('Deleting the sent draft failed');
      ports.sent(sent_recipients({ to: parse_addresses(f.to), cc: parse_addresses(f.cc), bcc: parse_addresses(f.bcc) }));
      ports.close();
      return;
    }
    if (outcome.kind === 'unknown-send') {
      ports.askBeforeSend();
      session.dispatch({ type: 'sending', on: false });
      session.dispatch({ type: 'error', text: UNKNOWN_SEND_TEXT });
      return;
    }
    if (outcome.kind === 'saved' && outcome.draftId !== saver.draftId) {
      const replaced = saver.draftId;
      saver.draftId = outcome.draftId;
      ports.draftChanged(outcome.draftId, replaced);
    }
    if (record.dirty) saver.change();
  });
  return () => {
    live = false;
  };
}
