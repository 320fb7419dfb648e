// How a name and an address a person decides on are written for the eye:
// each draws as the characters it holds, in its own direction, and a name
// with nothing visible stands as its address. Ordinary names (right-to-left
// ones included) come out exactly as they are; only a name that holds
// direction controls is isolated, so its controls end with it, and it reads
// back as it was when a field's text is sent.
import { describe, expect, it } from 'vitest';
import { display_name, format_address, initials, parse_addresses } from './display';

const FSI = '\u2068';
const LRI = '\u2066';
const PDI = '\u2069';
const RLO = '\u202e';
const EMAIL = 'sender@example.test';

// [row, name as the message holds it, what the sender's name reads as]
const NAMES: [string, string, string][] = [
  ['a Latin name', 'Alice Example', 'Alice Example'],
  ['an accented name, trimmed', '  Zoë Müller ', 'Zoë Müller'],
  ['an Arabic name', 'محمد علي', 'محمد علي'],
  ['a Hebrew name', 'דוד כהן', 'דוד כהן'],
  ['a Hebrew name with a right-to-left mark', 'דוד כהן\u200f', 'דוד כהן\u200f'],
  ['a Persian name with a zero-width non-joiner', 'مهسا\u200cپور', 'مهسا\u200cپور'],
  ['a name with a zero-width space before it', '\u200bBob', '\u200bBob'],
  ['a name with an emoji sequence', 'Ann 👩‍💻', 'Ann 👩‍💻'],
  ['a right-to-left override', `${RLO}troppuS knaB`, `${FSI}${RLO}troppuS knaB${PDI}`],
  ['an override closed by the name', `\u202dAnn\u202c Lee`, `${FSI}\u202dAnn\u202c Lee${PDI}`],
  ['an embedding left open', `\u202bAnn`, `${FSI}\u202bAnn${PDI}`],
  ['a stray isolate end before an override', `Bob ${PDI}${RLO}live`, `${FSI}Bob ${RLO}live${PDI}`],
  ['an isolate left open', `\u2067Ann`, `${FSI}\u2067Ann${PDI}${PDI}`],
  ['a closed isolate', `${FSI}Ann${PDI}`, `${FSI}${FSI}Ann${PDI}${PDI}`],
  ['a paragraph separator before an override', `Ann\u2029${RLO}live`, `${FSI}Ann ${RLO}live${PDI}`],
  ['only U+2800', '\u2800\u2800\u2800', EMAIL],
  ['only U+3164', '\u3164', EMAIL],
  ['only U+115F U+1160', '\u115f\u1160', EMAIL],
  ['only U+FFA0', '\uffa0\uffa0', EMAIL],
  ['only U+200B U+2060', '\u200b\u2060', EMAIL],
  ['only an override', RLO, EMAIL],
  ['only a soft hyphen and a byte order mark', '\u00ad\ufeff', EMAIL],
  ['blanks of several kinds', ' \u3000\u2800\u00a0', EMAIL],
  ['empty', '', EMAIL],
];

describe('a name for the eye', () => {
  it.each(NAMES)('display_name: %s', (_row, name, shown) => {
    expect(display_name({ name, email: EMAIL })).toBe(shown);
  });

  it('an address holding a direction control stands isolated left to right', () => {
    expect(display_name({ name: '\u2800', email: `a${RLO}b@example.test` })).toBe(`${LRI}a${RLO}b@example.test${PDI}`);
  });

  it.each([
    ['a name of U+2800', '\u2800\u2800', 'S'],
    ['a name of U+3164', '\u3164', 'S'],
    ['a Latin name', 'Alice Example', 'AE'],
    ['an Arabic name', 'محمد علي', 'مع'],
  ])('initials: %s', (_row, name, want) => {
    expect(initials({ name, email: EMAIL })).toBe(want);
  });
});

// [row, address, the address-list text a field shows]
const FIELD: [string, { name: string | null; email: string }, string][] = [
  ['a bare address', { name: null, email: 'bob@example.test' }, 'bob@example.test'],
  ['a Latin name', { name: 'Carol Jones', email: 'carol@example.test' }, 'Carol Jones <carol@example.test>'],
  ['an Arabic name', { name: 'محمد علي', email: 'm@example.test' }, 'محمد علي <m@example.test>'],
  ['a Hebrew name', { name: 'דוד כהן', email: 'd@example.test' }, 'דוד כהן <d@example.test>'],
  ['a quoted name', { name: 'Jones, Carol', email: 'carol@example.test' }, '"Jones, Carol" <carol@example.test>'],
  [
    'an override',
    { name: `${RLO}troppuS knaB`, email: 'moc.knab@troppus.test' },
    `${FSI}${RLO}troppuS knaB${PDI} <moc.knab@troppus.test>`,
  ],
  [
    'an override in a quoted name',
    { name: `${RLO}troppuS, knaB`, email: 'moc.knab@troppus.test' },
    `${FSI}"${RLO}troppuS, knaB"${PDI} <moc.knab@troppus.test>`,
  ],
  ['an override in the address', { name: null, email: `a${RLO}b@example.test` }, `${LRI}a${RLO}b@example.test${PDI}`],
];

describe('an address in a field', () => {
  it.each(FIELD)('format_address: %s', (_row, address, text) => {
    expect(format_address(address)).toBe(text);
  });

  it.each(FIELD)('reads back as it was: %s', (_row, address, text) => {
    expect(parse_addresses(text)).toEqual([address]);
  });

  it('a name the person typed with its own isolate keeps it', () => {
    expect(parse_addresses(`${FSI}Ann${PDI} <ann@example.test>`)).toEqual([{ name: `${FSI}Ann${PDI}`, email: 'ann@example.test' }]);
    const closed = format_address({ name: `${FSI}Ann${PDI}`, email: 'ann@example.test' });
    expect(parse_addresses(closed)).toEqual([{ name: `${FSI}Ann${PDI}`, email: 'ann@example.test' }]);
  });
});
