// One compose window's working parts outside React: the latest form state,
// the editor element, the attachment contents and the files being read,
// the draft saver, and the outgoing message built from them. The view
// renders `form` and calls in.
import type { OutgoingMessage } from '../../bridge/types';
import { strip_neutral_colors } from '../../features/body';
import { DraftSaver, type DraftStore } from '../../features/compose/draft_saver';
import { files_to_attachments } from '../../features/compose/attachments';
import { AttachmentContents, build_outgoing_message, type Threading } from '../../features/compose/outgoing';
import type { AttachmentSource, ComposeAttachment, ComposeSetup, SenderChoice } from '../../features/compose/types';
import { error_text } from '../../lib/error_text';
import { outgoing_bodies } from '../../features/editor/convert';
import { font_size_px, font_stack } from '../../lib/settings';
import { adopt_saved_attachments, form_reducer, is_autosave_change, type ActionEnd, type FormAction, type FormState } from './model';
import type { PendingStep } from './pending';

export interface SessionPorts {
  store: DraftStore | null;
  fetchAttachment: (from: AttachmentSource) => Promise<string>;
  // The attachments of a saved draft, in its order.
  draftAttachments: (folderId: string, draftId: string) => Promise<{ id: string; name: string }[]>;
}

// The text when an attachment known to be in the held draft cannot be had
// from there: the window neither saves nor sends without it.
export const unfetched_text = (name: string, why: string) => `Couldn't fetch the attached file ${name} from the saved draft again: ${why}`;

type DraftChanged = (draftId: string | null, replaced: string | null) => void;

export class ComposeSession {
  form: FormState;
  readonly editor: { current: HTMLDivElement | null } = { current: null };
  readonly contents: AttachmentContents;
  readonly saver: DraftSaver;
  // Set by the view while mounted: shows a new form state; reports a draft
  // change to the window.
  private render: ((form: FormState) => void) | null = null;
  private draftChanged: DraftChanged = () => {};
  // The Send or draft save under way, for a window whose page starts again
  // (pending.ts); the view writes it down at once on every change.
  step: PendingStep | null = null;
  private stepChanged: () => void = () => {};
  // A send may already have gone (its end was not confirmed): every later
  // Send of this window asks first. Kept over a restart of the page.
  askBeforeSend = false;
  // Files being read into attachments, each answering its failure or null;
  // their names are kept, so that a restart can name what it lost.
  private reads = new Map<Promise<string | null>, string[]>();
  // The keys of the attachments of the message built last.
  private builtKeys: string[] = [];
  // The Send, Delete Draft or resumed send under way: a close or quit waits
  // for it instead of cutting it off.
  private running: Promise<ActionEnd> | null = null;

  constructor(
    readonly setup: ComposeSetup,
    form: FormState,
    readonly choices: SenderChoice[],
    readonly threading: Threading,
    readonly dark: boolean,
    private ports: SessionPorts,
    draftId: string | null = setup.request.draft?.id ?? null,
  ) {
    this.form = form;
    // The attachments the last successful save carried, by key.
    let savedKeys: ReadonlySet<string> = new Set();
    this.contents = new AttachmentContents(ports.fetchAttachment, (a) => this.from_held_draft(a));
    const store = ports.store;
    this.saver = new DraftSaver(
      store && {
        ...store,
        // The step is written down as ended only once the saver holds the
        // new draft's id (in `saved`): a restart in between would save
        // against the id that save replaced and leave a second draft.
        save: async (message, replaceId) => {
          const keys = this.builtKeys;
          this.mark({ kind: 'save', at: Date.now() });
          try {
            const id = await store.save(message, replaceId);
            savedKeys = new Set(keys);
            return id;
          } catch (e) {
            this.mark(null);
            throw e;
          }
        },
      },
      {
        build: () => this.build(),
        // A file still being read joins the save.
        ready: () => this.files_read(),
        indicator: (state) => this.dispatch({ type: 'draftState', state }),
        saved: (id, replaced) => {
          this.draftChanged(id, replaced);
          const store = ports.store;
          if (store) {
            const moved = adopt_saved_attachments(this.form.attachments, store.folderId, (k) => this.contents.cached(k), savedKeys);
            if (moved) this.dispatch({ type: 'replaceAttachments', list: moved });
          }
          // Written down with the attachments as they now are: a restart
          // must not look for them in the draft this save replaced.
          if (this.step?.kind === 'save') this.mark(null);
        },
        removed: (id) => this.draftChanged(null, id),
        log: (m, e) => console.error(m, e),
      },
      draftId,
    );
  }

