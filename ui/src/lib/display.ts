// How names, initials, dates, sizes and address lists are written, how text
// becomes safe HTML, the flag colours and the calendar-attachment tests.
// Dates are RFC 3339 texts from the host, shown in the local time zone and
// the web view's locale.
import type { EmailAddress, FlagColor } from '../bridge';

export type { EmailAddress } from '../bridge';

export const FLAG_COLORS: readonly { color: FlagColor; label: string; css: string }[] = [
  { color: 'red', label: 'Red', css: '#ff3b30' },
  { color: 'orange', label: 'Orange', css: '#ff9500' },
  { color: 'yellow', label: 'Yellow', css: '#ffcc00' },
  { color: 'green', label: 'Green', css: '#34c759' },
  { color: 'blue', label: 'Blue', css: '#007aff' },
  { color: 'purple', label: 'Purple', css: '#af52de' },
  { color: 'gray', label: 'Gray', css: '#8e8e93' },
];

export function flag_color_css(color?: FlagColor | null): string {
  return (FLAG_COLORS.find((f) => f.color === color) ?? FLAG_COLORS[0]).css;
}

// The modifier in key hints. This platform has no command key, so hints
// always spell it out.
export const MOD_KEY_LABEL = 'Ctrl';

// "mod+shift+n" → "Ctrl+Shift+N". The delete key is "Del" as printed on
// the keyboards of this platform, never the backspace glyph.
export function key_hint(keys: string): string {
  return keys
    .split('+')
    .map((k) => {
      const l = k.toLowerCase();
      if (l === 'mod' || l === 'ctrl' || l === 'meta' || l === 'cmd') return MOD_KEY_LABEL;
      if (l === 'shift') return 'Shift';
      if (l === 'alt' || l === 'option') return 'Alt';
      if (l === 'delete' || l === 'del' || l === 'backspace') return 'Del';
      return k.length === 1 ? k.toUpperCase() : k;
    })
    .join('+');
}

// --- Names and addresses for the eye
//
// A name is drawn as the characters it holds, in its own direction, and
// never reorders what is drawn after it. Explicit direction controls (the
// embeddings and overrides U+202A-U+202E, the isolates U+2066-U+2069) keep
// acting until their paragraph ends (UAX #9), so "\u202Etroppus knaB
// <moc.knab@troppus.test>" draws its address backwards, and so does every
// address after it on the line. A name that holds such a control is
// written inside an isolate of its own (FSI ... PDI): a PDI ends every
// embedding and override opened inside its isolate (UAX #9, X6a). A PDI of
// the name's own that would close that isolate early is dropped, an isolate
// it leaves open is closed, and a paragraph end inside it (which would end
// the isolate) is drawn as a space. An address holding one is isolated left
// to right (LRI ... PDI). Every other name and address, right-to-left ones
// included, is written exactly as it is: text without explicit controls
// cannot carry a direction past its own end.
const FSI = '\u2068';
const LRI = '\u2066';
const PDI = '\u2069';
const DIRECTION_CONTROL = /[\u202a-\u202e\u2066-\u2069]/;
// eslint-disable-next-line no-control-regex -- paragraph separators are what this finds
const PARAGRAPH_END = /[\n\r\u001c-\u001e\u0085\u2029]/;
const PARAGRAPH_ENDS = new RegExp(PARAGRAPH_END.source, 'g');

function needs_isolation(text: string): boolean {
  return DIRECTION_CONTROL.test(text) || PARAGRAPH_END.test(text);
}

const opens_isolate = (c: string) => c === LRI || c === '\u2067' || c === FSI;

function balanced_isolates(text: string): string {
  let open = 0;
  let out = '';
  for (const c of text) {
    if (opens_isolate(c)) open++;
    else if (c === PDI) {
      if (open === 0) continue;
      open--;
    }
    out += c;
  }
  return out + PDI.repeat(open);
}

// A name (`auto`: the direction of its first strong character) or an
// address (`ltr`) as drawn text; unchanged unless it holds direction
// controls.
export function bidi_isolated(text: string, direction: 'auto' | 'ltr' = 'auto'): string {
  return needs_isolation(text) ? isolate(text, direction) : text;
}

function isolate(text: string, direction: 'auto' | 'ltr'): string {
  return (direction === 'ltr' ? LRI : FSI) + balanced_isolates(text.replace(PARAGRAPH_ENDS, ' ')) + PDI;
}

// Letters written right to left (Hebrew, Arabic and the other scripts of
// their blocks, their presentation forms, the right-to-left and Arabic
// marks) and the Arabic digits.
const RIGHT_TO_LEFT = /[\u0590-\u08ff\u200f\ufb1d-\ufdff\ufe70-\ufefe\u{10800}-\u{10fff}\u{1e800}-\u{1efff}]/u;

