import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, it } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  delete window.__QUORVANE__;
  document.body.innerHTML = '';
});

async function mount(host: FakeHost) {
  const { vi } = await import('vitest');
  vi.resetModules();
  window.__QUORVANE__ = host;
  const { MainWindow } = await import('./MainWindow');
  const el = document.createElement('div');
  document.body.append(el);
  await act(async () => {
    createRoot(el).render(<MainWindow />);
  });
  return el;
}

it('shows the version that app_info answers', async () => {
  const host = new FakeHost();
  host.answer = (cmd) => (cmd === 'app_info' ? { version: '0.1.83', build: 'abc1234' } : null);
  const el = await mount(host);
  expect(el.querySelector('[data-testid="version"]')?.textContent).toBe('Version 0.1.83');
  expect(host.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:window|'))).toEqual(['app_info']);
});

it('shows a failure text unchanged', async () => {
  const host = new FakeHost();
  host.answer = () => {
    throw 'app_info failed';
  };
  const el = await mount(host);
  expect(el.querySelector('[role="alert"]')?.textContent).toBe('app_info failed');
});