  // Runs `run` as the step under way, unless one runs already (that one is
  // answered).
  track(run: () => Promise<ActionEnd>): Promise<ActionEnd> {
    if (this.running) return this.running;
    const p = run().finally(() => {
      if (this.running === p) this.running = null;
    });
    this.running = p;
    return p;
  }

  action(): Promise<ActionEnd> | null {
    return this.running;
  }

  on_step(write: () => void): void {
    this.stepChanged = write;
  }

  mark(step: PendingStep | null): void {
    this.step = step;
    this.stepChanged();
  }

  // The host could not tell whether a send went: from now on Send asks.
  may_have_sent(): void {
    this.askBeforeSend = true;
    this.stepChanged();
  }

  // Reads picked files into attachments, all of them or none (the error
  // says why). Saves and Send wait for reads under way.
  add_files(files: readonly File[]): Promise<string | null> {
    const read = files_to_attachments(files).then((r) => {
      if ('error' in r) {
        this.dispatch({ type: 'error', text: r.error });
        return r.error;
      }
      this.dispatch({ type: 'addAttachments', list: r.ok });
      return null;
    });
    this.reads.set(read, files.map((f) => f.name));
    this.stepChanged();
    void read.finally(() => {
      this.reads.delete(read);
      this.stepChanged();
    });
    return read;
  }

  // The names of the files being read.
  get reading(): string[] {
    return [...this.reads.values()].flat();
  }

  // Answers once no file is being read: the failure of one of those that
  // were, or null.
  async files_read(): Promise<string | null> {
    let failed: string | null = null;
    while (this.reads.size > 0) for (const e of await Promise.all(this.reads.keys())) failed ??= e;
    return failed;
  }

  // An attachment known only to be in the held draft: its part is the one
  // of that draft with the same name, counted among the same-named ones.
  private async from_held_draft(a: ComposeAttachment): Promise<string> {
    const store = this.ports.store;
    const draftId = this.saver.draftId;
    if (!store || draftId === null) throw unfetched_text(a.name, 'the window holds no draft');
    let parts: { id: string; name: string }[];
    try {
      parts = await this.ports.draftAttachments(store.folderId, draftId);
    } catch (e) {
      throw unfetched_text(a.name, error_text(e));
    }
    const nth = this.form.attachments.filter((x) => x.inDraft && x.name === a.name).findIndex((x) => x.key === a.key);
    const part = parts.filter((p) => p.name === a.name)[nth];
    if (!part) throw unfetched_text(a.name, 'it is not in the draft');
    try {
      return await this.ports.fetchAttachment({ folderId: store.folderId, messageId: draftId, attachmentId: part.id });
    } catch (e) {
      throw unfetched_text(a.name, error_text(e));
    }
  }

  bind(render: (form: FormState) => void, draftChanged: DraftChanged): void {
    this.render = render;
    this.draftChanged = draftChanged;
  }

  unbind(): void {
    this.render = null;
  }

  set_editor(el: HTMLDivElement | null): void {
    this.editor.current = el;
  }

  get has_store(): boolean {
    return this.ports.store !== null;
  }

  // Every change of the form goes through here, so that autosave sees the
  // changes that count.
  dispatch(a: FormAction): void {
    const before = this.form;
    const after = form_reducer(before, a);
    this.form = after;
    this.render?.(after);
    if (is_autosave_change(before, after)) this.saver.change();
  }

  build(): Promise<OutgoingMessage> {
    const s = this.form;
    this.builtKeys = s.attachments.map((a) => a.key);
    const sender = this.choices.find((c) => c.email === s.from) ?? this.choices[0];
    const font = { stack: font_stack(this.setup.font), size: font_size_px(this.setup.font) };
    const bodies = outgoing_bodies(this.editor.current, s.format, font, this.dark ? strip_neutral_colors : undefined);
    return build_outgoing_message(
      {
        from: sender,
        primary: this.setup.account.email,
        to: s.to,
        cc: s.cc,
        bcc: s.bcc,
        subject: s.subject,
        bodies,
        threading: this.threading,
        attachments: s.attachments,
      },
      this.contents,
    );
  }
}
