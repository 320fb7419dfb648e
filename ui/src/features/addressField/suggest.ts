// The compose window's suggestion function: the host's matches from the
// address books and recent mail first, then the addresses this account has
// written to, at most eight in all.
import type { ContactSuggestion } from '../../bridge/types';
import type { Suggestion } from './token';

export interface SuggestSources {
  contacts: boolean;
  google: boolean;
  microsoft: boolean;
  recent: boolean;
  mail: boolean;
}

export interface SuggestDeps {
  enabled: boolean;
  sources: SuggestSources;
  known: readonly string[];
  contactsStatus: () => Promise<string>;
  requestContactsAccess: () => Promise<boolean>;
  searchContacts: (
    query: string,
    limit: number,
    sources: { contacts: boolean; google: boolean; microsoft: boolean; mail: boolean },
  ) => Promise<ContactSuggestion[]>;
}

export const SUGGESTION_LIMIT = 8;

export function make_suggest_addresses(deps: SuggestDeps): (token: string) => Promise<Suggestion[]> {
  // The system address book's consent is asked about once per window.
  let consent: Promise<void> | null = null;
  return async (token: string) => {
    if (!deps.enabled) return [];
    const { contacts, google, microsoft, mail, recent } = deps.sources;
    if (contacts && !consent) {
      consent = (async () => {
        const status = await deps.contactsStatus().catch(() => 'unsupported');
        if (status === 'notDetermined') await deps.requestContactsAccess().catch(() => false);
      })();
    }
    if (consent) await consent;
    let host: Suggestion[] = [];
    if (contacts || google || microsoft || mail) {
      host = await deps
        .searchContacts(token, SUGGESTION_LIMIT, { contacts, google, microsoft, mail })
        .catch(() => [] as ContactSuggestion[]);
    }
    const out: Suggestion[] = [...host];
    if (recent) {
      const q = token.toLowerCase();
      const taken = new Set(host.map((s) => s.email.toLowerCase()));
      const hits = deps.known.filter((a) => a.includes(q) && !taken.has(a.toLowerCase()));
      const cmp = (a: string, b: string) => a.localeCompare(b);
      const first = hits.filter((a) => a.startsWith(q)).sort(cmp);
      const rest = hits.filter((a) => !a.startsWith(q)).sort(cmp);
      for (const a of [...first, ...rest]) out.push({ name: null, email: a });
    }
    return out.slice(0, SUGGESTION_LIMIT);
  };
}
