// The web view's local storage, which every window of the application
// shares. Reading never fails: a missing key or a value that does not parse
// gives the fallback. Writing ignores every failure (storage full or refused).

function store(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function read_stored_text(key: string): string | null {
  try {
    return store()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function write_stored_text(key: string, text: string): void {
  try {
    store()?.setItem(key, text);
  } catch {
    // Storage full or refused: the value lives on in memory only.
  }
}

// A stored null reads as the fallback too: no stored value means "null".
export function read_stored_json<T>(key: string, fallback: T): T {
  const text = read_stored_text(key);
  if (text === null) return fallback;
  try {
    const v = JSON.parse(text) as T | null;
    return v === null ? fallback : v;
  } catch {
    return fallback;
  }
}

export function write_stored_json(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  write_stored_text(key, text);
}
