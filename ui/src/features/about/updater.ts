// The updater's state machine, driven through the shell's updater plugin.
// It lives in the main window; the settings window asks the main window
// for a check with an event.
import { useCallback, useEffect, useState } from 'react';
import { appVersion, in_host, invoke, restartApp, subscribe } from '../../bridge';

export type UpdaterState =
  | { status: 'idle' }
  | { status: 'checking' }
  | { status: 'available'; version: string; notes: string; date: string | null }
  | { status: 'current'; version: string }
  | { status: 'downloading'; version: string; received: number; total: number | null }
  | { status: 'restarting'; version: string }
  // Installed, but the application did not restart (a compose window the
  // user kept called the restart off): it runs from the next start.
  | { status: 'installed'; version: string }
  | { status: 'error'; message: string; version: string | null };

export interface UpdateRecord {
  rid: number;
  currentVersion?: string;
  version: string;
  date?: string | null;
  body?: string | null;
}

// "Installed" (the host's own): the package is verified and in place, and
// only the restart is left.
export type ProgressEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }
  | { event: 'Installed' };

export const CHECK_TIMEOUT_MS = 30_000;
export const FIRST_CHECK_MS = 20_000;
export const CHECK_EVERY_MS = 21_600_000;
export const NETWORK_ERROR_TEXT = "Couldn't reach the update server. Check your connection and try again.";

export function update_error_text(failure: unknown): string {
  const text = String(failure instanceof Error ? failure.message : failure).replace(/^Error: /, '');
  return /network|dns|connect|timed? ?out|offline/i.test(text) ? NETWORK_ERROR_TEXT : text;
}

export function format_megabytes(bytes: number): string {
  return `${(bytes / 1_000_000).toFixed(1)} MB`;
}

export function progress_percent(received: number, total: number | null): number | null {
  return total ? Math.min(100, (received / total) * 100) : null;
}

// The plugin calls, replaceable in tests.
export interface UpdaterPlugin {
  check(): Promise<UpdateRecord | null>;
  install(rid: number, onEvent: (e: ProgressEvent) => void): Promise<void>;
  close(rid: number): Promise<void>;
  version(): Promise<string>;
  restart(): Promise<void>;
}

// A channel for `onEvent`: an event name of its own, on which the host
// sends the progress messages to the calling window; the listener goes when
// the call ends.
let channels = 0;
async function with_channel<T>(onMessage: (e: ProgressEvent) => void, run: (name: string) => Promise<T>): Promise<T> {
  const name = `updater-channel-${Date.now()}-${++channels}`;
  const stop = subscribe<ProgressEvent>(name, (e) => onMessage(e.payload));
  try {
    return await run(name);
  } finally {
    stop();
  }
}

export const HOST_UPDATER: UpdaterPlugin = {
  check: () => invoke<UpdateRecord | null>('plugin:updater|check', { timeout: CHECK_TIMEOUT_MS }),
  install: (rid, onEvent) => with_channel(onEvent, (name) => invoke<void>('plugin:updater|download_and_install', { onEvent: name, rid })),
  close: (rid) => invoke<void>('plugin:resources|close', { rid }),
  version: () => appVersion(),
  restart: () => restartApp(),
};

export interface Updater {
  state: UpdaterState;
  check: (manual: boolean) => Promise<void>;
  install: () => Promise<void>;
}

// The machine itself, independent of React: the hook below wraps it.
export class UpdaterMachine {
  state: UpdaterState = { status: 'idle' };
  private held: UpdateRecord | null = null;
  private busy = false;
  private announced: string | null = null;

  constructor(
    private plugin: UpdaterPlugin,
    private onState: (s: UpdaterState) => void,
    private onNewVersion: (version: string) => void,
    private inHost: boolean = in_host,
  ) {}

  setNewVersionCallback(fn: (version: string) => void): void {
    this.onNewVersion = fn;
  }

  private set(s: UpdaterState) {
    this.state = s;
    this.onState(s);
  }

  async check(manual: boolean): Promise<void> {
    if (this.busy) return;
    if (!this.inHost) {
      if (manual) this.set({ status: 'error', message: 'Updates are available in the desktop app.', version: null });
      return;
    }
    this.busy = true;
    if (manual) this.set({ status: 'checking' });
    try {
      const update = await this.plugin.check();
      const previous = this.held;
      this.held = update;
      if (previous && previous.rid !== update?.rid) this.plugin.close(previous.rid).catch(() => {});
      if (update) {
        this.set({ status: 'available', version: update.version, notes: update.body ?? '', date: update.date ?? null });
        if (!manual && update.version !== this.announced) {
          this.announced = update.version;
          this.onNewVersion(update.version);
        }
      } else {
        const version = await this.plugin.version();
        if (manual) this.set({ status: 'current', version });
        else if (this.state.status === 'checking') this.set({ status: 'idle' });
      }
    } catch (e) {
      if (manual) this.set({ status: 'error', message: update_error_text(e), version: null });
    } finally {
      this.busy = false;
    }
  }

  async install(): Promise<void> {
    const update = this.held;
    if (!update || this.busy) return;
    this.busy = true;
    const version = update.version;
    let received = 0;
    let total: number | null = null;
    let installed = false;
    this.set({ status: 'downloading', version, received, total });
    try {
      await this.plugin.install(update.rid, (e) => {
        if (e.event === 'Started') total = e.data.contentLength ?? null;
        else if (e.event === 'Progress') received += e.data.chunkLength;
        else {
          if (e.event === 'Installed') installed = true;
          return;
        }
        this.set({ status: 'downloading', version, received, total });
      });
      this.set({ status: 'restarting', version });
      await this.plugin.restart();
    } catch (e) {
      if (installed) {
        // Only the restart failed: the update is no failure, and installing
        // the same package again would change nothing.
        this.held = null;
        this.plugin.close(update.rid).catch(() => {});
        this.set({ status: 'installed', version });
      } else {
        this.set({ status: 'error', message: update_error_text(e), version });
      }
    } finally {
      this.busy = false;
    }
  }
}

function useUpdater(enabled: boolean, onNewVersion: (version: string) => void, plugin: UpdaterPlugin = HOST_UPDATER): Updater {
  const [state, setState] = useState<UpdaterState>({ status: 'idle' });
  const [machine] = useState(() => new UpdaterMachine(plugin, setState, onNewVersion));
  useEffect(() => machine.setNewVersionCallback(onNewVersion), [machine, onNewVersion]);
  useEffect(() => {
    if (!enabled || !in_host) return;
    // Both counted from the same moment: 20 s, then 6 h, 12 h, … after it.
    const first = setTimeout(() => void machine.check(false), FIRST_CHECK_MS);
    const every = setInterval(() => void machine.check(false), CHECK_EVERY_MS);
    return () => {
      clearTimeout(first);
      clearInterval(every);
    };
  }, [enabled, machine]);
  const check = useCallback((manual: boolean) => machine.check(manual), [machine]);
  const install = useCallback(() => machine.install(), [machine]);
  return { state, check, install };
}

// The name the rest of the interface calls it by.
export const use_updater = useUpdater;
