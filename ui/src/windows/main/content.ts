// What a message leads to outside the list and the reader's text: its
// links, its attachments (a row's chips, the reader's Save and Open), a
// draft back into a compose window, and the raw source dialog. None of it
// changes a message, so none of it is optimistic.
import type { MessageDetail, MessageSummary } from '../../bridge/types';
import { link_action } from '../../features/actions/logic';
import type { MainContext } from './context';
import type { MainState } from './model';
import { current_folder, message_folder_id } from './model';
import type { ReadingController } from './reading';
import { targets_of } from './rows';
import { selected_ids } from './selection';

export class ContentController {
  constructor(
    private readonly cx: MainContext,
    private readonly reading: ReadingController,
  ) {}

  private get state(): MainState {
    return this.cx.state;
  }

  // The raw source dialog, for exactly one selected message: the one
  // opened inside a conversation, else the opened message, else the first
  // target.
  showRawSource(): void {
    const s = this.state;
    if (!s.accountId || selected_ids(s.sel).length !== 1) return;
    const targets = targets_of(s);
    const message = s.sel.openConvKey ? targets[0] : s.sel.opened ?? targets[0];
    if (message) this.cx.dispatch({ type: 'rawSource', raw: { accountId: s.accountId, message } });
  }

  closeRawSource(): void {
    this.cx.dispatch({ type: 'rawSource', raw: null });
  }

  // An attachment chip of a list row: the attachment of the message's
  // detail whose name is the chip's, else the one at the chip's place.
  async openRowAttachment(message: MessageSummary, index: number): Promise<void> {
    const s = this.state;
    const accountId = s.accountId;
    if (!accountId) return;
    const folderId = message_folder_id(s, message);
    try {
      const detail = await this.reading.loadDetail(message);
      const name = message.attachmentNames[index];
      const att = (name !== undefined ? detail.attachments.find((a) => a.name === name) : undefined) ?? detail.attachments[index];
      if (!att) throw new Error(`Couldn't find ${name ?? 'the attachment'} in the message`);
      await this.cx.host.openAttachment(accountId, folderId, message.id, att.id);
    } catch (e) {
      this.cx.toastError(e);
    }
  }

  // The reader's attachment buttons, on the message it shows.
  saveAttachment(attachmentId: string, message: MessageDetail): void {
    const { cx } = this;
    const accountId = this.state.accountId;
    if (!accountId) return;
    cx.host.saveAttachment(accountId, message_folder_id(this.state, message), message.id, attachmentId).then(
      (path) => cx.showToast(`Saved to ${path}`),
      (e) => cx.toastError(e),
    );
  }

  openAttachment(attachmentId: string, message: MessageDetail): void {
    const { cx } = this;
    const accountId = this.state.accountId;
    if (!accountId) return;
    cx.host.openAttachment(accountId, message_folder_id(this.state, message), message.id, attachmentId).catch((e) => cx.toastError(e));
  }

  // A draft opened from the Drafts folder (a double click) goes back into a
  // compose window.
  async openDraft(message: MessageSummary): Promise<void> {
    if (current_folder(this.state)?.role !== 'drafts') return;
    try {
      const draft = await this.reading.loadDetail(message);
      this.cx.composer?.({ mode: 'new', draft });
    } catch (e) {
      this.cx.toastError(e);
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
