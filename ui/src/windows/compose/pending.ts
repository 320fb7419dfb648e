// A Send or draft save that was running when the window's page had to
// start again. The host carries the command on, but its answer went to the
// page that ended. The window that comes back asks the host what became of
// the step: the host keeps each compose window's last send and save, and
// answers once the step has ended, or null when it never reached the host.
// Only when that question itself fails does the window guess: it looks in
// the folder the step writes to (Sent for a send, Drafts for a save) for
// the message it handed over, the same subject and To recipients, dated
// from the moment the step began.
import type { ComposeStepName, ComposeStepOutcome, MessageSummary } from '../../bridge/types';
import type { DraftStore } from '../../features/compose/draft_saver';
import { sent_recipients } from '../../features/compose/outgoing';
import { parse_addresses } from '../../lib/display';
import type { ActionEnd } from './model';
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
  // The host's word on the window's last step of the kind (waits while it runs).
  outcome: (step: ComposeStepName) => Promise<ComposeStepOutcome | null>;
  // The folder's newest messages, newest first.
  newest: (folderId: string, limit: number) => Promise<MessageSummary[]>;
  removeDraft: (draftId: string) => Promise<void>;
}

export type PendingOutcome =
  // The message went.
  | { kind: 'sent' }
  // The send failed with this text: nothing went.
  | { kind: 'send-failed'; error: string }
  // The send never reached the host: nothing went.
  | { kind: 'not-sent' }
  // The save left this draft, which replaced the one held before.
  | { kind: 'saved'; draftId: string }
  // The save failed: the window goes on with the draft it held.
  | { kind: 'save-failed'; error: string }
  // Without the host's word, nothing to tell: no Sent folder, the look-up
  // failed, or the copy is not there (the send failed, or is still on its
  // way). The message may have gone.
  | { kind: 'unknown-send' }
  // The save never reached the host, or (without the host's word) its draft
  // was not found: the window goes on with the draft it held.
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
  let told: ComposeStepOutcome | null;
  try {
    told = await ports.outcome(step.kind);
  } catch {
    return look_for_copy(record, step, ports);
  }
  if (step.kind === 'send') {
    if (told?.kind === 'sent') return { kind: 'sent' };
    if (told?.kind === 'sendFailed') return { kind: 'send-failed', error: told.error };
    return { kind: 'not-sent' };
  }
  // The host's save replaced the draft held before as part of the step.
  if (told?.kind === 'saved') return { kind: 'saved', draftId: told.draftId };
  if (told?.kind === 'saveFailed') return { kind: 'save-failed', error: told.error };
  return { kind: 'unknown-save' };
}

// The guess when the host could not be asked.
async function look_for_copy(record: ComposeRecovery, step: PendingStep, ports: PendingPorts): Promise<PendingOutcome> {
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

// The host's text for a send whose end it could not learn (the server took
// the message but its answer was lost): the message may have gone.
export function may_have_been_sent(error: string): boolean {
  return error.includes('it may have been sent');
}

export interface ResumePorts {
  outcome: PendingPorts['outcome'];
  newest: PendingPorts['newest'];
  store: DraftStore | null;
  // compose-sent with the recipients.
  sent: (recipients: string[]) => void;
  draftChanged: (draftId: string | null, replaced: string | null) => void;
  close: () => void;
  askBeforeSend: () => void;
}

// Asks what the step did and goes on from there: a message that went is
// finished as a send is (its draft removed, the main window told, the
// window closed); a send that failed shows its failure as a failed Send
// does; one that never reached the host leaves the window as it was; one
// whose end is unknown (the host could not be asked) comes back with a
// warning, and Send asks first. The draft a save left becomes the one
// held, and only then does autosave save what was not saved: a save the
// user's changes start meanwhile waits for the answer. Answers a stop for
// the view.
export function resume_pending(record: ComposeRecovery, session: ComposeSession, ports: ResumePorts): () => void {
  let live = true;
  const saver = session.saver;
  session.step = record.pending ?? null;
  const store = ports.store;
  const settled = settle_pending(record, {
    outcome: ports.outcome,
    newest: ports.newest,
    removeDraft: (id) => (store ? store.remove(id) : Promise.resolve()),
  }).then(async (outcome): Promise<ActionEnd> => {
    if (!live) return 'open';
    session.mark(null);
    if (outcome.kind === 'sent') {
      const f = session.form;
      await saver.begin_closing();
      await saver.remove_held('Deleting the sent draft failed');
      ports.sent(sent_recipients({ to: parse_addresses(f.to), cc: parse_addresses(f.cc), bcc: parse_addresses(f.bcc) }));
      ports.close();
      return 'closing';
    }
    if (outcome.kind === 'send-failed') {
      if (may_have_been_sent(outcome.error)) ports.askBeforeSend();
      session.dispatch({ type: 'error', text: outcome.error });
      session.dispatch({ type: 'sending', on: false });
      return 'failed';
    }
    if (outcome.kind === 'not-sent') {
      session.dispatch({ type: 'sending', on: false });
      return 'open';
    }
    if (outcome.kind === 'unknown-send') {
      ports.askBeforeSend();
      session.dispatch({ type: 'sending', on: false });
      session.dispatch({ type: 'error', text: UNKNOWN_SEND_TEXT });
      return 'failed';
    }
    if (outcome.kind === 'saved' && outcome.draftId !== saver.draftId) {
      const replaced = saver.draftId;
      saver.draftId = outcome.draftId;
      ports.draftChanged(outcome.draftId, replaced);
    }
    if (outcome.kind === 'save-failed') {
      // As a failed save: the indicator says so, and a close warns.
      saver.lastError = outcome.error;
      console.error('Saving the draft failed', outcome.error);
      session.dispatch({ type: 'draftState', state: 'error' });
    }
    if (record.dirty) saver.change();
    return 'open';
  });
  // Only after a save: a send that went waits for the queue itself.
  if (record.pending?.kind === 'save') saver.hold_until(settled);
  else if (record.pending?.kind === 'send') void session.track(() => settled);
  return () => {
    live = false;
  };
}
