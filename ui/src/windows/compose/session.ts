// One compose window's working parts outside React: the latest form state,
// the editor element, the attachment contents, the draft saver, and the
// outgoing message built from them. The view renders `form` and calls in.
import type { OutgoingMessage } from '../../bridge/types';
import { strip_neutral_colors } from '../../features/body';
import { DraftSaver, type DraftStore } from '../../features/compose/draft_saver';
import { AttachmentContents, build_outgoing_message, type Threading } from '../../features/compose/outgoing';
import type { AttachmentSource, ComposeSetup, SenderChoice } from '../../features/compose/types';
import { outgoing_bodies } from '../../features/editor/convert';
import { font_size_px, font_stack } from '../../lib/settings';
import { adopt_saved_attachments, form_reducer, is_autosave_change, type ActionEnd, type FormAction, type FormState } from './model';
import type { PendingStep } from './pending';

export interface SessionPorts {
  store: DraftStore | null;
  fetchAttachment: (from: AttachmentSource) => Promise<string>;
}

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
    this.contents = new AttachmentContents(ports.fetchAttachment);
    const store = ports.store;
    this.saver = new DraftSaver(
      store && {
        ...store,
        // The step is written down as ended only once the saver holds the
        // new draft's id (in `saved`): a restart in between would save
        // against the id that save replaced and leave a second draft.
        save: async (message, replaceId) => {
          this.mark({ kind: 'save', at: Date.now() });
          try {
            return await store.save(message, replaceId);
          } catch (e) {
            this.mark(null);
            throw e;
          }
        },
      },
      {
        build: () => this.build(),
        indicator: (state) => this.dispatch({ type: 'draftState', state }),
        saved: (id, replaced) => {
          if (this.step?.kind === 'save') this.mark(null);
          this.draftChanged(id, replaced);
          const store = ports.store;
          if (!store) return;
          const moved = adopt_saved_attachments(this.form.attachments, store.folderId, (k) => this.contents.cached(k));
          if (moved) this.dispatch({ type: 'replaceAttachments', list: moved });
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