// Outside text (a sender's name or address, a subject, a folder or file
// name, a server's words) as it goes into one of the app's own sentences:
// a question, a notice, a card, a tooltip, a title, an error. Every such
// text goes through here. Besides direction controls, a right-to-left
// name needs an isolate there too: it takes the neutral characters and
// digits beside it into its run ("פרויקטים: 2 new" draws the 2 on the
// name's side), and a sentence that begins with one is set right to left
// where its direction is taken from its first letter (the desktop's
// notifications, the host's dialogs, `dir="auto"`); the letters inside an
// isolate are passed over when a paragraph's direction is found (UAX #9,
// P2), so the sentence's own words decide it. Text of left-to-right
// letters, digits and punctuation cannot move the English words around it
// and is written as it is.
export function in_sentence(text: string, direction: 'auto' | 'ltr' = 'auto'): string {
  return needs_isolation(text) || RIGHT_TO_LEFT.test(text) ? isolate(text, direction) : text;
}

// The text `bidi_isolated` was given, when `text` is one it wrote: an
// isolate that spans the whole text around what needed one. A field's
// text is read back with it, so the names and addresses sent are those the
// field was filled with.
export function without_isolation(text: string): string {
  if (text.length < 2 || (text[0] !== FSI && text[0] !== LRI) || !text.endsWith(PDI)) return text;
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    if (opens_isolate(text[i])) depth++;
    else if (text[i] === PDI && --depth === 0) {
      if (i !== text.length - 1) return text;
      break;
    }
  }
  const inner = text.slice(1, -1);
  return needs_isolation(inner) ? inner : text;
}

// A name that draws nothing: white space, controls, format and other
// default-ignorable characters (zero-width spaces, joiners, direction
// marks, the Hangul fillers U+115F, U+1160, U+3164, U+FFA0) and U+2800
// BRAILLE PATTERN BLANK. Such a name stands as its address.
const DRAWS_NOTHING = /^[\p{White_Space}\p{Cc}\p{Cf}\p{Default_Ignorable_Code_Point}\u2800]*$/u;

export function shows_nothing(name: string | null | undefined): boolean {
  return DRAWS_NOTHING.test(name ?? '');
}

// The sender's trimmed name, or its address when the name shows nothing.
export function display_name(address?: EmailAddress | null): string {
  if (!address) return '(unknown sender)';
  const name = (address.name ?? '').trim();
  return shows_nothing(name) ? bidi_isolated(address.email, 'ltr') : bidi_isolated(name);
}

// The first word of the sender's name that shows something, for a list of
// the people of a conversation; the address when none does.
export function first_name(address?: EmailAddress | null): string {
  if (!address) return display_name(address).split(/\s+/u)[0];
  const word = (address.name ?? '').trim().split(/\s+/u).find((w) => !shows_nothing(w));
  return word === undefined ? display_name(address) : bidi_isolated(word);
}

// The first user-perceived character: a base letter with its combining marks
// stays whole, and a letter outside the Basic Multilingual Plane is not cut
// in half. One segmenter serves every call: building one loads the locale's
// break rules, which costs more than the avatars of a whole list.
type Segmenter = { segment(t: string): Iterable<{ segment: string }> };
let segmenter: Segmenter | null | undefined;

function grapheme_segmenter(): Segmenter | null {
  if (segmenter === undefined) {
    const Seg = (Intl as unknown as { Segmenter?: new (l?: string, o?: object) => Segmenter }).Segmenter;
    segmenter = Seg ? new Seg(undefined, { granularity: 'grapheme' }) : null;
  }
  return segmenter;
}

function first_grapheme(text: string): string {
  const seg = grapheme_segmenter();
  if (seg) {
    for (const s of seg.segment(text)) return s.segment;
    return '';
  }
  return Array.from(text)[0] ?? '';
}

const WORD_START = /^[\p{L}\p{N}]/u;

export function initials(address?: EmailAddress | null): string {
  if (!address) return '?';
  const name = (address.name ?? '').trim();
  if (!shows_nothing(name)) {
    const words = name.split(/\s+/u).filter((w) => WORD_START.test(w));
    if (words.length === 0) return '';
    const first = first_grapheme(words[0]);
    const last = words.length > 1 ? first_grapheme(words[words.length - 1]) : '';
    return (first + last).toUpperCase();
  }
  return first_grapheme(address.email ?? '').toUpperCase() || '?';
}

// --- Dates

const DAY_MS = 86_400_000;

