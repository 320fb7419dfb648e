// Autosave of one compose window: a change restarts a 4-second timer; saves
// run one after another through a queue, each replacing the draft the
// previous one left; Send and Delete Draft set the closing flag and wait
// for the queue, so no save starts after them and none is cut off. The
// saver is the window's one record of what the server does not have yet:
// a change made while a save, a send or a close runs marks it again.
import type { OutgoingMessage } from '../../bridge/types';
import type { DraftSaveState } from './types';
import { error_text } from '../../lib/error_text';

export const AUTOSAVE_DELAY_MS = 4000;

export interface DraftStore {
  folderId: string;
  save: (message: OutgoingMessage, replaceId: string | null) => Promise<string>;
  remove: (draftId: string) => Promise<void>;
  // The UIDVALIDITY a draft of the window was saved (or opened) under.
  uidValidity?: (draftId: string) => number | null;
  // True once the account's folder list, asked for by a save, proved to
  // hold no Drafts folder: the window then has nowhere to save, as
  // without a store.
  nowhere?: () => boolean;
}

export interface DraftSaverHooks {
  build: () => Promise<OutgoingMessage>;
  // Answers when the message is complete (no file is still being read).
  ready?: () => Promise<unknown>;
  indicator: (state: DraftSaveState) => void;
  // After a save: the new id and the id given up (null when none or the same).
  saved: (draftId: string, replaced: string | null) => void;
  // After the held draft was removed (Delete Draft, after a send).
  removed?: (draftId: string) => void;
  log?: (message: string, error: unknown) => void;
}

// Why a close must not go ahead silently: the last save failed, or the
// message changed and has no Drafts folder to be saved in.
export type Unsaved = { kind: 'failed'; error: string } | { kind: 'nowhere' };

