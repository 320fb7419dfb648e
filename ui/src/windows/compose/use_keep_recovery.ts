// The window writes down its form and editor now and then, so that they
// come back when its page has to start again (see recovery.ts): at most
// every KEEP_INTERVAL_MS while the user types, and at once when a Send or
// draft save begins or ends, a file read begins or ends, or a send may
// have gone.
import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';
import type { ComposeSetup } from '../../features/compose/types';
import type { FormState } from './model';
import { keep_recovery } from './recovery';
import type { ComposeSession } from './session';

// How often at most the window writes down its form while the user types.
export const KEEP_INTERVAL_MS = 250;

// Answers `keep`, which writes the record once the interval is over; the
// editor's watcher calls it on every change of the content.
export function useKeepRecovery(composeId: string, setup: ComposeSetup, session: ComposeSession, dark: boolean, state: FormState): () => void {
  const keepTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const write = useCallback(() => {
    const el = session.editor.current;
    if (!el) return;
    keep_recovery(composeId, {
      setup,
      form: session.form,
      body: el.innerHTML,
      dark,
      draftId: session.saver.draftId,
      dirty: session.saver.dirty,
      pending: session.step,
      reading: session.reading,
      askBeforeSend: session.askBeforeSend,
    });
  }, [composeId, setup, session, dark]);
  const keep = useCallback(() => {
    if (keepTimer.current !== null) return;
    keepTimer.current = setTimeout(() => {
      keepTimer.current = null;
      write();
    }, KEEP_INTERVAL_MS);
  }, [write]);
  useLayoutEffect(() => {
    session.on_step(write);
  }, [session, write]);
  useEffect(
    () => () => {
      if (keepTimer.current !== null) clearTimeout(keepTimer.current);
    },
    [],
  );

  // Every change of the form is written down too.
  useEffect(() => keep(), [state, keep]);

  return keep;
}
