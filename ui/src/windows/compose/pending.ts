// A Send or draft save that was running when the window's page had to
// start again, or whose end the page did not get to act on. The host
// carries the command on, but its answer went to the page that ended. The
// window that comes back asks the host what became of the step: the host
// keeps each compose window's last send and save, and answers once the
// step has ended. When that question itself fails, the window does not
// guess from the folders (a message of the same subject and recipients may
// be another window's): a send may then have gone, and a save is taken as
// not having replaced the draft held.
import type { ComposeStepName, ComposeStepOutcome } from '../../bridge/types';
import { remove_sent_draft, type DraftStore } from '../../features/compose/draft_saver';
import { sent_recipients } from '../../features/compose/outgoing';
import { parse_addresses } from '../../lib/display';
import type { ActionEnd } from './model';
import type { ComposeRecovery } from './recovery';
import type { ComposeSession } from './session';

export interface PendingStep {
  kind: ComposeStepName;
}

export interface PendingPorts {
  // The host's word on the window's last step of the kind (waits while it runs).
  outcome: (step: ComposeStepName) => Promise<ComposeStepOutcome | null>;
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
  // The host could not be asked: the message may have gone.
  | { kind: 'unknown-send' }
  // The save never reached the host, or the host could not be asked: the
  // window goes on with the draft it held.
  | { kind: 'unknown-save' };

export async function settle_pending(step: PendingStep, ports: PendingPorts): Promise<PendingOutcome> {
  let told: ComposeStepOutcome | null;
  try {
    told = await ports.outcome(step.kind);
  } catch {
    return { kind: step.kind === 'send' ? 'unknown-send' : 'unknown-save' };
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
  store: DraftStore | null;
  // compose-sent with the recipients, and why the draft stayed when it did.
  sent: (recipients: string[], draftKept: string | null) => void;
  draftChanged: (draftId: string | null, replaced: string | null) => void;
  close: () => void;
}

// Asks what each step did and goes on from there: a message that went is
// finished as a send is (its draft removed, the main window told, the
// window closed); a send that failed shows its failure as a failed Send
// does; one that never reached the host leaves the window as it was; one
// whose end is unknown (the host could not be asked) comes back with a
// warning, and Send asks first. Autosave stays off while a send is looked
// for, as it is while Send runs. The draft a save left becomes the one
// held, and only then does autosave save what was not saved: a save the
// user's changes start meanwhile waits for the answer. The main window
// finds the window by the draft it last heard of: when a step that ended
// while the page was gone left another one, it hears of that first.
// Answers a stop for the view.
export function resume_pending(record: ComposeRecovery, session: ComposeSession, ports: ResumePorts): () => void {
  let live = true;
  const saver = session.saver;
  if (record.draftId !== record.told) ports.draftChanged(record.draftId, record.told);
  const ask = (step: PendingStep) => settle_pending(step, { outcome: ports.outcome });

  const save = record.pending.find((p) => p.kind === 'save');
  const savedEnd = save
    ? ask(save).then((outcome) => {
        if (!live) return;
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
        } else session.dispatch({ type: 'draftState', state: saver.draftId ? 'saved' : 'none' });
        if (record.dirty) saver.change();
      })
    : null;
  // Saves wait until the window knows which draft that save left.
  if (savedEnd) saver.hold_until(savedEnd);

  const send = record.pending.find((p) => p.kind === 'send');
  if (send) {
    void session.track(async (): Promise<ActionEnd> => {
      await saver.begin_closing();
      const outcome = await ask(send);
      if (!live) return 'open';
      if (outcome.kind === 'sent') {
        const f = session.form;
        const kept = await remove_sent_draft(saver);
        ports.sent(sent_recipients({ to: parse_addresses(f.to), cc: parse_addresses(f.cc), bcc: parse_addresses(f.bcc) }), kept);
        ports.close();
        return 'closing';
      }
      if (record.dirty) saver.change();
      saver.resume();
      session.dispatch({ type: 'sending', on: false });
      if (outcome.kind === 'not-sent') return 'open';
      if (outcome.kind === 'send-failed') {
        if (may_have_been_sent(outcome.error)) session.may_have_sent();
        session.dispatch({ type: 'error', text: outcome.error });
      } else {
        session.may_have_sent();
        session.dispatch({ type: 'error', text: UNKNOWN_SEND_TEXT });
      }
      return 'failed';
    });
  }
  return () => {
    live = false;
  };
}
