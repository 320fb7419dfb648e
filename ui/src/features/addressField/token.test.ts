import { describe, expect, it } from 'vitest';
import { parse_addresses } from '../../lib/display';
import { address_token, entered_addresses, suggestion_text, take_suggestion, token_is_finished } from './token';

describe('address token', () => {
  it.each([
    ['ann', 'ann', 0],
    ['Ann <a@x.test>, bo', 'bo', 15],
    ['a@x.test; c', 'c', 9],
    ['a@x.test,   ', '', 9],
  ])('%j', (value, token, start) => {
    expect(address_token(value)).toEqual({ token, start });
  });
  it.each([
    ['', true],
    ['Ann <a@x.test>', true],
    ['Ann <a@x', false],
    ['ann', false],
  ])('finished %j', (t, want) => {
    expect(token_is_finished(t)).toBe(want);
  });
  it('collects the addresses before the token', () => {
    expect([...entered_addresses('Ann <A@X.test>, b@y.test; bo', 25)]).toEqual(['a@x.test', 'b@y.test']);
  });
});

describe('taking a suggestion', () => {
  it('keeps the finished address, adds one space and ends with a comma', () => {
    const v = 'Ann <a@x.test>,  bo';
    expect(take_suggestion(v, address_token(v).start, { name: 'Bo Li', email: 'bo@x.test' })).toBe(
      'Ann <a@x.test>, Bo Li <bo@x.test>, ',
    );
  });
  it('a first address has no leading space', () => {
    expect(take_suggestion('bo', 0, { email: 'bo@x.test' })).toBe('bo@x.test, ');
  });
  it.each([
    [{ name: 'Li, Bo', email: 'b@x.test' }, 'Li Bo <b@x.test>'],
    [{ name: ' "Bo" <;> ', email: 'b@x.test' }, 'Bo <b@x.test>'],
    [{ name: ' , ', email: 'b@x.test' }, 'b@x.test'],
    [{ name: null, email: 'b@x.test' }, 'b@x.test'],
  ])('a name that would break the list: %j', (s, want) => {
    expect(suggestion_text(s)).toBe(want);
  });
});

// Whatever name a suggestion carries, the field's text after taking it reads
// back as exactly its address, and an address after it survives.
describe('a taken suggestion reads back as its address', () => {
  const punctuation = [...'!"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~'];
  const names: [string, string][] = [
    ...punctuation.flatMap((c): [string, string][] => [
      [`inside ${c}`, `John ${c}Sales`],
      [`alone ${c}`, c],
      [`at the end ${c}`, `John${c}`],
    ]),
    ['unbalanced parenthesis', 'John (Sales'],
    ['closing parenthesis first', 'John) (Sales'],
    ['nested comment', 'a (b (c) d'],
    ['unbalanced quote', '"John Sales'],
    ['quote and backslash', 'Jo\\"hn\\'],
    ['unbalanced square bracket', 'Sales [EU'],
    ['group-like colon', 'Sales: John'],
    ['right-to-left with a parenthesis', 'שלום (עולם'],
    ['right-to-left override marks', '\u202eJohn (Sales\u202c'],
    ['Arabic with a comma', 'مرحبا، (فريق'],
    ['very long name', `${'Sales '.repeat(2000)}(EU`],
  ];
  // The name as the field shows it: separators, angle brackets and double
  // quotes made spaces, white space runs made one.
  const shown = (name: string) => name.replace(/[,;<>"]/g, ' ').replace(/\s+/g, ' ').trim() || null;
  const before = ['', 'Ann <ann@x.test>, '];
  const second: [string, string | null][] = [
    ['typed', null],
    ['taken with the same name', 'bo@last.test'],
  ];
  const cases = names.flatMap(([label, name]) =>
    before.flatMap((b) => second.map(([how, email]) => [`${label}, after ${JSON.stringify(b)}, then ${how}`, name, b, email] as const)),
  );
  it.each(cases)('%s', (_label, name, b, email) => {
    let value = b + 'jo';
    value = take_suggestion(value, address_token(value).start, { name, email: 'john@sales.test' });
    value += 'bo';
    value = email ? take_suggestion(value, address_token(value).start, { name, email }) : value + '@typed.test';
    const got = parse_addresses(value);
    const first = b ? [{ name: 'Ann', email: 'ann@x.test' }] : [];
    const last = email ? { name: shown(name), email } : { name: null, email: 'bo@typed.test' };
    expect(got).toEqual([...first, { name: shown(name), email: 'john@sales.test' }, last]);
  });
});
