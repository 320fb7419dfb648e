// A compose window's root: asks the host what the window kept (its page may
// be starting again in the same window: the set-up and form then come back
// from there), otherwise waits for its set-up from the main window; keeps the window's theme, answers the edit menu, and guards every close, the
// application's quit included, so that the message is saved (or the user
// agrees to lose it) before the window goes.
import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { confirm_dialog, in_host, type QuitStepName } from '../../bridge';
import type { OutgoingMessage } from '../../bridge/types';
import type { Unsaved } from '../../features/compose/draft_saver';
import { edit_menu_command } from '../../lib/edit_menu';
import { load_settings } from '../../lib/settings';
import { use_window_theme } from '../../lib/theme';
import { ComposeView } from './ComposeView';
import * as fx from './effects';
import { compose_reducer, initial_compose_state, unsaved_question, type CloseParts } from './model';
import { from_kept, type ComposeRecovery } from './recovery';
import './compose.css';

export function ComposeWindowRoot({ id }: { id: string }) {
  // What this window kept before its page started again: undefined until
  // the host answered, null when it kept nothing.
  const [resumed, setResumed] = useState<ComposeRecovery | null | undefined>(in_host ? undefined : null);
  const [state, dispatch] = useReducer(compose_reducer, undefined, () => initial_compose_state(id, load_settings().theme));
  use_window_theme(state.theme);
  const setup = state.setup;

  useEffect(() => {
    if (!in_host) return;
    let live = true;
    fx.kept_state().then(
      (k) => {
        if (!live) return;
        const r = k && from_kept(k);
        if (r) dispatch({ type: 'init', setup: r.setup });
        setResumed(r ?? null);
      },
      // Nothing to come back to: the window starts from its set-up.
      () => live && setResumed(null),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!in_host || resumed !== null) return;
    // The first set-up is kept; later ones are ignored by the model.
    return fx.listen_for_setup((s) => dispatch({ type: 'init', setup: s }), id);
  }, [id, resumed]);

  useEffect(() => (in_host ? fx.listen_for_menu((cmd) => edit_menu_command(cmd)) : undefined), []);

  const parts = useRef<CloseParts | null>(null);
  // A close request that comes before the form is there waits for it while
  // one is coming (the host has not said what it kept, or the set-up is
  // in): a page that starts again during a quit is asked again at once,
  // and what the host kept for the window is saved, not dropped.
  const formComing = in_host && (resumed === undefined || setup !== null);
  const coming = useRef(formComing);
  const formWaiters = useRef<(() => void)[]>([]);
  const publishClose = useCallback((p: CloseParts | null) => {
    parts.current = p;
    if (p) for (const go of formWaiters.current.splice(0)) go();
  }, []);
  useEffect(() => {
    coming.current = formComing;
    if (!formComing) for (const go of formWaiters.current.splice(0)) go();
  }, [formComing]);
  const formThere = useCallback(
    (): Promise<void> => (parts.current || !coming.current ? Promise.resolve() : new Promise((go) => formWaiters.current.push(go))),
    [],
  );

  // The first close request is held: the draft is flushed, and the window
  // goes unless the message would be lost, in which case the user decides.
  // A second request while this runs goes through.
  const closing = useRef(false);
  // Set while the window runs its close step for the application's quit.
  const quitting = useRef(false);
  // What the close step is doing now, and what the host was last told of
  // it during a quit: while the draft is saved or the message sent the
  // quit waits, and past its time bound the host asks the person whether
  // to end anyway; while the person answers here it waits ("hold").
  const doing = useRef<QuitStepName | null>(null);
  const told = useRef<QuitStepName | null>(null);
  const tell = useCallback(() => {
    const now = doing.current;
    if (!quitting.current || now === null || told.current === now) return;
    told.current = now;
    void fx.quit_step(now);
  }, []);
  const step = useCallback(
    (now: QuitStepName | null) => {
      doing.current = now;
      tell();
    },
    [tell],
  );
  // The Send or Delete Draft under way: a send, or a wait on the person.
  const running_step = useCallback((): QuitStepName => (parts.current?.sending() ? 'sending' : 'hold'), []);
  const stay = useCallback(() => {
    doing.current = null;
    if (!quitting.current) return;
    quitting.current = false;
    told.current = null;
    void fx.quit_step('stay');
  }, []);

  // Set while a close waits for the Send or Delete Draft under way. The page
  // must outlive that step: only it learns whether the send failed (the
  // message then stays, with its error) or went (the held draft is then
  // removed and the main window told), so every close request meanwhile
  // waits for the same end, a second one too.
  const awaiting = useRef(false);

  const requestClose = useCallback(async () => {
    if (awaiting.current) return;
    if (closing.current) {
      void fx.destroy_window();
      return;
    }
    closing.current = true;
    await formThere();
    let unsaved: Unsaved | null;
    // A Send or Delete Draft may begin while the draft is saved: the close
    // then waits for that step too before it decides.
    for (;;) {
      const running = parts.current?.action();
      if (running) {
        awaiting.current = true;
        step(running_step());
        const end = await running.catch(() => 'failed' as const);
        awaiting.current = false;
        // The step closed the window itself (its own close request came
        // while this one waited, so it is done here).
        if (end === 'closing') return void fx.destroy_window();
        if (end === 'failed') {
          closing.current = false;
          stay();
          return;
        }
        // 'open': the user kept the draft; the close goes on as usual.
      }
      step('saving');
      try {
        unsaved = parts.current ? await parts.current.flush() : null;
      } catch {
        unsaved = null;
      }
      if (!parts.current?.action()) break;
    }
    if (unsaved) {
      step('hold');
      const discard = await confirm_dialog(unsaved_question(unsaved), 'Discard');
      if (!discard) {
        closing.current = false;
        stay();
        return;
      }
    }
    void fx.destroy_window();
  }, [formThere, running_step, step, stay]);

  // The application quits: a Send or Delete Draft under way ends first (a
  // failed send keeps the window with its error, and the quit is off), then
  // the ordinary close step runs, unless one is running already, which then
  // tells the host what it is doing.
  const quitRequested = useCallback(async () => {
    // Asked again while its close step runs (the quit's request after the
    // window's own close began it): the host hears the current step again.
    if (quitting.current) {
      told.current = null;
      return tell();
    }
    quitting.current = true;
    told.current = null;
    await formThere();
    const running = parts.current?.action();
    if (running) {
      step(running_step());
      const end = await running.catch(() => 'failed' as const);
      if (end === 'closing') return;
      if (end === 'failed') return stay();
    }
    if (closing.current) return tell();
    await requestClose();
  }, [formThere, requestClose, running_step, step, stay, tell]);

  useEffect(() => {
    if (!in_host) return;
    let stop: (() => void) | null = null;
    let cancelled = false;
    fx.on_close_requested((r) => void (r.quit ? quitRequested() : requestClose())).then(
      (un) => (cancelled ? un() : (stop = un)),
      () => {},
    );
    return () => {
      cancelled = true;
      stop?.();
    };
  }, [requestClose, quitRequested]);

  const onSend = useCallback(
    async (message: OutgoingMessage) => {
      if (!setup) return;
      await fx.send_message(setup, message);
    },
    [setup],
  );

  const onDraftChanged = useCallback(
    (draftId: string | null, replaced: string | null) => {
      if (!setup) return;
      // The UIDVALIDITY its save gave the draft, when known: the main
      // window finds this window by the draft's whole identity.
      const uidValidity = fx.draft_validity(setup, draftId);
      void fx.notify_draft({ accountId: setup.account.id, composeId: id, draftId, replaced, ...(uidValidity === null ? {} : { uidValidity }) });
    },
    [id, setup],
  );

  if (!setup || resumed === undefined) return null;
  return (
    <ComposeView
      setup={setup}
      resumed={resumed}
      onClose={() => void requestClose()}
      onSend={onSend}
      onDraftChanged={onDraftChanged}
      publishClose={publishClose}
    />
  );
}
