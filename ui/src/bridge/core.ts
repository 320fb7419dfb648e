// The host bridge's core: invoking commands by name, listening to and
// emitting events, and the current window's label. The desktop shell injects
// `window.__QUORVANE__` into the top frame of its own page before any script
// runs; its presence is what `in_host` reports.

export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type EventTarget =
  | { kind: 'Any' }
  | { kind: 'AnyLabel'; label: string }
  | { kind: 'Window'; label: string };

// What the shell injects (see the host's page/bridge.js).
export interface InjectedHost {
  readonly label: string;
  invoke(cmd: string, payload?: unknown): Promise<unknown>;
  on(id: number, event: string, fn: (e: HostEvent<unknown>) => void, label: string | null): void;
  off(id: number): void;
}

declare global {
  interface Window {
    __QUORVANE__?: InjectedHost;
  }
}

function injected(): InjectedHost | undefined {
  return typeof window === 'undefined' ? undefined : window.__QUORVANE__;
}

// True exactly when the page runs inside a host window; computed once.
export const in_host: boolean = injected() !== undefined;

// The label of this window ("main", "settings", "compose-…"); "" outside the host.
export function currentLabel(): string {
  return injected()?.label ?? '';
}

// A failure reaches callers as the host's text, unchanged.
function asText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

// Leaves out members that are undefined (the host then sees an absent
// optional argument); null travels as null.
export function compactArgs(args: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(args)) if (v !== undefined) out[k] = v;
  return out;
}

export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const host = injected();
  if (!host) throw 'The desktop application is required for this.';
  try {
    return (await host.invoke(cmd, compactArgs(args))) as T;
  } catch (e) {
    throw asText(e);
  }
}

export type UnlistenFn = () => void;

// Registers a listener; resolves once the host confirmed it, with the
// function that removes it.
export async function listen<T>(
  event: string,
  handler: (e: HostEvent<T>) => void,
  options: { target?: EventTarget } = {},
): Promise<UnlistenFn> {
  const host = injected();
  if (!host) throw 'The desktop application is required for this.';
  const target = options.target ?? { kind: 'Any' };
  const id = await invoke<number>('plugin:event|listen', { event, target, handler: 0 });
  const label = target.kind === 'Window' ? target.label : null;
  host.on(id, event, handler as (e: HostEvent<unknown>) => void, label);
  return () => {
    host.off(id);
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
  };
}

// For components: registers at once and answers a synchronous cleanup. A
// cleanup that comes before the registration completed is carried out as
// soon as it does.
export function subscribe<T>(event: string, handler: (e: HostEvent<T>) => void, options?: { target?: EventTarget }): () => void {
  let unlisten: UnlistenFn | null = null;
  let cancelled = false;
  listen<T>(event, handler, options).then(
    (fn) => {
      if (cancelled) fn();
      else unlisten = fn;
    },
    () => {},
  );
  return () => {
    cancelled = true;
    if (unlisten) {
      unlisten();
      unlisten = null;
    }
  };
}

// To every window.
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload });
}

// To the window with that label.
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target: { kind: 'AnyLabel', label }, event, payload });
}
