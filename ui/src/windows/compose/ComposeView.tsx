// The compose form: head with the actions, the address rows, attachments,
// the format bar and the editor. It works alone once it has its set-up and
// reports through the root's callbacks.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { confirm_dialog } from '../../bridge';
import type { OutgoingMessage } from '../../bridge/types';
import { AddressField } from '../../features/addressField/AddressField';
import { AiDraftButton, AiDraftRow, draft_placeholder, useDrafter } from '../../features/aiDraft/AiDraftRow';
import { make_suggest_addresses } from '../../features/addressField/suggest';
import {
  attachment_limit_error,
  carried_attachments,
  files_to_attachments,
  total_size,
} from '../../features/compose/attachments';
import { delete_draft } from '../../features/compose/draft_saver';
import type { ComposeAttachment, ComposeSetup, MessageFormat } from '../../features/compose/types';
import { FORMATTED_CONTENT, parse_fragment, strip_formatting } from '../../features/editor/convert';
import { FormatBar } from '../../features/editor/FormatBar';
import {
  can_render_dark,
  sanitize_compose_html,
  sanitize_message_html,
  sanitize_signature_html,
  strip_neutral_colors,
} from '../../features/body';
import { format_size, key_hint, parse_addresses } from '../../lib/display';
import { AttachmentIcon } from '../../lib/file_icon';
import { CloseIcon, PaperclipIcon, PaperPlaneIcon, TrashIcon } from '../../lib/icons';
import { FONT_FAMILIES, FONT_SIZES, font_style } from '../../lib/settings';
import * as fx from './effects';
import { NO_RECIPIENT, draft_indicator, window_title, type ActionEnd, type CloseParts, type FormAction, type FormState } from './model';
import { ComposeSession } from './session';
import { keep_recovery, recovered_form, type ComposeRecovery } from './recovery';
import { SEND_AGAIN_QUESTION, resume_pending } from './pending';
import {
  first_editor_content,
  first_signature_choice,
  initial_compose_fields,
  place_signature,
  sender_choices,
  signature_block,
  threading_fields,
} from './setup';
import { error_text } from '../../lib/error_text';

