// The window's session as the view holds it: what the form and the editor
// open with (from the set-up, or from the record kept before the page
// started again), the session made from that once for the window's life,
// and the form state the view renders.
import { useCallback, useLayoutEffect, useMemo, useState } from 'react';
import type { SignatureSettings } from '../../bridge/types';
import { can_render_dark, sanitize_draft_html, sanitize_message_html, sanitize_signature_html } from '../../features/body';
import { carried_attachments } from '../../features/compose/attachments';
import type { ComposeSetup, MessageFormat, SenderChoice } from '../../features/compose/types';
import * as fx from './effects';
import type { FormAction, FormState } from './model';
import { recovered_form, type ComposeRecovery } from './recovery';
import { ComposeSession } from './session';
import {
  first_editor_content,
  first_signature_choice,
  initial_compose_fields,
  sender_choices,
  signature_block,
  threading_fields,
  type ComposeFields,
} from './setup';

// What the window opens with.
export interface Opening {
  fields: ComposeFields;
  signature: string;
  // The editor's first content and where the focus goes.
  start: { html: string; focus: 'editor' | 'to' };
  // Dark editing: the content is shown without its neutral colours.
  dark: boolean;
  format: MessageFormat;
}

function opening(setup: ComposeSetup, resumed: ComposeRecovery | null, library: SignatureSettings | null): Opening {
  const { request, account } = setup;
  if (resumed) {
    const form = resumed.form;
    const fields = { to: form.to, cc: form.cc, bcc: form.bcc, subject: form.subject, body: resumed.body, from: form.from };
    const start = { html: resumed.body || '<br>', focus: 'editor' as const };
    return { fields, signature: form.signature, start, dark: resumed.dark, format: form.format };
  }
  const fields = initial_compose_fields(request, account, { sanitize: sanitize_message_html, sanitizeDraft: sanitize_draft_html });
  const signature = first_signature_choice(request, library, account, fields.body);
  const block = signature_block(library, signature, sanitize_signature_html);
  const start = first_editor_content(request, fields.body, block, library?.placeAboveQuote ?? true, fields.to);
  const dark = setup.dark && can_render_dark(fields.body + (request.draft ? '' : block));
  const format: MessageFormat = request.draft ? (request.draft.html ? 'html' : 'plain') : setup.composeFormat;
  return { fields, signature, start, dark, format };
}

// The form as a window opened from its set-up shows it.
function first_form(setup: ComposeSetup, first: Opening): FormState {
  const { request, account } = setup;
  return {
    to: first.fields.to,
    cc: first.fields.cc,
    bcc: first.fields.bcc,
    subject: first.fields.subject,
    from: first.fields.from,
    showBcc: setup.alwaysShowBcc || first.fields.bcc !== '',
    showFrom: setup.alwaysShowFrom || first.fields.from.toLowerCase() !== account.email.toLowerCase(),
    format: first.format,
    attachments: request.draft
      ? carried_attachments(request.draft, typeof setup.draftUidValidity === 'number' ? setup.draftUidValidity : null)
      : carried_attachments(request.mode === 'forward' ? request.source : null, typeof setup.sourceUidValidity === 'number' ? setup.sourceUidValidity : null),
    signature: first.signature,
    sending: false,
    error: null,
    draftState: 'none',
  };
}

export interface ComposeSessionView {
  session: ComposeSession;
  state: FormState;
  dispatch: (a: FormAction) => void;
  first: Opening;
  // The signature library, sanitised once more as received.
  library: SignatureSettings | null;
  choices: SenderChoice[];
}

export function useComposeSession(
  setup: ComposeSetup,
  resumed: ComposeRecovery | null,
  onDraftChanged: (draftId: string | null, replaced: string | null) => void,
): ComposeSessionView {
  const { request, account } = setup;
  const library = useMemo(
    () =>
      setup.signatures && {
        ...setup.signatures,
        // The library as received is sanitised once more before any of it is used.
        signatures: setup.signatures.signatures.map((s) => ({ ...s, html: sanitize_signature_html(s.html) })),
      },
    [setup.signatures],
  );
  const choices = useMemo(() => sender_choices(account), [account]);
  // Computed once for the window's life.
  const [first] = useState(() => opening(setup, resumed, library));
  const [threading] = useState(() => threading_fields(request));

  const [session] = useState(() => {
    const s = new ComposeSession(
      setup,
      resumed ? recovered_form(resumed) : first_form(setup, first),
      choices,
      threading,
      first.dark,
      {
        store: fx.draft_store(setup),
        fetchAttachments: (from, ids) => fx.fetch_attachments(account.id, from, ids),
        keepFile: (key, data) => fx.keep_file(key, data),
      },
      resumed ? resumed.draftId : undefined,
      resumed?.fetched,
    );
    // A send before the restart may have gone: Send still asks.
    s.askBeforeSend = resumed?.askBeforeSend === true;
    // Unsaved before the restart is unsaved now, also while the save the
    // page was cut off in still runs (a record that said otherwise would
    // let a close or quit drop it).
    if (resumed) s.saver.carry(resumed.dirty, resumed.changed ?? resumed.dirty);
    return s;
  });
  const [state, setState] = useState<FormState>(() => session.form);
  const dispatch = useCallback((a: FormAction) => session.dispatch(a), [session]);
  useLayoutEffect(() => {
    session.bind(setState, onDraftChanged);
    session.read_carried();
    return () => session.unbind();
  }, [session, onDraftChanged]);

  return { session, state, dispatch, first, library, choices };
}
