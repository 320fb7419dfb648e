import { afterEach, expect, it, vi } from 'vitest';
import { FakeHost, loadBridge } from '../bridge/fakeHost';

interface Shown {
  title: string;
  options: { body?: string; sound?: string };
}

// The page's notification interface as the host's plugin provides it.
function fake_notifications(permission: string, answer = 'denied') {
  const shown: Shown[] = [];
  class FakeNotification {
    static permission = permission;
    static requestPermission = vi.fn(async () => answer);
    constructor(title: string, options: Shown['options']) {
      shown.push({ title, options });
    }
  }
  (globalThis as { Notification?: unknown }).Notification = FakeNotification;
  return { shown, FakeNotification };
}

afterEach(() => {
  delete window.__QUORVANE__;
  delete (globalThis as { Notification?: unknown }).Notification;
});

async function load(host: FakeHost | null) {
  await loadBridge(host);
  return import('./notify');
}

it('outside the host answers false at once', async () => {
  const { shown } = fake_notifications('granted');
  const { notify_desktop } = await load(null);
  expect(await notify_desktop([{ title: 'a', body: 'b' }])).toBe(false);
  expect(shown).toEqual([]);
});

it('shows every item, the sound on the first only', async () => {
  const { shown } = fake_notifications('granted');
  const { notify_desktop } = await load(new FakeHost());
  const ok = await notify_desktop([{ title: 'Ann', body: 'Hi' }, { title: 'Bob', body: 'Yo' }], 'Glass');
  expect(ok).toBe(true);
  expect(shown).toEqual([
    { title: 'Ann', options: { body: 'Hi', sound: 'Glass' } },
    { title: 'Bob', options: { body: 'Yo' } },
  ]);
});

it.each([
  ['the plugin says granted', true, 'denied', true],
  ['the user grants', false, 'granted', true],
  ['the user refuses', false, 'denied', false],
])('undecided permission: %s', async (_n, plugin, answer, ok) => {
  const { shown } = fake_notifications('default', answer);
  const host = new FakeHost();
  host.answer = (cmd) => (cmd === 'plugin:notification|is_permission_granted' ? plugin : null);
  const { notify_desktop } = await load(host);
  expect(await notify_desktop([{ title: 't', body: 'b' }], 'Nonsense')).toBe(ok);
  expect(shown).toEqual(ok ? [{ title: 't', options: { body: 'b' } }] : []);
});
