// The reader's summaries: at most one state on show (tied to the reader key
// it was started for) and a cache of finished texts for the window's life.
// Several requests may be in flight for different keys; each writes its own
// cache entry, and only the one whose key the state still holds changes
// what the panel shows, so a slow answer never replaces the panel of a
// summary started later for another message.
import type { AiSettings, MessageDetail, MessageSummary } from '../../bridge/types';
import { build_summary_prompt, summary_system_prompt } from './prompt';
import { error_text as as_text } from '../../lib/error_text';

export type SummaryStateName = 'loading' | 'done' | 'error' | 'setup';

export interface SummaryState {
  key: string;
  state: SummaryStateName;
  text: string;
}

export interface SummaryHost {
  getAiSettings(): Promise<AiSettings>;
  aiComplete(prompt: string, system?: string | null): Promise<string>;
}

// What the reader shows when the button is pressed: the message, and for a
// conversation its entries as the reader lists them (newest first).
export interface SummaryTarget {
  key: string;
  message: MessageDetail;
  conversation: readonly MessageSummary[] | null;
  loadMessage: (m: MessageSummary) => Promise<MessageDetail>;
}

export interface SummarySnapshot {
  state: SummaryState | null;
  cache: ReadonlyMap<string, string>;
}

// The panel for a key: the state when it is the key's, else a cached text.
export function shown_summary(snap: SummarySnapshot, key: string | null): SummaryState | null {
  if (key === null) return null;
  if (snap.state && snap.state.key === key) return snap.state;
  const text = snap.cache.get(key);
  return text === undefined ? null : { key, state: 'done', text };
}

// The messages to quote, oldest first: the shown one as it is, every other
// entry loaded, all at once; one failed load fails the whole summary.
export function summary_messages(t: SummaryTarget): Promise<MessageDetail[]> {
  if (!t.conversation) return Promise.resolve([t.message]);
  const oldestFirst = [...t.conversation].reverse();
  return Promise.all(
    oldestFirst.map((s) =>
      s.id === t.message.id && s.folderId === t.message.folderId ? Promise.resolve(t.message) : t.loadMessage(s),
    ),
  );
}

export class Summaries {
  private snap: SummarySnapshot = { state: null, cache: new Map() };
  private listeners = new Set<() => void>();

  constructor(private readonly host: SummaryHost) {}

  readonly subscribe = (fn: () => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };
  readonly get = (): SummarySnapshot => this.snap;

  private set(next: Partial<SummarySnapshot>) {
    this.snap = { ...this.snap, ...next };
    this.listeners.forEach((fn) => fn());
  }

  private setState(state: SummaryState | null) {
    this.set({ state });
  }

  // A state change of a run lands only while the state is still its key's.
  private settle(key: string, state: SummaryStateName, text = '') {
    if (this.snap.state?.key === key) this.setState({ key, state, text });
  }

  // The close button and a second press: the cached text is forgotten and
  // the state cleared. A request still running is not stopped: its answer
  // enters the cache when it comes.
  close(key: string | null) {
    if (key === null) return;
    const cache = new Map(this.snap.cache);
    cache.delete(key);
    this.set({ cache, state: null });
  }

  // The Summarize button.
  async toggle(target: SummaryTarget | null): Promise<void> {
    if (!target) return;
    const { key } = target;
    if (shown_summary(this.snap, key)) return this.close(key);
    this.setState({ key, state: 'loading', text: '' });
    try {
      const settings = await this.host.getAiSettings();
      if (!settings.provider) return this.settle(key, 'setup');
      const messages = await summary_messages(target);
      const reply = await this.host.aiComplete(build_summary_prompt(messages), summary_system_prompt);
      const cache = new Map(this.snap.cache);
      cache.set(key, reply);
      this.set({ cache });
      this.settle(key, 'done', reply);
    } catch (e) {
      this.settle(key, 'error', as_text(e));
    }
  }
}
