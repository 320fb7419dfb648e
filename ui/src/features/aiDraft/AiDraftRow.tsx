// The drafting row of a compose window, its head button and its error box.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { SparklesIcon } from '../../lib/icons';
import { Drafter, type AiDraftView, type DraftContext, type DraftHost } from './drafter';
import type { DraftMode } from './prompt';
import './aiDraft.css';

// One drafter for the window's life; its answer is dropped once the form is
// gone.
export function useDrafter(host: DraftHost, ctx: DraftContext): [Drafter, AiDraftView] {
  const [drafter] = useState(() => new Drafter(host, ctx));
  useEffect(() => () => drafter.dispose(), [drafter]);
  return [drafter, useSyncExternalStore(drafter.subscribe, drafter.get)];
}

export function draft_placeholder(mode: DraftMode, isNew: boolean): string {
  if (isNew) return 'What should the message say?';
  return mode === 'forward' ? 'What should the note say? (optional)' : 'What should the reply say? (optional)';
}

export function AiDraftButton({ drafter, view }: { drafter: Drafter; view: AiDraftView }) {
  const on = view.state !== 'closed';
  return (
    <button
      type="button"
      className={`icon-btn ai-draft-btn${on ? ' on' : ''}`}
      title="Draft with AI"
      aria-label="Draft with AI"
      aria-pressed={on}
      onClick={() => drafter.toggle()}
    >
      <SparklesIcon />
    </button>
  );
}

export function AiDraftRow({ drafter, view, placeholder }: { drafter: Drafter; view: AiDraftView; placeholder: string }) {
  const input = useRef<HTMLInputElement | null>(null);
  const formShown = view.state === 'open' || view.state === 'busy';
  useEffect(() => {
    if (formShown) input.current?.focus();
  }, [formShown]);
  if (view.state === 'closed') return null;
  const busy = view.state === 'busy';
  return (
    <div className="ai-draft">
      <SparklesIcon className="ai-draft-icon" size={16} />
      {view.state === 'setup' ? (
        <div className="ai-draft-setup">
          <span>Choose an AI model to draft messages.</span>
          <button type="button" className="primary-btn" onClick={() => drafter.setUp()}>
            Set Up AI…
          </button>
        </div>
      ) : (
        <form
          className="ai-draft-form"
          onSubmit={(e) => {
            e.preventDefault();
            void drafter.draft();
          }}
        >
          <input
            ref={input}
            type="text"
            className="ai-draft-input"
            aria-label="Instruction for the AI"
            dir="auto"
            placeholder={placeholder}
            value={view.instruction}
            disabled={busy}
            onChange={(e) => drafter.setInstruction(e.target.value)}
            onKeyDown={(e) => {
              // Ctrl+Enter sends the message: the form is not submitted and
              // the key goes on to the window.
              if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) e.preventDefault();
            }}
          />
          {view.canUndo && !busy && (
            <button type="button" className="link-btn" onClick={() => drafter.undoDraft()}>
              Undo
            </button>
          )}
          <button type="submit" className="primary-btn" disabled={busy}>
            {busy ? 'Drafting…' : view.canUndo ? 'Redraft' : 'Draft'}
          </button>
        </form>
      )}
    </div>
  );
}
