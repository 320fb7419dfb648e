// What a message leads to outside the list and the reader's text: its
// links, its attachments (a row's chips, the reader's Save and Open), a
// draft back into a compose window, and the raw source dialog. None of it
// changes a message, so none of it is optimistic.
import type { MessageAttachment, MessageDetail, MessageSummary } from '../../bridge/types';
import { link_action } from '../../features/actions/logic';
import { in_sentence } from '../../lib/display';
import type { MainContext } from './context';
import type { MainState } from './model';
import { current_folder } from './model';
import type { ReadingController } from './reading';
import { selection_count } from './selection';
import type { Target } from './target';
import { selection_target } from './target';

// What the person is told of an attachment they asked for.
export const not_found_text = (name?: string) => `Couldn't find ${name !== undefined ? in_sentence(name) : 'the attachment'} in the message`;
export const saved_text = (path: string) => `Saved to ${in_sentence(String(path), 'ltr')}`;

// The attachment a row's chip stands for: the one at the chip's place. A
// row kept from before places were listed has none, and finds nothing.
export function chip_attachment(message: MessageSummary, index: number, detail: MessageDetail): MessageAttachment | undefined {
  const place = message.attachmentPlaces[index];
  return place === undefined ? undefined : detail.attachments.find((a) => a.place === place);
}

export class ContentController {
  constructor(
    private readonly cx: MainContext,
    private readonly reading: ReadingController,
  ) {}

  private get state(): MainState {
    return this.cx.state;
  }

  // The raw source dialog, for exactly one message: a row's (the context
  // menu's target), else the message the reader shows (one opened inside a
  // conversation included), else the first target.
  showRawSource(t: Target | null = null): void {
    const s = this.state;
    if (t) {
      const message = t.head ?? t.messages[0];
      if (message) this.cx.dispatch({ type: 'rawSource', raw: { accountId: t.accountId, uidValidity: t.uidValidity, message } });
      return;
    }
    const sel = selection_target(s);
    if (!sel || selection_count(s.sel) !== 1) return;
    const message = s.sel.opened && s.sel.shown ? s.sel.opened : sel.messages[0];
    if (message) this.cx.dispatch({ type: 'rawSource', raw: { accountId: sel.accountId, uidValidity: sel.uidValidity, message } });
  }

  closeRawSource(): void {
    this.cx.dispatch({ type: 'rawSource', raw: null });
  }

  // An attachment chip of a list row: the attachment of the message's
  // detail at the chip's place (where its part lies in the message). Names
  // don't tell parts apart: two attachments may both be called "scan.pdf".
  // A place no attachment has opens nothing.
  async openRowAttachment(message: MessageSummary, index: number): Promise<void> {
    if (!this.state.accountId) return;
    const at = this.reading.placeOf(message);
    try {
      const detail = await this.reading.loadDetail(message, at);
      const att = chip_attachment(message, index, detail);
      if (!att) throw new Error(not_found_text(message.attachmentNames[index]));
      await this.cx.host.openAttachment(at.accountId, at.folderId, message.id, att.id, at.uidValidity);
    } catch (e) {
      this.cx.toastError(e, at, 'Opening the attachment');
    }
  }

  // The reader's attachment buttons, on the message it shows (or an entry
  // of its conversation), where that message was opened: attachment ids
  // are positions, so under another listing they name another file.
  saveAttachment(attachmentId: string, message: MessageDetail): void {
    const { cx } = this;
    if (!this.state.accountId) return;
    const at = this.reading.placeOf(message);
    cx.host.saveAttachment(at.accountId, at.folderId, message.id, attachmentId, at.uidValidity).then(
      (path) => cx.showToast(saved_text(path)),
      (e) => cx.toastError(e, at, 'Saving the attachment'),
    );
  }

  openAttachment(attachmentId: string, message: MessageDetail): void {
    const { cx } = this;
    if (!this.state.accountId) return;
    const at = this.reading.placeOf(message);
    cx.host.openAttachment(at.accountId, at.folderId, message.id, attachmentId, at.uidValidity).catch((e) => cx.toastError(e, at, 'Opening the attachment'));
  }

  // A draft opened from the Drafts folder (a double click) goes back into a
  // compose window.
  // It opens for the draft's own account, whichever is shown by then.
  async openDraft(message: MessageSummary): Promise<void> {
    if (current_folder(this.state)?.role !== 'drafts') return;
    const at = this.reading.placeOf(message);
    try {
      const draft = await this.reading.loadDraft(message, at);
      this.cx.composer?.({ mode: 'new', draft }, at.accountId, at.uidValidity);
    } catch (e) {
      this.cx.toastError(e, at, 'Opening the draft');
    }
  }

  // A link of the reader (or the host's compose-mailto): mailto starts a
  // message, http(s) goes to the system's browser, anything else nowhere.
  openLink(url: string): void {
    const action = link_action(url);
    if (!action) return;
    if (action.kind === 'compose') this.cx.composer?.({ mode: 'new', to: action.to });
    else this.cx.host.openUrl(action.url).catch((e) => this.cx.toastError(e));
  }
}
