// The automatic update checks' timers: 20 s after start (or after they are
// turned on), then every 6 h from that same moment; turning them off stops
// both.
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { CHECK_EVERY_MS, FIRST_CHECK_MS, use_updater, type UpdaterPlugin } from './updater';

vi.mock('../../bridge', async (original) => ({ ...(await original<typeof import('../../bridge')>()), in_host: true }));

let plugin: UpdaterPlugin & { check: ReturnType<typeof vi.fn> };
beforeEach(() => {
  vi.useFakeTimers();
  plugin = {
    check: vi.fn(async () => null),
    install: vi.fn(async () => {}),
    close: vi.fn(async () => {}),
    version: vi.fn(async () => '1.0.0'),
    restart: vi.fn(async () => {}),
  };
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const mount = (enabled: boolean) =>
  renderHook(({ on }) => use_updater(on, () => {}, plugin), { initialProps: { on: enabled } });

it('checks 20 s after start, then every 6 h counted from the start', async () => {
  mount(true);
  await advance(FIRST_CHECK_MS - 1);
  expect(plugin.check).not.toHaveBeenCalled();
  await advance(1);
  expect(plugin.check).toHaveBeenCalledTimes(1);
  await advance(CHECK_EVERY_MS - FIRST_CHECK_MS - 1);
  expect(plugin.check).toHaveBeenCalledTimes(1);
  await advance(1);
  expect(plugin.check).toHaveBeenCalledTimes(2);
  await advance(CHECK_EVERY_MS);
  expect(plugin.check).toHaveBeenCalledTimes(3);
});

it.each([
  ['before the first check', FIRST_CHECK_MS - 1],
  ['after the first check', FIRST_CHECK_MS + 1],
])('turning automatic checks off %s cancels both timers; turning them on starts afresh', async (_when, after) => {
  const hook = mount(true);
  await advance(after);
  const before = plugin.check.mock.calls.length;
  hook.rerender({ on: false });
  await advance(3 * CHECK_EVERY_MS);
  expect(plugin.check).toHaveBeenCalledTimes(before);
  hook.rerender({ on: true });
  await advance(FIRST_CHECK_MS - 1);
  expect(plugin.check).toHaveBeenCalledTimes(before);
  await advance(1);
  expect(plugin.check).toHaveBeenCalledTimes(before + 1);
});

it('with automatic checks off from the start nothing is checked', async () => {
  mount(false);
  await advance(2 * CHECK_EVERY_MS);
  expect(plugin.check).not.toHaveBeenCalled();
});
