// The window writes its record down in the host now and then, so that it
// comes back when its page has to start again (see recovery.ts): at most
// every KEEP_INTERVAL_MS while the user types or moves the focus or the
// caret, and at once when a step's end is seen, or a file read begins or
// ends, or a send may have gone, or the page unloads.
import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';
import type { ComposeSetup } from '../../features/compose/types';
import { caret_of } from './caret';
import * as fx from './effects';
import type { FormState } from './model';
import { record_form, type ComposeRecord } from './recovery';
import type { ComposeSession } from './session';

// How often at most the window writes down its form while the user types.
export const KEEP_INTERVAL_MS = 250;

// What may move the focus or the caret.
const CARET_MOVES = ['focusin', 'selectionchange', 'select', 'keyup', 'mouseup'] as const;

// Answers `keep`, which writes the record once the interval is over; the
// editor's watcher calls it on every change of the content. The set-up goes
// with the records until the host has taken one (a window that came back
// has it there already).
export function useKeepRecovery(setup: ComposeSetup, session: ComposeSession, dark: boolean, state: FormState, setupKept: boolean): () => void {
  const keepTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const hostHasSetup = useRef(setupKept);
  const write = useCallback(() => {
    const el = session.editor.current;
    if (!el) return;
    const form = session.form;
    const record: ComposeRecord = {
      form: record_form(form),
      body: el.innerHTML,
      dark,
      draftId: session.saver.draftId,
      dirty: session.saver.dirty,
      changed: session.saver.changed,
      reading: session.reading,
      askBeforeSend: session.askBeforeSend,
      caret: caret_of(el),
    };
    const withSetup = !hostHasSetup.current;
    const keys = form.attachments.map((a) => a.key);
    fx.keep_state(withSetup ? setup : null, record, keys).then(
      (answer) => {
        if (withSetup) hostHasSetup.current = true;
        session.record_kept(keys);
        // A send of this message may have gone (from this window, or from
        // one that had its draft open before): Send asks first.
        if (answer?.mayHaveSent === true && !session.askBeforeSend) session.may_have_sent();
      },
      (e) => console.error('Keeping the window for a restart failed', e),
    );
  }, [setup, session, dark]);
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
  // A page that unloads (a reload, by the engine or the person) hands what
  // it has not written down yet to the host first: the next page starts
  // from there.
  useEffect(() => {
    const now = () => {
      if (keepTimer.current !== null) clearTimeout(keepTimer.current);
      keepTimer.current = null;
      write();
    };
    window.addEventListener('pagehide', now);
    return () => window.removeEventListener('pagehide', now);
  }, [write]);

  // Every change of the form is written down too, and so is a move of the
  // focus or the caret: a page that starts again puts the next key there.
  // (A caret moved inside a text field is not always a selection change of
  // the document: the key or click that moved it is seen instead.)
  useEffect(() => keep(), [state, keep]);
  useEffect(() => {
    for (const ev of CARET_MOVES) document.addEventListener(ev, keep, true);
    return () => {
      for (const ev of CARET_MOVES) document.removeEventListener(ev, keep, true);
    };
  }, [keep]);

  return keep;
}
