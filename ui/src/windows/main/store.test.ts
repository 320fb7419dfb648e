// A listener that dispatches: the change is reduced at once, but every
// listener hears of it only after the current round, in dispatch order.
import { expect, it } from 'vitest';
import { Store } from './store';

it('a dispatch made while the store notifies is heard after the current round, never inside it', () => {
  const store = new Store(0, (s: number, a: number) => s + a);
  const heard: string[] = [];
  store.subscribe((next, prev) => {
    heard.push(`first ${prev}->${next}`);
    if (next === 1) {
      store.dispatch(10);
      heard.push(`first reads ${store.get()}`);
    }
  });
  store.subscribe((next, prev) => heard.push(`second ${prev}->${next}`));
  store.dispatch(1);
  expect(heard).toEqual(['first 0->1', 'first reads 11', 'second 0->1', 'first 1->11', 'second 1->11']);
});
