import { describe, expect, it, vi } from 'vitest';
import { make_suggest_addresses, type SuggestDeps } from './suggest';

const sources = (on: Partial<SuggestDeps['sources']> = {}) => ({
  contacts: false, google: false, microsoft: false, recent: false, mail: false, ...on,
});

function deps(over: Partial<SuggestDeps> = {}): SuggestDeps {
  return {
    enabled: true,
    sources: sources(),
    known: [],
    contactsStatus: vi.fn(async () => 'authorized'),
    requestContactsAccess: vi.fn(async () => true),
    searchContacts: vi.fn(async () => []),
    ...over,
  };
}

describe('suggest_addresses', () => {
  it('asks nothing when suggestions are off', async () => {
    const d = deps({ enabled: false, sources: sources({ contacts: true, mail: true, recent: true }), known: ['ann@x.test'] });
    expect(await make_suggest_addresses(d)('an')).toEqual([]);
    expect(d.searchContacts).not.toHaveBeenCalled();
    expect(d.contactsStatus).not.toHaveBeenCalled();
  });

  it('lists known addresses that begin with the text before those that contain it', async () => {
    const d = deps({ sources: sources({ recent: true }), known: ['zed.ann@x.test', 'ann@y.test', 'bob@x.test', 'anna@x.test'] });
    const got = await make_suggest_addresses(d)('Ann');
    expect(got.map((s) => s.email)).toEqual(['ann@y.test', 'anna@x.test', 'zed.ann@x.test']);
    expect(d.searchContacts).not.toHaveBeenCalled();
  });

  it("lists a known address that the host suggests once, as the host's", async () => {
    const d = deps({
      sources: sources({ recent: true, mail: true }),
      known: ['ann@x.test'],
      searchContacts: vi.fn(async () => [{ name: 'Ann', email: 'Ann@X.test' }]),
    });
    expect(await make_suggest_addresses(d)('ann')).toEqual([{ name: 'Ann', email: 'Ann@X.test' }]);
    expect(d.searchContacts).toHaveBeenCalledWith('ann', 8, { contacts: false, google: false, microsoft: false, mail: true });
  });

  it('asks for the address-book consent once per window, and cuts at eight', async () => {
    const d = deps({
      sources: sources({ contacts: true, recent: true }),
      known: Array.from({ length: 12 }, (_, i) => `a${String(i).padStart(2, '0')}@x.test`),
      contactsStatus: vi.fn(async () => 'notDetermined'),
      searchContacts: vi.fn(async () => Promise.reject('offline')),
    });
    const suggest = make_suggest_addresses(d);
    expect((await suggest('a')).length).toBe(8);
    await suggest('a0');
    expect(d.contactsStatus).toHaveBeenCalledTimes(1);
    expect(d.requestContactsAccess).toHaveBeenCalledTimes(1);
  });
});
