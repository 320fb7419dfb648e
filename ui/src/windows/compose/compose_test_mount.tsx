// The compose window's root mounted for a test as the window would start:
// over a fake host, its module tree loaded afresh, then the host's
// "compose-init" delivered. The fake host keeps what the window hands it
// for a restart of its page, and counts its sends and saves, as the host
// does.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { vi } from 'vitest';
import type { FakeHost } from '../../bridge/fakeHost';
import type { AccountConfig, KeptCompose } from '../../bridge/types';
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

// The host's part: the window's record, files and step tally.
export class WindowMemory {
  setup: unknown = null;
  form: unknown = null;
  files = new Map<string, string>();
  sends = 0;
  saves = 0;
  mayHaveSent = false;

  answer(cmd: string, args: any, next: (cmd: string, args: any) => unknown): unknown {
    if (cmd === 'keep_compose_state') {
      if (args.setup === undefined && this.setup === null) throw "The window's set-up is not kept yet.";
      if (args.setup !== undefined) this.setup = args.setup;
      this.form = args.form;
      for (const key of [...this.files.keys()]) if (!args.fileKeys.includes(key)) this.files.delete(key);
      return null;
    }
    if (cmd === 'keep_compose_file') return void this.files.set(args.key, args.data);
    if (cmd === 'compose_state') {
      if (this.setup === null || this.form === null) return null;
      const k: KeptCompose = {
        setup: this.setup, form: this.form, files: Object.fromEntries(this.files), sends: this.sends, saves: this.saves, mayHaveSent: this.mayHaveSent,
      };
      return JSON.parse(JSON.stringify(k));
    }
    if (cmd === 'send_message') this.sends++;
    if (cmd === 'save_draft') this.saves++;
    const doubt = (text: unknown) => {
      if (String(text).includes('it may have been sent')) this.mayHaveSent = true;
    };
    const got = next(cmd, args);
    if (cmd === 'send_message') Promise.resolve(got).catch(doubt);
    if (cmd === 'compose_step_outcome')
      void Promise.resolve(got).then((o: any) => o?.kind === 'sendFailed' && doubt(o.error), () => {});
    return got;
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
