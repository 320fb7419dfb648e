// The compose window's root mounted for a test as the window would start:
// over a fake host, its module tree loaded afresh, then the host's
// "compose-init" delivered.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { vi } from 'vitest';
import type { FakeHost } from '../../bridge/fakeHost';
import type { AccountConfig } from '../../bridge/types';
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

export async function mount(host: FakeHost, s: ComposeSetup) {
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

// The window's page starts again: what it wrote into the session storage
// stays, the rest of the page is gone, and the new page mounts.
export async function restart(host: FakeHost, s: ComposeSetup) {
  const kept = Array.from({ length: sessionStorage.length }, (_, i) => sessionStorage.key(i)!).map((k) => [k, sessionStorage.getItem(k)!]);
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  sessionStorage.clear();
  for (const [k, v] of kept) sessionStorage.setItem(k, v);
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
