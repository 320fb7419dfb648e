// The summary panel under the reader's subject, and the hook that gives the
// reader its Summarize button and panel. The reply is the model's text and
// is shown as text: React writes it as a text node, never as markup.
import { useState, useSyncExternalStore, type ReactNode } from 'react';
import { CloseIcon, SparklesIcon } from '../../lib/icons';
import { Summaries, shown_summary, type SummaryHost, type SummaryState, type SummaryTarget } from './summaries';
import './aiSummary.css';

export function SummaryPanel({ summary, onClose, onOpenAiSettings }: {
  summary: SummaryState;
  onClose: () => void;
  onOpenAiSettings: () => void;
}) {
  let body: ReactNode;
  switch (summary.state) {
    case 'loading':
      body = <div className="ai-summary-muted">Summarizing…</div>;
      break;
    case 'done':
      body = <div className="ai-summary-text selectable" dir="auto">{summary.text}</div>;
      break;
    case 'error':
      body = <div className="ai-summary-error error-text" dir="auto">{summary.text}</div>;
      break;
    case 'setup':
      body = (
        <div className="ai-summary-setup">
          <span>Choose an AI model to summarize mail.</span>
          <button type="button" className="ai-summary-setup-btn" onClick={onOpenAiSettings}>
            Set Up AI…
          </button>
        </div>
      );
      break;
  }
  return (
    <div className={`ai-summary ${summary.state}`} role="status" aria-live="polite">
      <div className="ai-summary-head">
        <SparklesIcon size={15} />
        <span className="ai-summary-title">AI Summary</span>
        <button type="button" className="ai-summary-close" title="Close Summary" aria-label="Close Summary" onClick={onClose}>
          <CloseIcon size={13} />
        </button>
      </div>
      {body}
    </div>
  );
}

// What the reader takes: the button's pressed state and action, and the
// panel to place under the subject (null when none shows).
export interface ReaderSummary {
  pressed: boolean;
  onToggle: () => void;
  panel: ReactNode;
}

// One store per main window: its cache lives as long as the window and is
// never stored.
export function useReaderSummary(
  host: SummaryHost,
  key: string | null,
  target: () => Omit<SummaryTarget, 'key'> | null,
  onOpenAiSettings: () => void,
): ReaderSummary {
  const [store] = useState(() => new Summaries(host));
  const snap = useSyncExternalStore(store.subscribe, store.get);
  const shown = shown_summary(snap, key);
  return {
    pressed: shown !== null,
    onToggle: () => {
      const t = key === null ? null : target();
      void store.toggle(t && key !== null ? { ...t, key } : null);
    },
    panel: shown && <SummaryPanel summary={shown} onClose={() => store.close(key)} onOpenAiSettings={onOpenAiSettings} />,
  };
}
