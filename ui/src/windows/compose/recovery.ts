// What a compose window needs to come back as it was when its page starts
// again in the same window (its web process ended and the host reloaded
// it): the set-up, the form, the editor's content, the draft it holds,
// every attachment's content, and whether a send may already have gone.
// The host keeps it for the window, in memory, until the window goes: the
// page writes its record there (use_keep_recovery.ts) and hands over each
// file's content once. Which sends and saves began, and the doubt about a
// send, the host learns from the steps themselves: no write of the page
// can change them.
import type { KeptCompose } from '../../bridge/types';
import type { ComposeAttachment, ComposeSetup } from '../../features/compose/types';
import type { FormState } from './model';
import type { PendingStep } from './pending';

// How many sends and saves of the window the page has seen end (and acted
// on); the host counts how many began.
export interface Handled {
  send: number;
  save: number;
}

// The page's own record, as it writes it to the host.
export interface ComposeRecord {
  // Attachments without their contents: the host holds those by key.
  form: FormState;
  // The editor's content as shown (already adapted to dark editing).
  body: string;
  dark: boolean;
  draftId: string | null;
  // A change not yet in a saved draft.
  dirty: boolean;
  // Files that were still being read: they are lost with the page.
  reading: string[];
  handled: Handled;
  // The page could not learn what became of a send: every later Send asks.
  askBeforeSend: boolean;
}

// The window as it comes back.
export interface ComposeRecovery extends ComposeRecord {
  setup: ComposeSetup;
  // The contents of carried attachments the window had fetched, by key.
  fetched: Map<string, string>;
  // Added files whose contents the host did not keep.
  dropped: string[];
  // The steps that began and whose end the page did not see.
  pending: PendingStep[];
  // What the host counted when the page came back.
  begun: Handled;
}

// The record as written: the form without attachment contents.
export function record_form(form: FormState): FormState {
  return { ...form, attachments: form.attachments.map(({ data: _content, ...rest }) => rest) };
}

const is_object = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

// What the host kept, made into the window that comes back; null when it is
// not a record this page wrote.
export function from_kept(k: KeptCompose): ComposeRecovery | null {
  if (!is_object(k.setup) || !is_object(k.form)) return null;
  const r = k.form as unknown as ComposeRecord;
  if (!is_object(r.form) || !Array.isArray(r.form.attachments) || typeof r.body !== 'string' || !is_object(r.handled)) return null;
  const fetched = new Map<string, string>();
  const dropped: string[] = [];
  const attachments: ComposeAttachment[] = [];
  for (const a of r.form.attachments) {
    const data = k.files[a.key];
    // One carried from a message is fetched again when its content was not kept.
    if (a.from) {
      if (data !== undefined) fetched.set(a.key, data);
      attachments.push(a);
    } else if (data !== undefined) attachments.push({ ...a, data });
    else dropped.push(a.name);
  }
  const pending: PendingStep[] = [];
  if (k.sends > r.handled.send) pending.push({ kind: 'send' });
  if (k.saves > r.handled.save) pending.push({ kind: 'save' });
  return {
    ...r,
    form: { ...r.form, attachments },
    setup: k.setup as unknown as ComposeSetup,
    reading: r.reading ?? [],
    askBeforeSend: r.askBeforeSend === true || k.mayHaveSent,
    fetched,
    dropped,
    pending,
    begun: { send: k.sends, save: k.saves },
  };
}

export const pending_kind = (r: ComposeRecovery | null, kind: PendingStep['kind']) => r?.pending.some((p) => p.kind === kind) === true;

// The form as the window starts again: nothing under way, except that a
// send whose end is not known yet keeps the Send button off until the
// window has learnt it (see pending.ts); the added files that could not be
// kept, or were still being read, are named, so the user attaches them again.
export function recovered_form(r: ComposeRecovery): FormState {
  const draftState = r.form.draftState === 'saving' ? (r.draftId ? 'saved' : 'none') : r.form.draftState;
  const lost = [...r.dropped, ...r.reading];
  const error = lost.length ? dropped_text(lost) : null;
  return { ...r.form, sending: pending_kind(r, 'send'), error, draftState };
}

export const dropped_text = (names: string[]) =>
  `The window had to start again and could not keep ${names.length === 1 ? 'the attached file' : 'the attached files'} ${names.join(', ')}. Attach ${names.length === 1 ? 'it' : 'them'} again.`;
