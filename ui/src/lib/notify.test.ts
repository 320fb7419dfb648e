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

// The page's notification interface answers "show" or "error" once the
// desktop's notification service has (or has not) taken the notice.
it.each<[string, (n: EventTarget) => void, unknown]>([
  ['the service shows it', (n) => n.dispatchEvent(new Event('show')), { kind: 'shown' }],
  [
    'no service answers',
    (n) => n.dispatchEvent(Object.assign(new Event('error'), { message: 'no desktop notification service' })),
    { kind: 'failed', reason: 'no desktop notification service' },
  ],
])('a checked notice says what became of it: %s', async (_n, answer, outcome) => {
  const made: EventTarget[] = [];
  class EventNotification extends EventTarget {
    static permission = 'granted';
    constructor() {
      super();
      made.push(this);
    }
  }
  (globalThis as { Notification?: unknown }).Notification = EventNotification;
  const { notify_desktop_checked } = await load(new FakeHost());
  const checked = notify_desktop_checked({ title: 'Quorvane', body: 'b' });
  await new Promise((r) => setTimeout(r, 0));
  expect(made).toHaveLength(1);
  answer(made[0]);
  expect(await checked).toEqual(outcome);
});

it('a checked notice that nothing answers is not called shown', async () => {
  (globalThis as { Notification?: unknown }).Notification = class extends EventTarget {
    static permission = 'granted';
  };
  const { notify_desktop_checked } = await load(new FakeHost());
  expect(await notify_desktop_checked({ title: 'Quorvane', body: 'b' }, '', 10)).toEqual({
    kind: 'failed',
    reason: 'the notification service did not answer',
  });
});
