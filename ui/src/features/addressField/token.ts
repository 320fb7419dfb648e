// The address being typed in an address-list text, and what taking a
// suggestion makes of the text. The field keeps no recipient list: the text
// is the value.
import { format_address } from '../../lib/display';

export interface Suggestion {
  name?: string | null;
  email: string;
}

// The part after the last comma or semicolon, trimmed, and where that part
// starts (0 without a separator).
export function address_token(value: string): { token: string; start: number } {
  const cut = Math.max(value.lastIndexOf(','), value.lastIndexOf(';'));
  const start = cut + 1;
  return { token: value.slice(start).trim(), start };
}

// A token that ends in a complete part in angle brackets is finished. (Looked
// for from the last "<", so a pasted run of them costs one pass.)
export function token_is_finished(token: string): boolean {
  if (token === '') return true;
  const open = token.lastIndexOf('<');
  return open >= 0 && token.indexOf('>', open) === token.length - 1;
}

// The lower-cased addresses entered before the token.
export function entered_addresses(value: string, start: number): Set<string> {
  const out = new Set<string>();
  for (const entry of value.slice(0, start).split(/[,;]/)) {
    // The first "<" and the first ">" after it, as `<([^>]*)>` would match,
    // without trying every "<" of an unclosed run.
    const open = entry.indexOf('<');
    const close = open >= 0 ? entry.indexOf('>', open + 1) : -1;
    const a = (close >= 0 ? entry.slice(open + 1, close) : entry).trim().toLowerCase();
    if (a) out.add(a);
  }
  return out;
}

// A suggestion as address-list text: the name with separators, angle
// brackets and double quotes made spaces, then written as the address lists
// write names (quoted where a parenthesis, colon or the like would be read
// as a comment or a group), so the text reads back as this one address.
export function suggestion_text(s: Suggestion): string {
  const name = (s.name ?? '').replace(/[,;<>"]/g, ' ').replace(/\s+/g, ' ').trim();
  return format_address({ name, email: s.email });
}

// The value after taking a suggestion for the token starting at `start`.
export function take_suggestion(value: string, start: number, s: Suggestion): string {
  const before = value.slice(0, start).trimEnd();
  return before + (before ? ' ' : '') + suggestion_text(s) + ', ';
}
