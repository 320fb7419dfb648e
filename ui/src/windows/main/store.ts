// A minimal store: the reducer's state, read synchronously by the
// controllers (so every handler works on the latest state) and by React
// through useSyncExternalStore.
//
// A listener may dispatch (a reaction to a change is often a change of its
// own). Such a dispatch is reduced at once, so the code that made it reads
// its own change, but its notification waits until the current round has
// reached every listener: each listener sees every change exactly once, as
// a (next, prev) pair in dispatch order, and never inside another one.
export class Store<S, A> {
  private listeners = new Set<(next: S, prev: S) => void>();
  private pending: { next: S; prev: S }[] = [];
  private notifying = false;

  constructor(private state: S, private readonly reduce: (s: S, a: A) => S) {}

  get = (): S => this.state;

  dispatch = (action: A): void => {
    const prev = this.state;
    const next = this.reduce(prev, action);
    if (next === prev) return;
    this.state = next;
    this.pending.push({ next, prev });
    if (this.notifying) return;
    this.notifying = true;
    try {
      for (let change = this.pending.shift(); change; change = this.pending.shift()) {
        for (const l of [...this.listeners]) l(change.next, change.prev);
      }
    } finally {
      this.notifying = false;
      this.pending = [];
    }
  };

  subscribe = (listener: (next: S, prev: S) => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}
