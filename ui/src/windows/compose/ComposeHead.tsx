// The window's head: the title (the subject), the draft indicator and the
// actions: format picker, Attach Files, Draft with AI, Delete Draft (with a
// Drafts folder) and Send. The bar is the window's drag region.
import { useRef } from 'react';
import { AiDraftButton } from '../../features/aiDraft/AiDraftRow';
import type { AiDraftView, Drafter } from '../../features/aiDraft/drafter';
import type { MessageFormat } from '../../features/compose/types';
import { key_hint } from '../../lib/display';
import { PaperclipIcon, PaperPlaneIcon, TrashIcon } from '../../lib/icons';
import { draft_indicator, window_title, type FormState } from './model';

export interface ComposeHeadProps {
  state: FormState;
  // The account has a Drafts folder: the draft can be deleted.
  hasStore: boolean;
  drafter: Drafter;
  aiView: AiDraftView;
  onFormat: (format: MessageFormat) => Promise<void>;
  // Picked files, to be read into attachments.
  onAttach: (files: File[]) => void;
  onSend: () => Promise<void>;
  onDeleteDraft: () => Promise<void>;
}

export function ComposeHead({ state, hasStore, drafter, aiView, onFormat, onAttach, onSend, onDeleteDraft }: ComposeHeadProps) {
  const fileInput = useRef<HTMLInputElement | null>(null);

  const pickFiles = (list: FileList | null) => {
    const files = list ? Array.from(list) : [];
    if (fileInput.current) fileInput.current.value = '';
    if (files.length > 0) onAttach(files);
  };

  const title = window_title(state.subject);
  const indicator = draft_indicator(state.draftState);

  return (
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
          onChange={(e) => void onFormat(e.target.value as MessageFormat)}
        >
          <option value="html">HTML</option>
          <option value="plain">Plain Text</option>
        </select>
        {/* Off while sending: the message has gone to the host without a file picked now. */}
        <button
          type="button"
          className="icon-btn"
          title="Attach Files"
          aria-label="Attach Files"
          disabled={state.sending}
          onClick={() => fileInput.current?.click()}
        >
          <PaperclipIcon />
        </button>
        <input ref={fileInput} type="file" multiple hidden onChange={(e) => pickFiles(e.target.files)} />
        <AiDraftButton drafter={drafter} view={aiView} />
        {hasStore && (
          <button
            type="button"
            className="icon-btn"
            title="Delete Draft"
            aria-label="Delete Draft"
            disabled={state.sending}
            onClick={() => void onDeleteDraft()}
          >
            <TrashIcon />
          </button>
        )}
        <button type="button" className="send-btn" title={`Send (${key_hint('mod+Enter')})`} disabled={state.sending} onClick={() => void onSend()}>
          <PaperPlaneIcon size={16} />
          <span>{state.sending ? 'Sending…' : 'Send'}</span>
        </button>
      </span>
    </header>
  );
}
