// What a compose window needs to come back as it was when its page starts
// again in the same window (its web process ended and the host reloaded
// it): the set-up, the form, the editor's content, the draft it holds,
// every attachment's content, and whether a send may already have gone.
// The host keeps it for the window, in memory, until the window goes: the
// page writes its record there (use_keep_recovery.ts) and hands over each
// file's content once. What the window's steps did (whether a send runs or
// went, whether a save runs, which draft is the window's, whether a send
// may have gone) the host learns from the steps themselves: the page asks
// it after every restart, and no write of the page can change it.
import type { KeptCompose } from '../../bridge/types';
import { in_sentence } from '../../lib/display';
import type { ComposeAttachment, ComposeSetup } from '../../features/compose/types';
import type { Caret } from './caret';
import type { FormState } from './model';
import type { PendingStep } from './pending';

// The page's own record, as it writes it to the host.
export interface ComposeRecord {
  // Attachments without their contents: the host holds those by key.
  form: FormState;
  // The editor's content as shown (already adapted to dark editing).
  body: string;
  dark: boolean;
  // The draft the page held; the host's word wins whenever a save or a
  // removal of the window's ended (without one, this is the draft the
  // window opened with).
  draftId: string | null;
  // A change not yet in a saved draft.
  dirty: boolean;
  // A change no save the page began holds yet (the host goes by it: text
  // a save already took is held once that save ends).
  changed?: boolean;
  // Files that were still being read: they are lost with the page.
  reading: string[];
  // The page could not learn what became of a send: every later Send asks.
  askBeforeSend: boolean;
  // Where the person was typing; null when no field of the message had the focus.
  caret?: Caret | null;
}

// The window as it comes back.
export interface ComposeRecovery extends ComposeRecord {
  setup: ComposeSetup;
  // The contents of carried attachments the window had fetched, by key.
  fetched: Map<string, string>;
  // Added files whose contents the host did not keep.
  dropped: string[];
  // The steps the window looks for before it goes on: the last send when
  // it runs or went (or its end came while the page was gone), the last
  // save when it runs (or ended while the page was gone).
  pending: PendingStep[];
  // The draft the main window last heard of from this window: the page
  // told it of every draft it held, before writing its record. `draftId`
  // is the host's word, which differs when a save or removal ended while
  // the page was gone.
  told: string | null;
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
  if (!is_object(r.form) || !Array.isArray(r.form.attachments) || typeof r.body !== 'string') return null;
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
  // A send that went finishes as one, whatever the page had seen: it is
  // never offered as unsent. A step the page was in when it ended (its
  // record says so) is asked for, so that its failure is shown.
  const pending: PendingStep[] = [];
  if (k.sending || k.sent || (r.form.sending && k.sends > 0)) pending.push({ kind: 'send' });
  if (k.saving || (r.form.draftState === 'saving' && k.saves > 0)) pending.push({ kind: 'save' });
  return {
    ...r,
    draftId: k.draft ? k.draft.id : (r.draftId ?? null),
    form: { ...r.form, attachments },
    setup: k.setup as unknown as ComposeSetup,
    reading: r.reading ?? [],
    askBeforeSend: r.askBeforeSend === true || k.mayHaveSent,
    fetched,
    dropped,
    pending,
    told: r.draftId ?? null,
  };
}

export const pending_kind = (r: ComposeRecovery | null, kind: PendingStep['kind']) => r?.pending.some((p) => p.kind === kind) === true;

// The form as the window starts again: nothing under way, except that a
// send whose end is not known yet keeps the Send button off until the
// window has learnt it, and a save whose end is not known yet shows as
// saving until then (see pending.ts); the added files that could not be
// kept, or were still being read, are named, so the user attaches them again.
export function recovered_form(r: ComposeRecovery): FormState {
  const draftState = pending_kind(r, 'save') ? 'saving' : r.form.draftState === 'saving' ? (r.draftId ? 'saved' : 'none') : r.form.draftState;
  const lost = [...r.dropped, ...r.reading];
  const error = lost.length ? dropped_text(lost) : null;
  return { ...r.form, sending: pending_kind(r, 'send'), error, errorAbout: undefined, draftState };
}

export const dropped_text = (names: string[]) =>
  `The window had to start again and could not keep ${names.length === 1 ? 'the attached file' : 'the attached files'} ${names.map((n) => in_sentence(n)).join(', ')}. Attach ${names.length === 1 ? 'it' : 'them'} again.`;
