import { describe, expect, it } from 'vitest';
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