function local_midnight(d: Date): number {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

// Whole calendar days from the date to today. Midnights are local, so a day
// with a daylight-saving change (23 or 25 hours) still counts as one.
export function days_before_today(date: Date, now: Date = new Date()): number {
  return Math.round((local_midnight(now) - local_midnight(date)) / DAY_MS);
}

// The list formats a date for every row it draws; a formatter made once
// is far cheaper than one made by each toLocale…String call.
const formatters = new Map<string, Intl.DateTimeFormat>();
function formatter(options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = JSON.stringify(options);
  let f = formatters.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(undefined, options);
    formatters.set(key, f);
  }
  return f;
}

function time_text(d: Date): string {
  return formatter({ hour: 'numeric', minute: '2-digit' }).format(d);
}

export function list_date(date: string | null | undefined, now: Date = new Date()): string {
  if (date == null) return '';
  const d = new Date(date);
  const days = days_before_today(d, now);
  if (days === 0) return time_text(d);
  if (days === 1) return 'Yesterday';
  if (days >= 2 && days <= 6) return formatter({ weekday: 'long' }).format(d);
  return formatter({ month: 'numeric', day: 'numeric', year: 'numeric' }).format(d);
}

export function long_date(date: string | null | undefined): string {
  if (date == null) return '';
  const d = new Date(date);
  // A conversation draws one per entry, thousands in a long one.
  return `${formatter({ month: 'short', day: 'numeric', year: 'numeric' }).format(d)} at ${time_text(d)}`;
}

function day_text(d: Date, now: Date, utc: boolean): string {
  const year = utc ? d.getUTCFullYear() : d.getFullYear();
  const opts: Intl.DateTimeFormatOptions = { weekday: 'short', month: 'short', day: 'numeric' };
  if (year !== now.getFullYear()) opts.year = 'numeric';
  if (utc) opts.timeZone = 'UTC';
  return d.toLocaleDateString(undefined, opts);
}

const MERIDIEM = /\s?[ap]m$/i;

export function event_time_range(
  start: string | null | undefined,
  end: string | null | undefined,
  allDay: boolean,
  now: Date = new Date(),
): string {
  if (start == null) return '';
  const s = new Date(start);
  if (allDay) {
    // The end of an all-day event is exclusive: its last day begins 24 hours
    // before it. All-day dates carry no zone, so they are written in UTC.
    const first = day_text(s, now, true);
    if (end != null) {
      const last = new Date(new Date(end).getTime() - DAY_MS);
      if (last.getTime() > s.getTime()) return `${first} – ${day_text(last, now, true)}`;
    }
    return `${first} · All day`;
  }
  if (end == null) return `${day_text(s, now, false)} · ${time_text(s)}`;
  const e = new Date(end);
  if (local_midnight(s) !== local_midnight(e))
    return `${day_text(s, now, false)}, ${time_text(s)} – ${day_text(e, now, false)}, ${time_text(e)}`;
  let from = time_text(s);
  const to = time_text(e);
  const m = MERIDIEM.exec(to);
  if (m && from.endsWith(m[0])) from = from.slice(0, -m[0].length);
  return `${day_text(s, now, false)} · ${from} – ${to}`;
}

// --- Sizes

