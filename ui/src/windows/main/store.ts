// A minimal store: the reducer's state, read synchronously by the effects
// (so every handler works on the latest state) and by React through
// useSyncExternalStore.
export class Store<S, A> {
  private listeners = new Set<(next: S, prev: S) => void>();

  constructor(private state: S, private readonly reduce: (s: S, a: A) => S) {}

  get = (): S => this.state;

  dispatch = (action: A): void => {
    const prev = this.state;
    const next = this.reduce(prev, action);
    if (next === prev) return;
    this.state = next;
    for (const l of [...this.listeners]) l(next, prev);
  };

  subscribe = (listener: (next: S, prev: S) => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}
