// The main window mounted for a test as the page would start it: over a
// fake host, its module tree loaded afresh (the bridge reads the host when
// it loads), then rendered; and taken down again with what it stored.
import { act, cleanup, render } from '@testing-library/react';
import { vi } from 'vitest';
import type { FakeHost } from '../../bridge/fakeHost';
import type { MainWindowProps } from './MainWindow';

// Each test mounts the whole window from fresh modules: slow on a busy machine.
vi.setConfig({ testTimeout: 30000 });

export async function mount(host: FakeHost, props: MainWindowProps = {}): Promise<void> {
  vi.resetModules();
  // The page asks the host for its open compose windows as it starts; a fake
  // host with no answer for that has none open (the real one answers a list).
  const invoke = host.invoke.bind(host);
  host.invoke = (cmd, payload) =>
    cmd === 'compose_windows' ? invoke(cmd, payload).then((v) => v ?? []) : invoke(cmd, payload);
  window.__QUORVANE__ = host;
  const { MainWindow } = await import('./MainWindow');
  await act(async () => {
    render(<MainWindow {...props} />);
  });
}

export function unmount(): void {
  cleanup();
  delete window.__QUORVANE__;
  localStorage.clear();
}