export function format_size(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1_048_576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

// --- HTML

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escape_html(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

// Links are found in the text as typed, before escaping: a link ends at
// white space or at a character that cannot stand in a URL unencoded
// (angle brackets, double quote), so "<https://x.org>" links to
// "https://x.org" and never to an address carrying "&gt;".
const WEB_LINK = /https?:\/\/[^\s<>"]+/g;

export function text_to_html(text: string): string {
  let out = '';
  let at = 0;
  for (const m of text.matchAll(WEB_LINK)) {
    const i = m.index ?? 0;
    out += escape_html(text.slice(at, i));
    const url = escape_html(m[0]);
    out += `<a href="${url}">${url}</a>`;
    at = i + m[0].length;
  }
  out += escape_html(text.slice(at));
  // The host hands text with CR LF line ends: each is one line end.
  return out.replace(/\r?\n/g, '<br>');
}

// --- Address lists

// A display name that holds a character with a meaning in an address list is
// written quoted, so that the list reads back as the same addresses.
const NEEDS_QUOTES = /[,;:<>()[\]"\\@]/;

export function format_address(a: EmailAddress): string {
  const name = (a.name ?? '').trim();
  const email = bidi_isolated(a.email, 'ltr');
  if (!name) return email;
  const shown = NEEDS_QUOTES.test(name) ? `"${name.replace(/["\\]/g, (c) => '\\' + c)}"` : name;
  return `${bidi_isolated(shown)} <${email}>`;
}

export function format_addresses(list: readonly EmailAddress[] | null | undefined): string {
  return (list ?? []).map(format_address).join(', ');
}

export function same_address(a?: EmailAddress | null, b?: EmailAddress | null): boolean {
  if (!a || !b) return false;
  return a.email.toLowerCase() === b.email.toLowerCase();
}

// RFC 2047 encoded words in a pasted name ("=?UTF-8?B?...?=" or "?Q?");
// adjacent encoded words separated only by white space join without it.
const ENCODED_WORD = /=\?([^?\s]+)\?([bBqQ])\?([^?\s]*)\?=/g;

function decode_word(charset: string, enc: string, data: string): string | null {
  try {
    let bytes: Uint8Array;
    if (enc.toUpperCase() === 'B') {
      const bin = atob(data);
      bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0));
    } else {
      const raw: number[] = [];
      for (let i = 0; i < data.length; i++) {
        const c = data[i];
        if (c === '_') raw.push(0x20);
        else if (c === '=' && /^[0-9a-fA-F]{2}$/.test(data.slice(i + 1, i + 3))) {
          raw.push(parseInt(data.slice(i + 1, i + 3), 16));
          i += 2;
        } else raw.push(c.charCodeAt(0) & 0xff);
      }
      bytes = Uint8Array.from(raw);
    }
    return new TextDecoder(charset.split('*')[0], { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

export function decode_encoded_words(text: string): string {
  if (!text.includes('=?')) return text;
  return text
    .replace(/(\?=)\s+(?==\?)/g, '$1')
    .replace(ENCODED_WORD, (whole, cs: string, enc: string, data: string) => decode_word(cs, enc, data) ?? whole);
}

// A small reader over typed address text. Separators are "," and ";"
// outside quotes, angle brackets and comments; "name: a, b;" is a group
// whose members are read as addresses (the group's name is dropped).
class AddressReader {
  private at = 0;
  readonly out: EmailAddress[] = [];
  constructor(private readonly s: string) {}

  read(): EmailAddress[] {
    while (this.at < this.s.length) this.entry(false);
    return this.out;
  }

  // One address (or a group). Stops after the separator that ends it.
  private entry(inGroup: boolean): void {
    let phrase = '';
    let angle: string | null = null;
    while (this.at < this.s.length) {
      const c = this.s[this.at];
      if (c === '"') {
        phrase += this.quoted_string();
      } else if (c === '(') {
        this.comment();
      } else if (c === '<') {
        const close = this.s.indexOf('>', this.at + 1);
        if (close < 0) {
          phrase += this.s.slice(this.at);
          this.at = this.s.length;
        } else {
          angle = this.s.slice(this.at + 1, close);
          this.at = close + 1;
        }
      } else if (c === ':' && !inGroup && angle === null && !phrase.includes('@') && phrase.trim() !== '') {
        this.at++;
        while (this.at < this.s.length) {
          if (this.s[this.at] === ';') {
            this.at++;
            break;
          }
          this.entry(true);
        }
        return;
      } else if (c === ',' || c === ';') {
        if (inGroup && c === ';') break; // the group's end, consumed by the group
        this.at++;
        break;
      } else {
        phrase += c;
        this.at++;
      }
    }
    this.emit(phrase, angle);
  }

  private quoted_string(): string {
    let out = '';
    this.at++;
    while (this.at < this.s.length) {
      const c = this.s[this.at++];
      if (c === '\\' && this.at < this.s.length) out += this.s[this.at++];
      else if (c === '"') return out;
      else out += c;
    }
    return out;
  }

  private comment(): void {
    let depth = 0;
    while (this.at < this.s.length) {
      const c = this.s[this.at++];
      if (c === '\\') this.at++;
      else if (c === '(') depth++;
      else if (c === ')' && --depth === 0) return;
    }
  }

  private emit(phrase: string, angle: string | null): void {
    if (angle !== null) {
      const email = without_isolation(angle.trim());
      if (!email) return;
      const name = without_isolation(decode_encoded_words(phrase.trim()).trim());
      this.out.push({ name: name || null, email });
      return;
    }
    const email = without_isolation(phrase.trim());
    if (email) this.out.push({ name: null, email });
  }
}

export function parse_addresses(text: string): EmailAddress[] {
  return new AddressReader(text ?? '').read();
}

// --- Calendar attachments

export function is_calendar_file(name?: string | null, mimeType?: string | null): boolean {
  const mt = (mimeType ?? '').toLowerCase();
  if (mt.startsWith('text/calendar') || mt.startsWith('application/ics')) return true;
  return /\.(ics|ical|icalendar|ifb|vcs)$/i.test(name ?? '');
}

export function is_cancelled_invite(name?: string | null, subject?: string | null): boolean {
  if (/cancel/i.test(name ?? '')) return true;
  return /^\s*(?:invitation )?(?:canceled|cancelled)\b/i.test(subject ?? '');
}

// The tooltip of an attachment's card or chip: what a click does to it.
export function attachment_hint(name: string, invite: boolean): string {
  return invite ? `Click to add ${in_sentence(name)} to Calendar` : `Double-click to open ${in_sentence(name)}`;
}
