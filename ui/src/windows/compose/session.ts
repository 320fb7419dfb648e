// One compose window's working parts outside React: the latest form state,
// the editor element, the attachment contents and the files being read
// (and which of them the host holds), the draft saver, and the outgoing
// message built from them. The view renders `form` and calls in.
import type { OutgoingMessage } from '../../bridge/types';
import { sanitize_compose_html, strip_neutral_colors } from '../../features/body';
import { DraftSaver, type DraftStore } from '../../features/compose/draft_saver';
import { attachment_limit_error, files_to_attachments } from '../../features/compose/attachments';
import { AttachmentContents, build_outgoing_message, is_unreadable_attachment, type PartsFetch, type Threading } from '../../features/compose/outgoing';
import type { ComposeSetup, SenderChoice } from '../../features/compose/types';
import { outgoing_bodies, type WritingFont } from '../../features/editor/convert';
import { holds_page_images, keep_page_images } from '../../features/editor/pasted_images';
import { in_sentence } from '../../lib/display';
import { font_size_px, font_stack } from '../../lib/settings';
import { adopt_saved_attachments, form_reducer, is_autosave_change, type ActionEnd, type ErrorAbout, type FormAction, type FormState } from './model';
import { error_text } from '../../lib/error_text';

export interface SessionPorts {
  store: DraftStore | null;
  // Reads carried attachments, several parts of one message at once.
  fetchAttachments: PartsFetch;
  // Hands an attachment's content to the host, which keeps it for a
  // restart of the page; fails when the host refuses it.
  keepFile: (key: string, data: string) => Promise<void>;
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
  private stepChanged: () => void = () => {};
  // The attachment contents the host said it holds, and those handed over
  // whose answer has not come.
  private kept = new Set<string>();
  private handing = new Set<string>();
  // Contents the host did not take, with the attachments the form listed
  // then (null: any record that reaches the host may make room, as for a
  // file handed over before the window's first record).
  private refused = new Map<string, { data: string; listed: string[] | null }>();
  // A send may already have gone (its end was not confirmed): every later
  // Send of this window asks first. Kept over a restart of the page.
  askBeforeSend = false;
  // Files being read into attachments, each answering its failure or null;
  // their names are kept, so that a restart can name what it lost.
  private reads = new Map<Promise<string | null>, string[]>();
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
    // Contents the window had fetched before its page started again.
    fetched: ReadonlyMap<string, string> = new Map(),
  ) {
    this.form = form;
    for (const a of form.attachments) if (a.data !== undefined) this.kept.add(a.key);
    for (const key of fetched.keys()) this.kept.add(key);
    this.contents = new AttachmentContents(ports.fetchAttachments, (key, data) => this.keep_file(key, data), fetched);
    const store = ports.store;
    this.saver = new DraftSaver(
      store && {
        ...store,
        // A save's end is written down as seen only once the saver holds
        // the new draft's id (in `saved`): a page that starts again in
        // between asks the host which draft it left, instead of saving
        // against the id that save replaced and leaving a second draft.
        save: (message, replaceId) => {
          this.write_now();
          return store.save(message, replaceId);
        },
      },
      {
        // An attachment that cannot be read is named at once, not only
        // when the person sends.
        build: () =>
          this.build().catch((e: unknown) => {
            if (is_unreadable_attachment(e)) this.dispatch({ type: 'error', text: e, about: this.error_about(e) });
            throw e;
          }),
        // A file still being read joins the save.
        ready: () => this.files_read(),
        indicator: (state) => this.dispatch({ type: 'draftState', state }),
        saved: (id, replaced) => {
          this.draftChanged(id, replaced);
          const store = ports.store;
          if (store) {
            const moved = adopt_saved_attachments(this.form.attachments, store.folderId, (k) => this.contents.cached(k));
            if (moved) this.dispatch({ type: 'replaceAttachments', list: moved });
          }
          // Written down at once: a page that starts again has nothing of
          // this save left to look for.
          this.write_now();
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

  // Writes the record down at once: a step is handed to the host, and the
  // page that may come back must have the form as that step took it.
  write_now(): void {
    this.stepChanged();
  }

  // A file counts as kept only once the host says so. A refusal for want
  // of room is shown at once; the content is handed over again once a
  // record without one of the files listed then has reached the host.
  private keep_file(key: string, data: string): void {
    if (this.kept.has(key) || this.handing.has(key)) return;
    this.handing.add(key);
    this.refused.delete(key);
    this.ports.keepFile(key, data).then(
      () => {
        this.handing.delete(key);
        this.kept.add(key);
      },
      (e) => {
        this.handing.delete(key);
        const text = error_text(e);
        const full = text.includes(NO_ROOM);
        this.refused.set(key, { data, listed: full ? this.form.attachments.map((a) => a.key) : null });
        const a = this.form.attachments.find((x) => x.key === key);
        if (full && a) this.dispatch({ type: 'error', text: not_kept_text(a.name) });
        else console.error('Keeping an attached file for a restart failed', e);
      },
    );
  }

  // A record the host took lists `keys`: files it refused are handed over
  // again where room may have been made.
  record_kept(keys: readonly string[]): void {
    const now = new Set(keys);
    for (const [key, r] of [...this.refused]) {
      if (!now.has(key)) this.refused.delete(key);
      else if (r.listed === null || r.listed.some((k) => !now.has(k))) this.keep_file(key, r.data);
    }
  }

  // A forward reads the attachments it carries as it opens, under the
  // identity its message was listed with: a move of that message later
  // (the person's own, or another client's) changes nothing of what goes.
  // One that cannot be read is named at once; nothing goes in its place.
  read_carried(): void {
    if (this.setup.request.mode !== 'forward') return;
    const carried = this.form.attachments.filter((a) => a.from && a.data === undefined);
    this.contents.load(carried);
    // The first file in the row that could not be read is the one named.
    void Promise.allSettled(carried.map((a) => this.contents.content(a))).then((ends) => {
      const at = ends.findIndex((e) => e.status === 'rejected' && is_unreadable_attachment(e.reason));
      const failed = ends[at];
      if (failed?.status === 'rejected') this.dispatch({ type: 'error', text: failed.reason as string, about: { attachment: carried[at].key } });
    });
  }

  // The attachment a build's failure `e` speaks of: the first of the form
  // whose read failed, when `e` is such a failure. Its error goes with it.
  error_about(e: unknown): ErrorAbout | undefined {
    if (!is_unreadable_attachment(e)) return undefined;
    const a = this.form.attachments.find((x) => this.contents.failed_read(x.key));
    return a ? { attachment: a.key } : undefined;
  }

  // The host could not tell whether a send went: from now on Send asks.
  may_have_sent(): void {
    this.askBeforeSend = true;
    this.stepChanged();
  }

  // Reads picked files into attachments, all of them or none (the error
  // says why). Saves and Send wait for reads under way.
  add_files(files: readonly File[]): Promise<string | null> {
    // Nothing larger than a message can carry is read: the size says so
    // before the content takes memory.
    const sizes = files.map((f) => ({ key: '', name: f.name, size: f.size, mimeType: '' }));
    const tooLarge = attachment_limit_error([...this.form.attachments, ...sizes]);
    if (tooLarge) {
      this.dispatch({ type: 'error', text: tooLarge, about: 'attachments' });
      return Promise.resolve(tooLarge);
    }
    const read = files_to_attachments(files).then((r) => {
      if ('error' in r) {
        this.dispatch({ type: 'error', text: r.error });
        return r.error;
      }
      this.dispatch({ type: 'addAttachments', list: r.ok });
      // Handed over once listed in the form, so that no record written in
      // between drops them.
      for (const a of r.ok) if (a.data !== undefined) this.keep_file(a.key, a.data);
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
    // An image the page holds at a page address takes its bytes first: what
    // leaves holds the image the editor shows.
    const editor = this.editor.current;
    if (editor && holds_page_images(editor)) return this.keep_images().then(() => this.build_now());
    return this.build_now();
  }

  // Gives pasted images their bytes; one that cannot be read goes, and the
  // window says so.
  keep_images(): Promise<void> {
    const editor = this.editor.current;
    if (!editor) return Promise.resolve();
    return keep_page_images(editor, (text) => this.dispatch({ type: 'error', text }));
  }

  private build_now(): Promise<OutgoingMessage> {
    const s = this.form;
    const sender = this.choices.find((c) => c.email === s.from) ?? this.choices[0];
    const font = { stack: font_stack(this.setup.font), size: font_size_px(this.setup.font) };
    const bodies = message_bodies(this.editor.current, s.format, font, this.dark);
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

// The outgoing bodies of the editor, made here only: what leaves holds what
// the person put in the editor and nothing of the window. Whatever brought
// it into the editor (a paste or a drop the engine made, a quote, a
// signature), no form control, style sheet or script leaves in a message:
// the HTML passes the editor's own sanitiser profile, after dark editing
// took out its neutral colours.
export function message_bodies(
  editor: HTMLElement | null,
  format: 'html' | 'plain',
  font: WritingFont,
  dark: boolean,
): { html: string; text: string } {
  return outgoing_bodies(editor, format, font, (html) => sanitize_compose_html(dark ? strip_neutral_colors(html) : html));
}

// The host's words when a window's files would pass what it keeps.
const NO_ROOM = "can't keep more attached files";

export const not_kept_text = (file: string) => {
  const name = in_sentence(file);
  return `This window can't keep ${name} in case it has to start again: its attached files take too much room. If it does, attach ${name} again.`;
};
