// The drafting row's logic: the state, the instruction, the AI error, and
// one step of undo (the top part as it was, and the subject the draft
// replaced). The compose window supplies the editor, the subject and the
// message's context; the host only completes the text.
import type { AiSettings } from '../../bridge/types';
import {
  draft_text_to_html,
  drafting_prompt,
  drafting_system_prompt,
  insert_at_start,
  nodes_above_signature,
  nodes_html,
  notes_text,
  split_subject_line,
  type DraftingInput,
} from './prompt';
import { error_text as as_text } from '../../lib/error_text';

export type AiDraftState = 'closed' | 'open' | 'busy' | 'setup';

export interface AiDraftView {
  state: AiDraftState;
  instruction: string;
  error: string | null;
  canUndo: boolean;
}

export interface DraftHost {
  getAiSettings(): Promise<AiSettings>;
  aiComplete(prompt: string, system?: string | null): Promise<string>;
}

export interface DraftContext {
  editor: () => HTMLElement | null;
  subject: () => string;
  setSubject: (subject: string) => void;
  // The mode, the source, the sender and the To text as they are now.
  message: () => Pick<DraftingInput, 'mode' | 'source' | 'sender' | 'to'>;
  openAiSettings: () => void;
}

export const NOTHING_TO_GO_ON = 'Say what the message should be about, or type a few notes in the message first.';

export class Drafter {
  private view: AiDraftView = { state: 'closed', instruction: '', error: null, canUndo: false };
  private undo: string | null = null;
  private previousSubject: string | null = null;
  private aiSubject: string | null = null;
  private listeners = new Set<() => void>();
  // Set when the window's form goes away: an answer after that has no
  // editor to go into and is dropped.
  private disposed = false;
  // A request is in flight: it stays the one request until it ends, however
  // the row is closed and opened meanwhile (the head button only shows or
  // hides the row), so one gesture never lands two answers.
  private inFlight = false;

  constructor(private readonly host: DraftHost, private readonly ctx: DraftContext) {}

  readonly subscribe = (fn: () => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };
  readonly get = (): AiDraftView => this.view;

  private set(change: Partial<AiDraftView>) {
    this.view = { ...this.view, ...change, canUndo: this.undo !== null };
    this.listeners.forEach((fn) => fn());
  }

  dispose() {
    this.disposed = true;
  }

  // The head button "Draft with AI".
  toggle() {
    if (this.view.state !== 'closed') return this.set({ state: 'closed' });
    this.set({ state: this.inFlight ? 'busy' : 'open' });
  }

  setInstruction(text: string) {
    this.set({ instruction: text });
  }

  // "Set Up AI…" in the setup note.
  setUp() {
    this.set({ state: 'open' });
    this.ctx.openAiSettings();
  }

  async draft(): Promise<void> {
    if (this.inFlight) return;
    this.inFlight = true;
    try {
      await this.request();
    } finally {
      this.inFlight = false;
    }
  }

  private async request(): Promise<void> {
    const editor = this.ctx.editor();
    if (!editor) return;
    const notes = notes_text(nodes_above_signature(editor));
    const message = this.ctx.message();
    const isNew = !message.source;
    if (isNew && !this.view.instruction.trim() && !notes) return this.set({ error: NOTHING_TO_GO_ON });
    this.set({ state: 'busy', error: null });
    let result: { answer: string; wantSubject: boolean };
    try {
      const settings = await this.host.getAiSettings();
      if (!settings.provider) return this.set({ state: 'setup' });
      const subject = this.ctx.subject();
      const wantSubject = isNew && (!subject.trim() || subject === this.aiSubject);
      const prompt = drafting_prompt({
        ...message,
        subject: wantSubject ? '' : subject,
        instruction: this.view.instruction,
        notes,
      });
      const hasSignature = editor.querySelector('.qv-signature') !== null;
      result = { answer: await this.host.aiComplete(prompt, drafting_system_prompt(hasSignature, wantSubject)), wantSubject };
    } catch (e) {
      if (!this.disposed) this.set({ state: 'open', error: as_text(e) });
      return;
    }
    const live = this.ctx.editor();
    if (this.disposed) return;
    // A Send began while the model wrote: the answer has no editor to go
    // into and is dropped, and the row is ready again (a failed send keeps
    // the window).
    if (!live) return this.set({ state: 'open' });
    const { subject, body } = result.wantSubject ? split_subject_line(result.answer) : { subject: null, body: result.answer };
    if (subject !== null) {
      this.previousSubject = this.ctx.subject();
      this.ctx.setSubject(subject);
      this.aiSubject = subject;
    } else {
      this.previousSubject = null;
    }
    // The top part as it is now, with anything typed while the model wrote,
    // is what Undo brings back.
    const top = nodes_above_signature(live);
    this.undo = nodes_html(top);
    top.forEach((n) => n.remove());
    insert_at_start(live, `${draft_text_to_html(body)}<br><br>`);
    this.set({ state: 'open' });
  }

  undoDraft() {
    const editor = this.ctx.editor();
    if (this.undo === null || !editor) return;
    nodes_above_signature(editor).forEach((n) => n.remove());
    insert_at_start(editor, this.undo);
    this.undo = null;
    if (this.previousSubject !== null) {
      this.ctx.setSubject(this.previousSubject);
      this.previousSubject = null;
      this.aiSubject = null;
    }
    this.set({});
  }
}