export interface ComposeViewProps {
  composeId: string;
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

// How often at most the window writes down its form while the user types.
export const KEEP_INTERVAL_MS = 250;

// Puts HTML into the editor through an inert document, so the live page
// never parses outside HTML itself, cleaned with the editor's profile
// whatever cleaned it before.
function fill(editor: HTMLElement, html: string) {
  const src = parse_fragment(sanitize_compose_html(html));
  editor.replaceChildren(...Array.from(src.childNodes).map((n) => editor.ownerDocument.importNode(n, true)));
}

function caret_to_start(el: HTMLElement) {
  el.focus();
  const sel = el.ownerDocument.getSelection();
  if (!sel) return;
  const r = el.ownerDocument.createRange();
  r.setStart(el, 0);
  r.collapse(true);
  sel.removeAllRanges();
  sel.addRange(r);
}

export function ComposeView({ composeId, setup, onClose, onSend, onDraftChanged, publishClose, resumed = null }: ComposeViewProps) {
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
  const deps = useMemo(() => ({ sanitize: sanitize_message_html }), []);
  const first = useMemo(() => {
    if (resumed) {
      const form = resumed.form;
      const fields = { to: form.to, cc: form.cc, bcc: form.bcc, subject: form.subject, body: resumed.body, from: form.from };
      const start = { html: resumed.body || '<br>', focus: 'editor' as const };
      return { fields, signature: form.signature, start, dark: resumed.dark, format: form.format };
    }
    const fields = initial_compose_fields(request, account, deps);
    const signature = first_signature_choice(request, library, account, fields.body);
    const block = signature_block(library, signature, sanitize_signature_html);
    const start = first_editor_content(request, fields.body, block, library?.placeAboveQuote ?? true, fields.to);
    const dark = setup.dark && can_render_dark(fields.body + (request.draft ? '' : block));
    const format: MessageFormat = request.draft ? (request.draft.html ? 'html' : 'plain') : setup.composeFormat;
    return { fields, signature, start, dark, format };
    // Computed once for the window's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const [threading] = useState(() => threading_fields(request));

  // The last send's end was not known when the window came back: Send asks first.
  const askBeforeSend = useRef(false);

  const [session] = useState(
    () =>
      new ComposeSession(
        setup,
        resumed ? recovered_form(resumed) : {
          to: first.fields.to,
          cc: first.fields.cc,
          bcc: first.fields.bcc,
          subject: first.fields.subject,
          from: first.fields.from,
          showBcc: setup.alwaysShowBcc || first.fields.bcc !== '',
          showFrom: setup.alwaysShowFrom || first.fields.from.toLowerCase() !== account.email.toLowerCase(),
          format: first.format,
          attachments: carried_attachments(request.draft ?? (request.mode === 'forward' ? request.source : null)),
          signature: first.signature,
          sending: false,
          error: null,
          draftState: 'none',
        },
        choices,
        threading,
        first.dark,
        {
          store: fx.draft_store(setup),
          fetchAttachment: (from) => fx.fetch_attachment(account.id, from),
        },
        resumed ? resumed.draftId : undefined,
      ),
  );
  const [state, setState] = useState<FormState>(() => session.form);
  const saver = session.saver;
  const editor = session.editor;
  const contents = session.contents;
  const dispatch = useCallback((a: FormAction) => session.dispatch(a), [session]);
  useLayoutEffect(() => {
    session.bind(setState, onDraftChanged);
    return () => session.unbind();
  }, [session, onDraftChanged]);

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
  const fileInput = useRef<HTMLInputElement | null>(null);

  // The window writes down its form and editor now and then, so that they
  // come back when its page has to start again (see recovery.ts).
  const keepTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const write = useCallback(() => {
    const el = session.editor.current;
    if (!el) return;
    keep_recovery(composeId, {
      setup,
      form: session.form,
      body: el.innerHTML,
      dark: first.dark,
      draftId: session.saver.draftId,
      dirty: session.saver.dirty,
      pending: session.step,
    });
  }, [composeId, setup, session, first]);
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

  // Fill the editor once, then watch it: filling is no change. A resumed
  // editor gets its content as it was shown; what was not saved yet is
  // saved again.
  useEffect(() => {
    const el = editor.current;
    if (!el) return;
    let html = first.start.html;
    if (first.dark && !resumed) html = strip_neutral_colors(html);
    fill(el, html);
    if (first.format === 'plain' && !resumed) strip_formatting(el);
    if (first.start.focus === 'editor') caret_to_start(el);
    else toInput.current?.focus();
    const obs = new MutationObserver(() => {
      saver.change();
      keep();
    });
    obs.observe(el, { childList: true, characterData: true, attributes: true, subtree: true });
    // With a save whose end is not known, the next save waits until the
    // window has found the draft that one left.
    if (resumed?.dirty && resumed.pending?.kind !== 'save') saver.change();
    keep();
    return () => obs.disconnect();
  }, [first, saver, editor, keep, resumed]);

  // A Send or save that was running when the page ended: look for what it
  // did before going on.
  useEffect(() => {
    if (!resumed?.pending) return;
    return resume_pending(resumed, session, {
      outcome: fx.step_outcome,
      newest: (folderId, limit) => fx.newest_messages(account.id, folderId, limit),
      store: fx.draft_store(setup),
      sent: (recipients) => void fx.notify_sent({ accountId: account.id, recipients }),
      draftChanged: onDraftChanged,
      close: onClose,
      askBeforeSend: () => (askBeforeSend.current = true),
    });
    // Once, for the record the window came back with.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => keep(), [state, keep]);

  useEffect(() => {
    fx.set_title(window_title(state.subject));
  }, [state.subject]);

  // The Send or Delete Draft under way: a quit waits for it instead of
  // cutting it off.
  const action = useRef<Promise<ActionEnd> | null>(null);
  const track = useCallback((run: () => Promise<ActionEnd>) => {
    if (action.current) return action.current;
    const p = run().finally(() => {
      if (action.current === p) action.current = null;
    });
    action.current = p;
    return p;
  }, []);

  useEffect(() => {
    publishClose({
      flush: async () => {
        await saver.flush();
        return saver.unsaved();
      },
      action: () => action.current,
    });
    return () => {
      publishClose(null);
      saver.clearTimer();
    };
  }, [publishClose, saver]);

  const suggest = useMemo(
    () =>
      make_suggest_addresses({
        enabled: setup.contactSuggestions,
        sources: setup.contactSources,
        known: setup.knownAddresses,
        ...fx.suggestion_commands,
      }),
    [setup.contactSuggestions, setup.contactSources, setup.knownAddresses],
  );

  const send = useCallback(async () => {
    const s = session.form;
    if (s.sending) return;
    if (parse_addresses(s.to).length === 0) return dispatch({ type: 'error', text: NO_RECIPIENT });
    const tooLarge = attachment_limit_error(s.attachments);
    if (tooLarge) return dispatch({ type: 'error', text: tooLarge });
    if (askBeforeSend.current) {
      if (!(await confirm_dialog(SEND_AGAIN_QUESTION, 'Send'))) return;
      askBeforeSend.current = false;
    }
    await track(async () => {
      dispatch({ type: 'sending', on: true });
      await saver.begin_closing();
      let message: OutgoingMessage;
      try {
        message = await session.build();
        session.mark({ kind: 'send', at: Date.now() });
        await onSend(message);
      } catch (e) {
        if (session.step) session.mark(null);
        saver.resume();
        dispatch({ type: 'error', text: error_text(e) });
        dispatch({ type: 'sending', on: false });
        return 'failed';
      }
      await saver.remove_held('Deleting the sent draft failed');
      onClose();
      return 'closing';
    });
  }, [dispatch, onClose, onSend, saver, session, track]);

  const deleteDraft = useCallback(async () => {
    await track(async () => {
      if (!(await delete_draft(saver, () => confirm_dialog('Delete this draft?', 'Delete')))) return 'open';
      onClose();
      return 'closing';
    });
  }, [onClose, saver, track]);

  // Ctrl+Enter (or Meta+Enter) sends from anywhere in the window.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        void send();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [send]);

  const switchFormat = async (format: MessageFormat) => {
    const el = editor.current;
    if (format === session.form.format) return;
    if (format === 'plain' && el) {
      if (
        el.querySelector(FORMATTED_CONTENT) &&
        !(await confirm_dialog('Switching to plain text removes formatting, links and images from this message.', 'Switch'))
      )
        return;
      strip_formatting(el);
    }
    dispatch({ type: 'format', format });
  };

  const chooseSignature = (id: string) => {
    dispatch({ type: 'signature', id });
    const el = editor.current;
    if (!el) return;
    place_signature(el, signature_block(library, id, sanitize_signature_html), {
      placeAboveQuote: library?.placeAboveQuote ?? true,
      dark: first.dark,
      plain: session.form.format === 'plain',
      strip_neutral_colors,
      sanitize: sanitize_compose_html,
    });
  };

  const pickFiles = async (list: FileList | null) => {
    const files = list ? Array.from(list) : [];
    if (fileInput.current) fileInput.current.value = '';
    if (files.length === 0) return;
    const r = await files_to_attachments(files);
    if ('error' in r) dispatch({ type: 'error', text: r.error });
    else dispatch({ type: 'addAttachments', list: r.ok });
  };

  const openAttachment = (a: ComposeAttachment) => {
    const own = a.data ?? contents.cached(a.key);
    const p = a.from && a.data === undefined ? fx.open_carried_attachment(account.id, a.from) : fx.open_file_data(a.name, own ?? '');
    p.catch((e) => dispatch({ type: 'error', text: error_text(e) }));
  };

  const store = session.has_store;
  const editorClass = ['compose-body', setup.quoteColors ? 'colored-quotes' : '', first.dark ? 'dark' : '', state.format === 'plain' ? 'plain' : '']
    .filter(Boolean)
    .join(' ');
  const editorStyle: CSSProperties & Record<string, string> = { ...font_style(setup.font) } as never;
  if (setup.quoteColors) {
    editorStyle['--q1'] = setup.quoteColors[0];
    editorStyle['--q2'] = setup.quoteColors[1];
    editorStyle['--q3'] = setup.quoteColors[2];
  }
  const title = window_title(state.subject);
  const indicator = draft_indicator(state.draftState);

  return (
    <div className="compose">
      <header className="compose-head" data-quorvane-drag-region>
        <h1 className="compose-title" dir="auto" data-quorvane-drag-region>
          {title}
        </h1>
        <span className={'draft-state' + (state.draftState === 'error' ? ' error' : '')} data-quorvane-drag-region>
          {indicator}
        </span>
        <span className="compose-actions">
          <select
            className="format-picker"
            aria-label="Message format"
            title="Message format"
            value={state.format}
            onChange={(e) => void switchFormat(e.target.value as MessageFormat)}
          >
            <option value="html">HTML</option>
            <option value="plain">Plain Text</option>
          </select>
          <button type="button" className="icon-btn" title="Attach Files" aria-label="Attach Files" onClick={() => fileInput.current?.click()}>
            <PaperclipIcon />
          </button>
          <input ref={fileInput} type="file" multiple hidden onChange={(e) => void pickFiles(e.target.files)} />
          <AiDraftButton drafter={drafter} view={aiView} />
          {store && (
            <button
              type="button"
              className="icon-btn"
              title="Delete Draft"
              aria-label="Delete Draft"
              disabled={state.sending}
              onClick={() => void deleteDraft()}
            >
              <TrashIcon />
            </button>
          )}
          <button type="button" className="send-btn" title={`Send (${key_hint('mod+Enter')})`} disabled={state.sending} onClick={() => void send()}>
            <PaperPlaneIcon size={16} />
            <span>{state.sending ? 'Sending…' : 'Send'}</span>
          </button>
        </span>
      </header>
      <div className="compose-rows">
        <div className="compose-row">
          <span className="compose-caption">To:</span>
          <AddressField value={state.to} onChange={(v) => dispatch({ type: 'field', field: 'to', value: v })} suggest={suggest} label="To" inputRef={toInput} />
          {!state.showBcc && (
            <button type="button" className="link-btn" onClick={() => dispatch({ type: 'showBcc' })}>
              Bcc
            </button>
          )}
          {!state.showFrom && (
            <button type="button" className="link-btn" onClick={() => dispatch({ type: 'showFrom' })}>
              From
            </button>
          )}
        </div>
        <div className="compose-row">
          <span className="compose-caption">Cc:</span>
          <AddressField value={state.cc} onChange={(v) => dispatch({ type: 'field', field: 'cc', value: v })} suggest={suggest} label="Cc" />
        </div>
        {state.showBcc && (
          <div className="compose-row">
            <span className="compose-caption">Bcc:</span>
            <AddressField value={state.bcc} onChange={(v) => dispatch({ type: 'field', field: 'bcc', value: v })} suggest={suggest} label="Bcc" />
          </div>
        )}
        <div className="compose-row">
          <span className="compose-caption">Subject:</span>
          <input
            className="compose-subject"
            type="text"
            aria-label="Subject"
            dir="auto"
            value={state.subject}
            onChange={(e) => dispatch({ type: 'field', field: 'subject', value: e.target.value })}
          />
        </div>
        {state.showFrom && (
          <div className="compose-row">
            <span className="compose-caption">From:</span>
            {choices.length > 1 ? (
              <select
                className="from-picker"
                aria-label="From"
                value={state.from}
                onChange={(e) => dispatch({ type: 'field', field: 'from', value: e.target.value })}
              >
                {choices.map((c) => (
                  <option key={c.email} value={c.email}>{`${c.name} <${c.email}>`}</option>
                ))}
              </select>
            ) : (
              <span className="from-address">{`${choices[0].name} <${choices[0].email}>`}</span>
            )}
            {library && library.signatures.length > 0 && (
              <>
                <span className="compose-caption">Signature:</span>
                <select
                  className="signature-picker"
                  aria-label="Signature"
                  value={state.signature}
                  onChange={(e) => chooseSignature(e.target.value)}
                >
                  <option value="">None</option>
                  {library.signatures.map((s) => (
                    <option key={s.id} value={s.id}>
                      {s.name || 'Untitled'}
                    </option>
                  ))}
                </select>
              </>
            )}
          </div>
        )}
      </div>
      <AiDraftRow drafter={drafter} view={aiView} placeholder={draft_placeholder(request.mode, !request.source)} />
      {state.attachments.length > 0 && (
        <div className="compose-attachments">
          {state.attachments.map((a) => (
            <span key={a.key} className="attachment-chip" title={`Double-click to open ${a.name}`} onDoubleClick={() => openAttachment(a)}>
              <AttachmentIcon name={a.name} />
              <span className="attachment-name" dir="auto">
                {a.name}
              </span>
              <span className="attachment-size">{format_size(a.size)}</span>
              <button
                type="button"
                className="attachment-remove"
                title={`Remove ${a.name}`}
                aria-label={`Remove ${a.name}`}
                onClick={() => dispatch({ type: 'removeAttachment', key: a.key })}
              >
                <CloseIcon size={12} />
              </button>
            </span>
          ))}
          {state.attachments.length > 1 && <span className="attachment-total">{format_size(total_size(state.attachments))} in all</span>}
        </div>
      )}
      {aiView.error && (
        <div className="compose-error ai-draft-error" role="alert">
          {aiView.error}
        </div>
      )}
      {state.format === 'html' && <FormatBar editor={editor} families={FONT_FAMILIES} sizes={FONT_SIZES} />}
      {state.error && (
        <div className="compose-error" role="alert">
          {state.error}
        </div>
      )}
      <div className="compose-body-area">
        <div
          ref={(el) => session.set_editor(el)}
          className={editorClass}
          style={editorStyle}
          contentEditable={state.format === 'plain' ? ('plaintext-only' as never) : true}
          suppressContentEditableWarning
          role="textbox"
          aria-multiline="true"
          aria-label="Message"
          dir="auto"
        />
      </div>
    </div>
  );
}
