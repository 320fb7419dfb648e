// The compose window's state as pure models, tested without a page: the
// root's (waiting for the set-up, keeping the first one) and the form's.
// The editor's content lives in the editor element; the draft queue and
// timer live in the window's DraftSaver.
import type { ComposeAttachment, ComposeSetup, DraftSaveState, MessageFormat } from '../../features/compose/types';
import { ATTACHMENT_LIMIT, total_size } from '../../features/compose/attachments';
import type { Unsaved } from '../../features/compose/draft_saver';
import type { ThemeChoice } from '../../lib/settings';

export interface ComposeRootState {
  id: string;
  theme: ThemeChoice;
  setup: ComposeSetup | null;
}

export type ComposeRootAction = { type: 'init'; setup: ComposeSetup };

export function initial_compose_state(id: string, theme: ThemeChoice): ComposeRootState {
  return { id, theme, setup: null };
}

export function compose_reducer(state: ComposeRootState, action: ComposeRootAction): ComposeRootState {
  switch (action.type) {
    case 'init':
      return state.setup === null ? { ...state, setup: action.setup } : state;
  }
}

export const select_ready = (s: ComposeRootState) => s.setup !== null;

export type ErrorAbout = 'attachments' | { attachment: string };

export interface FormState {
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  from: string;
  showBcc: boolean;
  showFrom: boolean;
  format: MessageFormat;
  attachments: ComposeAttachment[];
  signature: string;
  sending: boolean;
  error: string | null;
  // What the error speaks of, when it is the attachments' size (it goes
  // once they are back under the limit) or one attachment (it goes with
  // that attachment's chip).
  errorAbout?: ErrorAbout;
  draftState: DraftSaveState;
}

export type FormAction =
  | { type: 'field'; field: 'to' | 'cc' | 'bcc' | 'subject' | 'from'; value: string }
  | { type: 'showBcc' }
  | { type: 'showFrom' }
  | { type: 'format'; format: MessageFormat }
  | { type: 'addAttachments'; list: ComposeAttachment[] }
  | { type: 'removeAttachment'; key: string }
  | { type: 'replaceAttachments'; list: ComposeAttachment[] }
  | { type: 'signature'; id: string }
  | { type: 'sending'; on: boolean }
  | { type: 'error'; text: string | null; about?: ErrorAbout }
  | { type: 'draftState'; state: DraftSaveState };

export function form_reducer(s: FormState, a: FormAction): FormState {
  switch (a.type) {
    case 'field':
      return { ...s, [a.field]: a.value };
    case 'showBcc':
      return { ...s, showBcc: true };
    case 'showFrom':
      return { ...s, showFrom: true };
    case 'format':
      return { ...s, format: a.format };
    case 'addAttachments':
      return with_attachments(s, [...s.attachments, ...a.list]);
    case 'removeAttachment':
      return with_attachments(s, s.attachments.filter((x) => x.key !== a.key));
    case 'replaceAttachments':
      return with_attachments(s, a.list);
    case 'signature':
      return { ...s, signature: a.id };
    case 'sending':
      return a.on ? { ...s, sending: true, error: null, errorAbout: undefined } : { ...s, sending: false };
    case 'error':
      return { ...s, error: a.text, errorAbout: a.about };
    case 'draftState':
      return { ...s, draftState: a.state };
  }
}

// A message about the attachments follows them: one about their size goes
// when they are back under the limit, one about an attachment goes with it.
function with_attachments(s: FormState, attachments: ComposeAttachment[]): FormState {
  const about = s.errorAbout;
  const gone =
    about === 'attachments'
      ? total_size(attachments) <= ATTACHMENT_LIMIT
      : about !== undefined && !attachments.some((a) => a.key === about.attachment);
  if (gone) return { ...s, attachments, error: null, errorAbout: undefined };
  return { ...s, attachments };
}

// Which changes count for autosave: the addresses, the subject, the number
// of attachments, the From and the format (the editor reports its own).
export function is_autosave_change(before: FormState, after: FormState): boolean {
  return (
    before.to !== after.to ||
    before.cc !== after.cc ||
    before.bcc !== after.bcc ||
    before.subject !== after.subject ||
    before.attachments.length !== after.attachments.length ||
    before.from !== after.from ||
    before.format !== after.format
  );
}

export function window_title(subject: string): string {
  return subject ? subject : 'New Message';
}

export function draft_indicator(state: DraftSaveState): string {
  return state === 'saving' ? 'Saving…' : state === 'saved' ? 'Draft saved' : state === 'error' ? 'Draft not saved' : '';
}

export const NO_RECIPIENT = 'Add at least one recipient.';

// After a save: carried attachments from the Drafts folder whose content is
// cached take that content, since the draft they came from is gone.
export function adopt_saved_attachments(
  list: readonly ComposeAttachment[],
  draftsFolderId: string,
  cached: (key: string) => string | undefined,
): ComposeAttachment[] | null {
  let moved = false;
  const out = list.map((a) => {
    if (a.data !== undefined || !a.from || a.from.folderId !== draftsFolderId) return a;
    const data = cached(a.key);
    if (data === undefined) return a;
    moved = true;
    return { key: a.key, name: a.name, size: a.size, mimeType: a.mimeType, data };
  });
  return moved ? out : null;
}

// How a Send or Delete Draft under way ended: the window is closing; the
// send failed and the window stays with its error; the user kept the
// window (Delete Draft answered no).
export type ActionEnd = 'closing' | 'failed' | 'open';

// What the window root needs from the form before the window goes.
export interface CloseParts {
  // Saves what is unsaved; answers what would still be lost.
  flush: () => Promise<Unsaved | null>;
  // The Send or Delete Draft under way, if any.
  action: () => Promise<ActionEnd> | null;
  // Whether that step is a send (the message is on its way).
  sending: () => boolean;
}

// The question asked before a close would lose the message.
export function unsaved_question(u: Unsaved): string {
  return u.kind === 'failed'
    ? `This message could not be saved as a draft (${u.error}). Close the window and discard it?`
    : 'This account has no Drafts folder, so this message cannot be kept. Close the window and discard it?';
}
