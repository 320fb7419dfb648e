// The steps a window's page was cut off in: a Send or draft save whose end
// the page did not see is looked for once, when the window comes back,
// before the form goes on, and the main window learns the draft the window
// holds when a step changed it meanwhile (pending.ts decides what it
// finds). A send whose end stayed unknown makes every later Send ask first.
import { useEffect } from 'react';
import type { ComposeSetup } from '../../features/compose/types';
import * as fx from './effects';
import { resume_pending, type ResumePorts } from './pending';
import type { ComposeRecovery } from './recovery';
import type { ComposeSession } from './session';

export interface ResumeStepPorts {
  onClose: () => void;
  onDraftChanged: (draftId: string | null, replaced: string | null) => void;
  onSent: ResumePorts['sent'];
}

export function useResumeStep(
  resumed: ComposeRecovery | null,
  session: ComposeSession,
  setup: ComposeSetup,
  { onClose, onDraftChanged, onSent }: ResumeStepPorts,
): void {
  // A Send or save that was running when the page ended: look for what it
  // did before going on; and tell the main window of a draft it has not
  // heard of.
  useEffect(() => {
    if (!resumed) return;
    return resume_pending(resumed, session, {
      outcome: fx.step_outcome,
      store: fx.draft_store(setup),
      sent: onSent,
      draftChanged: onDraftChanged,
      close: onClose,
    });
    // Once, for the record the window came back with.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
