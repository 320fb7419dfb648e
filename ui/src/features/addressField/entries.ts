// What the field lists when its text runs past its width: each recipient the
// message would go to, read as sending reads the field (`parse_addresses`),
// its address whole and its display name cut short. A name may hold
// anything (runs of characters drawn blank, such as U+2800 or U+3164, that
// are neither white space nor controls): whatever it holds, it cannot push
// its address out of sight, since the address stands in an entry of its own.
import { bidi_isolated, parse_addresses } from '../../lib/display';

// Characters of a display name shown before it is cut.
export const SHOWN_NAME_CHARS = 32;

// Both are written for the eye (`bidi_isolated`): a name's direction
// controls end with the name, however it was cut.
export interface RecipientEntry {
  name: string; // shortened; "" for a bare address
  email: string; // whole, as it will be sent
}

function shortened(name: string): string {
  const chars = Array.from(name.trim());
  return chars.length > SHOWN_NAME_CHARS ? chars.slice(0, SHOWN_NAME_CHARS).join('') + '…' : chars.join('');
}

export function recipient_entries(value: string): RecipientEntry[] {
  return parse_addresses(value).map((a) => ({ name: bidi_isolated(shortened(a.name ?? '')), email: bidi_isolated(a.email, 'ltr') }));
}
