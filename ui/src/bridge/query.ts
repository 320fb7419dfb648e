// Which root a page mounts: the query of "index.html".

// The compose id, or null when the parameter is absent or empty.
export function compose_id_from_query(search: string): string | null {
  const v = new URLSearchParams(search).get('compose');
  return v ? v : null;
}

// null without the parameter; "accounts" when present but empty.
export function settings_tab_from_query(search: string): string | null {
  const v = new URLSearchParams(search).get('settings');
  if (v === null) return null;
  return v === '' ? 'accounts' : v;
}

export type RootChoice = { kind: 'compose'; id: string } | { kind: 'settings'; tab: string } | { kind: 'main' };

// A URL with both parameters is a compose window.
export function choose_root(search: string): RootChoice {
  const id = compose_id_from_query(search);
  if (id !== null) return { kind: 'compose', id };
  const tab = settings_tab_from_query(search);
  if (tab !== null) return { kind: 'settings', tab };
  return { kind: 'main' };
}
