// A value written some time after its last change: each change restarts the
// wait, and flush writes a pending value at once (a window that closes must
// not lose the last edit to the delay).
export interface Debounced<T> {
  push(value: T): void;
  flush(): void;
  cancel(): void;
  pending(): boolean;
}

export function debounced<T>(write: (value: T) => void, delayMs: number): Debounced<T> {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let value: { v: T } | null = null;
  const fire = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const held = value;
    value = null;
    if (held) write(held.v);
  };
  return {
    push(v) {
      value = { v };
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(fire, delayMs);
    },
    flush: fire,
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      value = null;
    },
    pending: () => value !== null,
  };
}
