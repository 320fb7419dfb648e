// What a compose window needs to come back as it was when its page starts
// again in the same window (its web process crashed and the host reloaded
// it): the set-up, the form, the editor's content and the draft it holds.
// It lives in the window's session storage, which belongs to the window's
// view and outlives its page, but not the window.
import type { ComposeSetup } from '../../features/compose/types';
import type { FormState } from './model';

export interface ComposeRecovery {
  setup: ComposeSetup;
  form: FormState;
  // The editor's content as shown (already adapted to dark editing).
  body: string;
  dark: boolean;
  draftId: string | null;
  // A change not yet in a saved draft.
  dirty: boolean;
}

export const recovery_key = (composeId: string) => `quorvane.compose.${composeId}`;

function session_storage(): Storage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}

// Writes the record; when it is too large for the storage, the added files'
// contents are left out (carried attachments keep their source, so they are
// fetched again).
export function keep_recovery(composeId: string, record: ComposeRecovery, storage = session_storage()): void {
  if (!storage) return;
  const key = recovery_key(composeId);
  try {
    storage.setItem(key, JSON.stringify(record));
    return;
  } catch {
    // too large, most likely
  }
  const slim = { ...record, form: { ...record.form, attachments: record.form.attachments.filter((a) => a.from) } };
  try {
    storage.setItem(key, JSON.stringify(slim));
  } catch {
    storage.removeItem(key);
  }
}

export function read_recovery(composeId: string, storage = session_storage()): ComposeRecovery | null {
  try {
    const raw = storage?.getItem(recovery_key(composeId));
    if (!raw) return null;
    const r = JSON.parse(raw) as ComposeRecovery;
    if (!r || typeof r !== 'object' || !r.setup || !r.form || typeof r.body !== 'string') return null;
    return r;
  } catch {
    return null;
  }
}

// The form as the window starts again: nothing under way.
export function recovered_form(r: ComposeRecovery): FormState {
  const draftState = r.form.draftState === 'saving' ? (r.draftId ? 'saved' : 'none') : r.form.draftState;
  return { ...r.form, sending: false, error: null, draftState };
}
