import { expect, it } from 'vitest';
import { detail, msg } from '../../test/fixtures';
import { DetailCache } from './detailCache';

const d = (id: string, text = id) => detail(msg(id), { text });

it('an opening evicts the oldest entry beyond the bound, in insertion order', () => {
  const c = new DetailCache(3);
  for (const id of ['a', 'b', 'c']) c.putOpened(id, d(id));
  c.putOpened('a', d('a', 'again')); // a re-opened message does not move up
  c.putOpened('x', d('x'));
  expect(c.keys()).toEqual(['b', 'c', 'x']);
  expect(c.size).toBe(3);
});

it('a prefetch never replaces a cached entry; trimming brings the cache back to the bound', () => {
  const c = new DetailCache(2);
  c.putOpened('a', d('a', 'opened'));
  c.putPrefetched('a', d('a', 'prefetched'));
  c.putPrefetched('b', d('b'));
  c.putPrefetched('c', d('c'));
  expect(c.get('a')?.text).toBe('opened');
  expect(c.size).toBe(3);
  c.evictTo(c.limit);
  expect(c.keys()).toEqual(['b', 'c']);
});

it('load_detail adds without evicting', () => {
  const c = new DetailCache(1);
  c.putOpened('a', d('a'));
  c.putLoaded('b', d('b'));
  expect(c.keys()).toEqual(['a', 'b']);
});
