// The compose window's root mounted for a test as the window would start:
// over a fake host, its module tree loaded afresh, then the host's
// "compose-init" delivered. The fake host keeps what the window hands it
// for a restart of its page, and follows what its sends and saves did, as
// the host does.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { vi } from 'vitest';
import type { FakeHost } from '../../bridge/fakeHost';
import type { AccountConfig, ComposeStepOutcome, KeptCompose } from '../../bridge/types';
import type { ComposeSetup } from '../../features/compose/types';
import { DEFAULT_SETTINGS } from '../../lib/settings';

let root: Root | null = null;

export const account: AccountConfig = { id: 'acc', kind: 'imap', name: 'W', email: 'me@x.test', displayName: 'Me' };

// What the host hands a new message's window, with `over` changed.
export function setup(over: Partial<ComposeSetup> = {}): ComposeSetup {
  return {
    request: { mode: 'new' }, account, sentFolderId: 'Sent', draftsFolderId: 'Drafts', trashFolderId: 'Trash',
    font: DEFAULT_SETTINGS.writingFont, quoteColors: null, dark: false, alwaysShowBcc: false, alwaysShowFrom: false,
    composeFormat: 'html', contactSuggestions: false, contactSources: DEFAULT_SETTINGS.contactSources,
    knownAddresses: [], signatures: null, ...over,
  };
}

// Lets answers and effects run; under fake timers only what is due now.
export const flush = () => act(async () => {
  for (let i = 0; i < 5; i++) {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(0);
    else await new Promise((r) => setTimeout(r, 0));
  }
});

// The host's part: the window's record, files, and what its steps did.
export class WindowMemory {
  setup: unknown = null;
  form: unknown = null;
  files = new Map<string, string>();
  sends = 0;
  saves = 0;
  mayHaveSent = false;
  sending = false;
  saving = false;
  sent = false;
  // The draft the steps left; undefined while none ended.
  draft: { id: string | null } | undefined = undefined;
  // How many characters of file contents the host keeps for the window.
  fileRoom = Infinity;
  // Commands the bridge refuses, once each, before the host sees them.
  refuse: string[] = [];

  answer(cmd: string, args: any, next: (cmd: string, args: any) => unknown): unknown {
    const refused = this.refuse.indexOf(cmd);
    if (refused >= 0) {
      this.refuse.splice(refused, 1);
      throw 'The host bridge could not read the message.';
    }
    if (cmd === 'keep_compose_state') {
      if (args.setup === undefined && this.setup === null) throw "The window's set-up is not kept yet.";
      if (args.setup !== undefined) this.setup = args.setup;
      this.form = args.form;
      for (const key of [...this.files.keys()]) if (!args.fileKeys.includes(key)) this.files.delete(key);
      return { mayHaveSent: this.mayHaveSent };
    }
    if (cmd === 'keep_compose_file') {
      let held = 0;
      for (const [key, data] of this.files) if (key !== args.key) held += data.length;
      if (held + args.data.length > this.fileRoom) throw "This window can't keep more attached files.";
      return void this.files.set(args.key, args.data);
    }
    if (cmd === 'compose_state') {
      if (this.setup === null || this.form === null) return null;
      const k: KeptCompose = {
        setup: this.setup, form: this.form, files: Object.fromEntries(this.files), sends: this.sends, saves: this.saves, mayHaveSent: this.mayHaveSent,
        sending: this.sending, saving: this.saving, sent: this.sent, ...(this.draft ? { draft: this.draft } : {}),
      };
      return JSON.parse(JSON.stringify(k));
    }
    // The host answers at once for a step that ended; while one runs, the
    // row gives what it will have done.
    if (cmd === 'compose_step_outcome' && !(args.step === 'send' ? this.sending : this.saving))
      return (args.step === 'send' ? this.lastSend : this.lastSave) ?? null;
    if (cmd === 'send_message') {
      this.sends++;
      this.sending = true;
    }
    if (cmd === 'save_draft') {
      this.saves++;
      this.saving = true;
    }
    let got: unknown;
    try {
      got = next(cmd, args);
    } catch (e) {
      got = Promise.reject(e);
    }
    // A row may answer a save with the draft's id alone.
    if (cmd === 'save_draft') got = Promise.resolve(got).then((a) => (a === null || typeof a === 'string' ? { draftId: a } : a));
    // A step ends with its answer; one whose page ended first ends when the
    // row gives the outcome the host would have seen.
    const ended = (step: string, o: ComposeStepOutcome) => (step === 'send' ? this.send_ended(o) : this.save_ended(o));
    if (cmd === 'send_message') Promise.resolve(got).then(() => ended('send', { kind: 'sent' }), (e) => ended('send', { kind: 'sendFailed', error: String(e) }));
    if (cmd === 'save_draft')
      Promise.resolve(got).then((a: any) => ended('save', { kind: 'saved', draftId: String(a.draftId) }), (e) => ended('save', { kind: 'saveFailed', error: String(e) }));
    if (cmd === 'delete_draft')
      Promise.resolve(got).then(() => {
        if (!this.draft || this.draft.id === null || this.draft.id === args.draftId) this.draft = { id: null };
      }, () => {});
    if (cmd === 'compose_step_outcome') void Promise.resolve(got).then((o: any) => o && ended(args.step, o), () => {});
    return got;
  }

  // The host's word on the last send and save that ended.
  lastSend: ComposeStepOutcome | null = null;
  lastSave: ComposeStepOutcome | null = null;

  private send_ended(o: ComposeStepOutcome) {
    this.lastSend = o;
    this.sending = false;
    if (o.kind === 'sent') this.sent = true;
    if (o.kind === 'sendFailed' && o.error.includes('it may have been sent')) this.mayHaveSent = true;
  }

  private save_ended(o: ComposeStepOutcome) {
    this.lastSave = o;
    this.saving = false;
    if (o.kind === 'saved') this.draft = { id: o.draftId };
  }
}

const memories = new WeakMap<FakeHost, WindowMemory>();

// The host's memory for the window, set up on first use.
export function window_memory(host: FakeHost): WindowMemory {
  let memory = memories.get(host);
  if (memory) return memory;
  memory = new WindowMemory();
  memories.set(host, memory);
  const m = memory;
  const next = (cmd: string, args: any) => host_answers.get(host)!(cmd, args);
  host_answers.set(host, host.answer);
  // The test may set its answers later: they are read at each call.
  Object.defineProperty(host, 'answer', {
    get: () => (cmd: string, args: any) => m.answer(cmd, args, next),
    set: (f) => host_answers.set(host, f),
    configurable: true,
  });
  return memory;
}
const host_answers = new WeakMap<FakeHost, (cmd: string, payload: any) => unknown>();

export async function mount(host: FakeHost, s: ComposeSetup) {
  window_memory(host);
  vi.resetModules();
  window.__QUORVANE__ = host;
  const { ComposeWindowRoot } = await import('./ComposeWindowRoot');
  const el = document.createElement('div');
  document.body.append(el);
  await act(async () => {
    root = createRoot(el);
    root.render(<ComposeWindowRoot id="c1" />);
  });
  await flush();
  await act(async () => host.deliver('compose-init', s));
  await flush();
  return el;
}

// The window's page starts again: what the host keeps stays, the page is
// gone, and the new page mounts.
export async function restart(host: FakeHost, s: ComposeSetup) {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  return mount(host, s);
}

export function unmount() {
  act(() => root?.unmount());
  root = null;
  delete window.__QUORVANE__;
  document.body.innerHTML = '';
  sessionStorage.clear();
}

export function type(input: HTMLInputElement, value: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  act(() => {
    set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