export class DraftSaver {
  draftId: string | null;
  changed = false;
  closing = false;
  // Any change since the window opened or since the last successful save;
  // kept also without a Drafts folder, where `changed` never rises.
  dirty = false;
  lastError: string | null = null;
  // Saves queued or running: the first one has no draft id to show yet but
  // will leave a draft on the server.
  private inFlight = 0;
  private queue: Promise<void> = Promise.resolve();
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private store: DraftStore | null,
    private hooks: DraftSaverHooks,
    draftId: string | null = null,
    private delay = AUTOSAVE_DELAY_MS,
  ) {
    this.draftId = draftId;
  }

  // A change of the message. While Send or Delete Draft runs it is only
  // marked: a failed send goes on from it.
  change(): void {
    this.dirty = true;
    if (!this.store || this.store.nowhere?.()) return;
    this.changed = true;
    if (!this.closing) this.start_timer();
  }

  private start_timer(): void {
    this.clearTimer();
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.enqueue();
    }, this.delay);
  }

  clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  // Clears the timer and answers when the queue, this save included, ran.
  flush(): Promise<void> {
    this.clearTimer();
    return this.enqueue();
  }

  // Stops autosave (Send, Delete Draft) and answers when the queue is empty.
  begin_closing(): Promise<void> {
    this.closing = true;
    this.clearTimer();
    return this.queue;
  }

  // Saves wait until `p` has settled: a window that came back during a save
  // first learns which draft that save left, the one the next replaces.
  // Until then it counts as a save under way (Delete Draft waits for it).
  hold_until(p: Promise<unknown>): void {
    this.inFlight++;
    this.queue = this.queue
      .then(() => p)
      .then(
        () => {},
        () => {},
      )
      .finally(() => this.inFlight--);
  }

  // A window that came back: what its page had not saved yet is still not
  // saved, and says so from the first record on, though no save starts
  // until the window has learnt what the step it was cut off in did.
  carry(dirty: boolean, changed: boolean): void {
    this.dirty = dirty;
    if (this.store) this.changed = changed;
  }

  // A failed send: the window goes on as before, autosave included, and
  // what changed before or during the send is saved.
  resume(): void {
    this.closing = false;
    if (this.changed) this.start_timer();
  }

  // Before the window goes: saves until the newest change is in a draft (a
  // change made while a save ran is saved after it), then answers what
  // would still be lost. Send or Delete Draft begun meanwhile ends it.
  async settle(): Promise<Unsaved | null> {
    do await this.flush();
    while (this.store && !this.closing && this.changed && this.lastError === null);
    return this.unsaved();
  }

  // What would be lost by closing now, or null.
  unsaved(): Unsaved | null {
    if (this.closing || !this.dirty) return null;
    if (!this.store || this.store.nowhere?.()) return { kind: 'nowhere' };
    if (this.changed && this.lastError !== null) return { kind: 'failed', error: this.lastError };
    return null;
  }

  // Whether Delete Draft has anything to delete or to ask about: a change
  // not yet saved, a draft held, or a save under way that will leave one.
  has_draft(): boolean {
    return this.changed || this.draftId !== null || this.inFlight > 0;
  }

  // Removes the held draft; answers the id removed. A failure is logged;
  // with `failed`, it is also handed there and the draft stays held (the
  // server still has it).
  async remove_held(logText: string, failed?: (e: unknown) => void): Promise<string | null> {
    const id = this.draftId;
    if (!this.store || id === null) return null;
    try {
      await this.store.remove(id);
    } catch (e) {
      this.hooks.log?.(logText, e);
      if (failed) {
        failed(e);
        return null;
      }
    }
    this.hooks.removed?.(id);
    return id;
  }

  private enqueue(): Promise<void> {
    this.inFlight++;
    const run = this.queue.then(() => this.save_once()).finally(() => this.inFlight--);
    this.queue = run.catch(() => {});
    return this.queue;
  }

  private async save_once(): Promise<void> {
    // A file still being read is part of the message: the save waits for
    // it, and only then looks whether there is anything to save.
    await this.hooks.ready?.();
    const store = this.store;
    if (!store || this.closing || !this.changed) return;
    this.changed = false;
    this.hooks.indicator('saving');
    const previous = this.draftId;
    try {
      const message = await this.hooks.build();
      const id = await store.save(message, previous);
      this.draftId = id;
      this.lastError = null;
      if (!this.changed) this.dirty = false;
      this.hooks.saved(id, previous === null || previous === id ? null : previous);
      this.hooks.indicator(this.closing ? 'none' : 'saved');
    } catch (e) {
      // No Drafts folder after all: nothing to retry, and a close says so.
      if (store.nowhere?.()) {
        this.lastError = null;
        this.hooks.indicator('none');
        return;
      }
      // The next change or flush retries; no timer is started.
      this.changed = true;
      this.lastError = error_text(e);
      this.hooks.log?.('Saving the draft failed', e);
      this.hooks.indicator('error');
    }
  }
}

// After a send: removes the draft of the message that went. Answers null
// when it is gone (or there was none), else why it stayed in Drafts (the
// server could not be reached, or what named it names no one draft any
// more). The message went all the same: the window still closes, and the
// person hears in the main window that the draft stayed.
export function remove_sent_draft(saver: DraftSaver): Promise<string | null> {
  return removal_failure(saver, 'Deleting the sent draft failed');
}

// Removes the draft the saver holds: null when it went, else why not.
async function removal_failure(saver: DraftSaver, logText: string): Promise<string | null> {
  let error: unknown = null;
  await saver.remove_held(logText, (e) => (error = e ?? 'failed'));
  return error === null ? null : error_text(error);
}

// Delete Draft. Nothing to delete: the window just closes. Otherwise, once
// the user agrees, autosave stops, the save under way (the first one too,
// which has no id yet) is waited for, and the draft it left is removed.
// Answers whether the window should close. A draft that could not be
// deleted (the server could not be reached, or what named it names no one
// draft any more) stays, and so does the window, saying why (`failed`).
export async function delete_draft(
  saver: DraftSaver,
  confirm: () => Promise<boolean>,
  failed: (text: string) => void = () => {},
): Promise<boolean> {
  if (!saver.has_draft()) return true;
  if (!(await confirm())) return false;
  await saver.begin_closing();
  const error = await removal_failure(saver, 'Deleting the draft failed');
  if (error === null) return true;
  saver.resume();
  failed(`The draft was not deleted: ${error}`);
  return false;
}
