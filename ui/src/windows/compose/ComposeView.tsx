// The compose form: head with the actions, the address rows, attachments,
// the format bar and the editor. It works alone once it has its set-up and
// reports through the root's callbacks. The view composes the window's
// hooks (the session, the recovery writer, the editor, the resumed step,
// Send and close) in that order and lays out the parts they drive.
import { useCallback, useEffect, useRef } from 'react';
import type { OutgoingMessage } from '../../bridge/types';
import { AiDraftRow, draft_placeholder, useDrafter } from '../../features/aiDraft/AiDraftRow';
import type { ComposeSetup } from '../../features/compose/types';
import { FormatBar } from '../../features/editor/FormatBar';
import { FONT_FAMILIES, FONT_SIZES } from '../../lib/settings';
import { AddressRows } from './AddressRows';
import { AttachmentChips } from './ComposeAttachments';
import { ComposeEditor, useComposeEditor } from './ComposeEditor';
import { ComposeHead } from './ComposeHead';
import * as fx from './effects';
import { window_title, type CloseParts } from './model';
import type { ComposeRecovery } from './recovery';
import { useComposeSession } from './use_compose_session';
import { useKeepRecovery } from './use_keep_recovery';
import { useResumeStep } from './use_resume_step';
import { useSendAndClose } from './use_send_and_close';

export interface ComposeViewProps {
  setup: ComposeSetup;
  onClose: () => void;
  onSend: (message: OutgoingMessage) => Promise<void>;
  onDraftChanged: (draftId: string | null, replaced: string | null) => void;
  // What the root needs before the window goes: the draft flush and the
  // Send or Delete Draft under way.
  publishClose: (parts: CloseParts | null) => void;
  // What the window kept before its page started again: the form and the
  // editor come back from it instead of from the set-up.
  resumed?: ComposeRecovery | null;
}

export function ComposeView({ setup, onClose, onSend, onDraftChanged, publishClose, resumed = null }: ComposeViewProps) {
  const { request, account } = setup;
  const { session, state, dispatch, first, library, choices } = useComposeSession(setup, resumed, onDraftChanged);

  // Drafting with AI reads the form as it is when a draft starts; while a
  // send is under way there is no editor to draft into.
  const [drafter, aiView] = useDrafter(fx.ai_commands, {
    editor: () => (session.form.sending ? null : session.editor.current),
    subject: () => session.form.subject,
    setSubject: (value) => session.dispatch({ type: 'field', field: 'subject', value }),
    message: () => {
      const f = session.form;
      const c = choices.find((x) => x.email === f.from) ?? choices[0];
      return { mode: request.mode, source: request.source ?? null, sender: `${c.name} <${c.email}>`, to: f.to };
    },
    openAiSettings: fx.open_ai_settings,
  });

  const toInput = useRef<HTMLInputElement | null>(null);
  const keep = useKeepRecovery(setup, session, first.dark, state, resumed !== null);
  const { switchFormat, chooseSignature } = useComposeEditor(session, first, resumed, library, keep, toInput);
  // A message that went, by Send or found gone when the page came back.
  const onSent = useCallback(
    (recipients: string[], draftKept: string | null) =>
      void fx.notify_sent({ accountId: account.id, recipients, ...(draftKept === null ? {} : { draftKept }) }),
    [account.id],
  );
  useResumeStep(resumed, session, setup, { onClose, onDraftChanged, onSent });

  useEffect(() => {
    fx.set_title(window_title(state.subject));
  }, [state.subject]);

  const { send, deleteDraft } = useSendAndClose(session, { onClose, onSend, onSent, publishClose });

  return (
    <div className="compose">
      <ComposeHead
        state={state}
        hasStore={session.has_store}
        drafter={drafter}
        aiView={aiView}
        onFormat={switchFormat}
        onAttach={(files) => void session.add_files(files)}
        onSend={send}
        onDeleteDraft={deleteDraft}
      />
      <AddressRows
        state={state}
        dispatch={dispatch}
        setup={setup}
        choices={choices}
        library={library}
        toInputRef={toInput}
        onSignature={chooseSignature}
      />
      <AiDraftRow drafter={drafter} view={aiView} placeholder={draft_placeholder(request.mode, !request.source)} />
      <AttachmentChips attachments={state.attachments} contents={session.contents} accountId={account.id} dispatch={dispatch} />
      {aiView.error && (
        <div className="compose-error ai-draft-error" role="alert">
          {aiView.error}
        </div>
      )}
      {state.format === 'html' && <FormatBar editor={session.editor} families={FONT_FAMILIES} sizes={FONT_SIZES} />}
      {state.error && (
        <div className="compose-error" role="alert">
          {state.error}
        </div>
      )}
      <ComposeEditor session={session} setup={setup} dark={first.dark} format={state.format} />
    </div>
  );
}
