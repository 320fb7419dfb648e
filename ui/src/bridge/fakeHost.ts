// A stand-in for the shell's injected bridge object, for tests: records
// every call and lets a test answer or fail it and deliver events.
import type { HostEvent, InjectedHost } from './core';

export interface RecordedCall {
  cmd: string;
  payload: unknown;
  raw: string;
}

export class FakeHost implements InjectedHost {
  readonly label: string;
  calls: RecordedCall[] = [];
  listeners = new Map<number, { event: string; fn: (e: HostEvent<unknown>) => void; label: string | null }>();
  answer: (cmd: string, payload: any) => unknown = () => null;
  private nextId = 1;

  constructor(label = 'main') {
    this.label = label;
  }

  invoke(cmd: string, payload?: unknown): Promise<unknown> {
    // What crosses the bridge is JSON text: record exactly that.
    const raw = JSON.stringify(payload ?? {});
    this.calls.push({ cmd, payload: JSON.parse(raw), raw });
    if (cmd === 'plugin:event|listen') return Promise.resolve(this.nextId++);
    try {
      return Promise.resolve(this.answer(cmd, JSON.parse(raw)));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  on(id: number, event: string, fn: (e: HostEvent<unknown>) => void, label: string | null) {
    this.listeners.set(id, { event, fn, label });
  }

  off(id: number) {
    this.listeners.delete(id);
  }

  deliver(event: string, payload: unknown, target: string | null = null) {
    for (const [id, l] of this.listeners)
      if (l.event === event && (l.label === null || target === null || l.label === target)) l.fn({ event, id, payload });
  }
}

// Imports the bridge afresh with (or without) a host present, since
// `in_host` is fixed when the module loads.
export async function loadBridge(host: FakeHost | null) {
  const { vi } = await import('vitest');
  vi.resetModules();
  if (host) window.__QUORVANE__ = host;
  else delete window.__QUORVANE__;
  return import('./index');
}
