// What a compose window needs to come back as it was when its page starts
// again in the same window (its web process crashed and the host reloaded
// it): the set-up, the form, the editor's content, the draft it holds,
// where each attachment's content can be had again, and whether a send may
// already have gone.
// It lives in the window's session storage, which belongs to the window's
// view and outlives its page, but not the window.
import type { ComposeAttachment, ComposeSetup } from '../../features/compose/types';
import type { FormState } from './model';
import type { PendingStep } from './pending';

export interface ComposeRecovery {
  setup: ComposeSetup;
  form: FormState;
  // The editor's content as shown (already adapted to dark editing).
  body: string;
  dark: boolean;
  draftId: string | null;
  // A change not yet in a saved draft.
  dirty: boolean;
  // Added files whose contents did not fit into the storage.
  dropped?: string[];
  // Files that were still being read: they are lost with the page.
  reading?: string[];
  // A Send or draft save that had begun and not yet answered.
  pending?: PendingStep | null;
  // A send may have gone: every later Send asks first.
  askBeforeSend?: boolean;
}

export const recovery_key = (composeId: string) => `quorvane.compose.${composeId}`;
// The set-up never changes and may hold a long quoted message: it is
// written once, apart from the form, which is written as the user types.
export const recovery_setup_key = (composeId: string) => `quorvane.compose.${composeId}.setup`;

const written = new WeakMap<Storage, WeakSet<ComposeSetup>>();

function session_storage(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

// Writes the record; when it is too large for the storage, the contents are
// left out: an attachment that has a source, or that a save put into the
// held draft, is fetched from there again; any other is left out and named.
export function keep_recovery(composeId: string, record: ComposeRecovery, storage = session_storage()): void {
  if (!storage) return;
  const key = recovery_key(composeId);
  const { setup, ...rest } = record;
  let setups = written.get(storage);
  if (!setups) written.set(storage, (setups = new WeakSet()));
  if (!setups.has(setup)) {
    try {
      storage.setItem(recovery_setup_key(composeId), JSON.stringify(setup));
      setups.add(setup);
    } catch {
      storage.removeItem(recovery_setup_key(composeId));
      storage.removeItem(key);
      return;
    }
  }
  try {
    storage.setItem(key, JSON.stringify(rest));
    return;
  } catch {
    // too large, most likely
  }
  const attachments = rest.form.attachments;
  const fetchable = (a: ComposeAttachment) => a.from !== undefined || a.inDraft === true;
  const slim = {
    ...rest,
    form: { ...rest.form, attachments: attachments.filter(fetchable).map(({ data: _content, ...link }) => link) },
    dropped: attachments.filter((a) => !fetchable(a)).map((a) => a.name),
  };
  try {
    storage.setItem(key, JSON.stringify(slim));
  } catch {
    storage.removeItem(key);
  }
}

export function read_recovery(composeId: string, storage = session_storage()): ComposeRecovery | null {
  try {
    const raw = storage?.getItem(recovery_key(composeId));
    const setup = storage?.getItem(recovery_setup_key(composeId));
    if (!raw || !setup) return null;
    const r = { ...JSON.parse(raw), setup: JSON.parse(setup) } as ComposeRecovery;
    if (!r.setup || typeof r.setup !== 'object' || !r.form || typeof r.body !== 'string') return null;
    return r;
  } catch {
    return null;
  }
}

// The form as the window starts again: nothing under way, except that a
// send whose end is not known yet keeps the Send button off until the
// window has learnt it (see pending.ts); the added files that could not be
// kept, or were still being read, are named, so the user attaches them again.
export function recovered_form(r: ComposeRecovery): FormState {
  const draftState = r.form.draftState === 'saving' ? (r.draftId ? 'saved' : 'none') : r.form.draftState;
  const lost = [...(r.dropped ?? []), ...(r.reading ?? [])];
  const error = lost.length ? dropped_text(lost) : null;
  return { ...r.form, sending: r.pending?.kind === 'send', error, draftState };
}

export const dropped_text = (names: string[]) =>
  `The window had to start again and could not keep ${names.length === 1 ? 'the attached file' : 'the attached files'} ${names.join(', ')}. Attach ${names.length === 1 ? 'it' : 'them'} again.`;
