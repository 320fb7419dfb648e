// The form's two ends: Send (the button and Ctrl+Enter) and Delete Draft,
// each tracked while under way, and what the window root needs from the
// form before the window goes (the draft flush and that step).
import { useCallback, useEffect } from 'react';
import { confirm_dialog } from '../../bridge';
import type { OutgoingMessage } from '../../bridge/types';
import { attachment_limit_error } from '../../features/compose/attachments';
import { delete_draft, remove_sent_draft } from '../../features/compose/draft_saver';
import { sent_recipients } from '../../features/compose/outgoing';
import { error_text } from '../../lib/error_text';
import { parse_addresses } from '../../lib/display';
import { NO_RECIPIENT, type CloseParts, type ErrorAbout } from './model';
import { may_have_been_sent, SEND_AGAIN_QUESTION } from './pending';
import type { ComposeSession } from './session';

export interface SendAndClosePorts {
  onClose: () => void;
  onSend: (message: OutgoingMessage) => Promise<void>;
  // The message went: the main window hears whom to, and why its draft
  // stayed in Drafts when it did.
  onSent: (recipients: string[], draftKept: string | null) => void;
  publishClose: (parts: CloseParts | null) => void;
}

export interface FormEnds {
  send: () => Promise<void>;
  deleteDraft: () => Promise<void>;
}

export function useSendAndClose(session: ComposeSession, { onClose, onSend, onSent, publishClose }: SendAndClosePorts): FormEnds {
  const saver = session.saver;

  useEffect(() => {
    publishClose({
      flush: () => saver.settle(),
      action: () => session.action(),
      sending: () => session.form.sending,
    });
    return () => {
      publishClose(null);
      saver.clearTimer();
    };
  }, [publishClose, saver, session]);

  const send = useCallback(async () => {
    if (session.form.sending) return;
    // Pressed while Delete Draft asks or runs: the send follows once the
    // person kept the draft.
    const running = session.action();
    if (running && (await running.catch(() => 'failed' as const)) === 'closing') return;
    const s = session.form;
    if (s.sending) return;
    if (parse_addresses(s.to).length === 0) return session.dispatch({ type: 'error', text: NO_RECIPIENT });
    const tooLarge = attachment_limit_error(s.attachments);
    if (tooLarge) return session.dispatch({ type: 'error', text: tooLarge, about: 'attachments' });
    // Once a send may have gone, every later one may repeat it: ask each time.
    if (session.askBeforeSend && !(await confirm_dialog(SEND_AGAIN_QUESTION, 'Send'))) return;
    await session.track(async () => {
      session.dispatch({ type: 'sending', on: true });
      await saver.begin_closing();
      let message: OutgoingMessage;
      let about: ErrorAbout | undefined;
      try {
        // What the window shows goes: a file still being read is waited
        // for, and the whole is checked against the limit once more.
        const unread = await session.files_read();
        if (unread) throw unread;
        const over = attachment_limit_error(session.form.attachments);
        if (over) {
          about = 'attachments';
          throw over;
        }
        message = await session.build();
      } catch (e) {
        saver.resume();
        session.dispatch({ type: 'error', text: error_text(e), about: about ?? session.error_about(e) });
        session.dispatch({ type: 'sending', on: false });
        return 'failed';
      }
      session.write_now();
      try {
        await onSend(message);
      } catch (e) {
        saver.resume();
        const text = error_text(e);
        // The host could not tell whether the message went: the next Send asks.
        if (may_have_been_sent(text)) session.may_have_sent();
        session.dispatch({ type: 'error', text });
        session.dispatch({ type: 'sending', on: false });
        // Written down at once: a page that starts again does not show
        // this failure a second time.
        session.write_now();
        return 'failed';
      }
      // A page that starts again before this ends learns from the host
      // that the message went, and finishes it the same way.
      onSent(sent_recipients(message), await remove_sent_draft(saver));
      onClose();
      return 'closing';
    });
  }, [onClose, onSend, onSent, saver, session]);

  const deleteDraft = useCallback(async () => {
    await session.track(async () => {
      const confirm = () => confirm_dialog('Delete this draft?', 'Delete');
      if (!(await delete_draft(saver, confirm, (text) => session.dispatch({ type: 'error', text })))) return 'open';
      onClose();
      return 'closing';
    });
  }, [onClose, saver, session]);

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

  return { send, deleteDraft };
}
