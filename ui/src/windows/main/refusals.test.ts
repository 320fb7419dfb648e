// A refused removal puts back exactly what it took, at once, whatever the
// quiet reload after it answers; and a pin of a message below the loaded
// page shows the server's state after the next refresh, as rows do.
import { describe, expect, it } from 'vitest';
import type { MessageSummary } from '../../bridge/types';
import type { PinnedMessage } from '../../features/messageList/rows';
import { PINS_KEY } from '../../lib/settings';
import { detail, ids, msg } from '../../test/fixtures';
import { flush, pageOf, started } from '../../test/held_main';
import type { Started } from '../../test/held_main';
import { shown_list } from './model';
import { displayed_rows } from './rows';

const stored = () => JSON.parse(localStorage.getItem(PINS_KEY) ?? '{}') as Record<string, PinnedMessage[]>;
const pinnedIds = (x: Started) => (x.fx.state.pins.acc ?? []).map((p) => p.id);
const row = (x: Started, id: string) => displayed_rows(x.fx.state).find((r) => r.message.id === id)!;

type Remove = (x: Started, m: MessageSummary) => Promise<unknown>;
const remove: [string, string, Remove][] = [
  ['Delete', 'deleteMessages', (x, m) => x.fx.actions.deleteTargets(x.fx.actions.rows([m]))],
  ['Move', 'moveMessages', (x, m) => x.fx.actions.moveTargets(x.fx.actions.rows([m]), 'Work')],
];

describe('a refused removal of a pinned message keeps the pin', () => {
  it.each(remove)('%s refused', async (_n, cmd, act) => {
    const b = msg('2');
    const x = await started([msg('1'), b, msg('3')], { pins: { acc: [{ folderId: 'INBOX', id: '3', summary: msg('3') }] } });
    x.fx.actions.togglePin(x.fx.actions.rows([b]));
    expect(pinnedIds(x)).toEqual(['2', '3']);
    void act(x, b);
    await flush();
    x.h.take(cmd).reject('Refused');
    await flush();
    expect(pinnedIds(x)).toEqual(['2', '3']);
    expect(stored().acc.map((p) => p.id)).toEqual(['2', '3']);
    expect(row(x, '2').pinned).toBe(true);
  });
});

describe('a refused removal in search results puts the row back at once, even when the reload fails', () => {
  it.each(remove)('%s refused', async (_n, cmd, act) => {
    const hits = [msg('1'), msg('2'), msg('3')];
    const x = await started([msg('1'), msg('2'), msg('3'), msg('4')]);
    x.fx.lists.setQuery('invoice');
    await flush();
    x.h.take('searchMessages').resolve(pageOf(hits));
    await flush();
    void act(x, hits[1]);
    await flush();
    expect(ids(shown_list(x.fx.state)!.messages)).toEqual(['1', '3']);
    x.h.take(cmd).reject('Refused');
    await flush();
    x.h.take('searchMessages').reject('Offline');
    await flush();
    expect(ids(shown_list(x.fx.state)!.messages)).toEqual(['1', '2', '3']);
  });
});

// A removal takes its rows out of every page of the listing at once: the
// remembered page the window shows when it comes back to the folder too.
describe('a removal leaves the remembered page of its folder', () => {
  const views: [string, (x: Started) => Promise<void>, (x: Started) => Promise<void>][] = [
    [
      'right after coming back to the folder, its reload failing',
      async (x) => {
        x.fx.lists.setView('acc', { type: 'folder', id: 'Work' });
        await flush();
        x.h.take('cachedMessages').resolve(null);
        await flush();
        x.h.take('listMessages').resolve(pageOf([]));
        await flush();
        x.fx.lists.setView('acc', { type: 'folder', id: 'INBOX' });
        await flush();
      },
      async (x) => {
        x.h.take('listMessages').reject('Offline');
        await flush();
      },
    ],
    [
      'a search hit, the search then cleared',
      async (x) => {
        x.fx.lists.setQuery('invoice');
        await flush();
        x.h.take('searchMessages').resolve(pageOf([msg('1'), msg('2')], 7));
        await flush();
      },
      async (x) => {
        x.fx.lists.setQuery('');
        await flush();
      },
    ],
  ];
  it.each(views.flatMap(([view, before, after]) => remove.map(([name, cmd, act]) => [`${name}, ${view}`, before, after, cmd, act] as const)))(
    '%s',
    async (_n, before, after, cmd, act) => {
      const b = msg('2');
      const x = await started([msg('1'), b, msg('3')], { uidValidity: 7 });
      await before(x);
      void act(x, b);
      await flush();
      await after(x);
      expect(ids(shown_list(x.fx.state)!.messages)).toEqual(['1', '3']);
      x.h.take(cmd).resolve(null);
      await flush();
      expect(ids(shown_list(x.fx.state)!.messages)).toEqual(['1', '3']);
    },
  );
});

// Each refusal puts its row back by its place in the listing, whatever the
// other removal did to the list after it was taken.
describe('two refused removals put their rows back in listing order', () => {
  it.each([
    ['the first refused first', ['2', '3']],
    ['the last refused first', ['3', '2']],
  ])('%s, every reload failing', async (_n, order) => {
    const list = [msg('1'), msg('2'), msg('3'), msg('4')];
    const x = await started(list);
    void x.fx.actions.deleteTargets(x.fx.actions.rows([list[1]]));
    await flush();
    void x.fx.actions.deleteTargets(x.fx.actions.rows([list[2]]));
    await flush();
    expect(ids(shown_list(x.fx.state)!.messages)).toEqual(['1', '4']);
    for (const id of order) {
      x.h.take('deleteMessages', (a) => (a[2] as string[])[0] === id).reject('Refused');
      await flush();
      x.h.take('listMessages').reject('Offline');
      await flush();
    }
    expect(ids(shown_list(x.fx.state)!.messages)).toEqual(['1', '2', '3', '4']);
  });
});

describe('a pin below the loaded page shows the server\'s state after the next refresh', () => {
  const old = msg('old', { unread: true, subject: 'Old' });
  it.each<[string, (x: Started) => Promise<unknown>, string, Partial<MessageSummary>]>([
    ['a refused mark-read', (x) => x.fx.actions.markRead(true, x.fx.actions.rows([old])), 'setRead', { unread: true }],
    ['a refused flag', (x) => x.fx.actions.setFlag('red', x.fx.actions.rows([old])), 'setFlag', { flagged: false, flagColor: null }],
  ])('%s', async (_n, act, cmd, server) => {
    const x = await started([msg('1'), msg('2')], { pins: { acc: [{ folderId: 'INBOX', id: 'old', summary: old }] } });
    x.h.take('prefetchMessages').resolve([detail(old)]);
    await flush();
    void act(x);
    await flush();
    x.h.take(cmd).reject('Refused');
    await flush();
    void x.fx.lists.loadListPage(0, true);
    await flush();
    x.h.take('listMessages').resolve(pageOf([msg('1'), msg('2')]));
    await flush();
    x.h.take('prefetchMessages', (a) => a[1] === 'INBOX' && (a[2] as string[]).includes('old')).resolve([detail(old)]);
    await flush();
    expect(row(x, 'old').message).toMatchObject(server);
    expect(stored().acc[0].summary).toMatchObject(server);
  });
});

describe('what a refusal puts back keeps the UIDVALIDITY it was listed under', () => {
  it.each(remove)('%s refused after the folder was listed again under a new one', async (_n, cmd, act) => {
    const b = msg('2', { subject: 'B' });
    const x = await started([msg('1'), b], { uidValidity: 7, pins: { acc: [{ folderId: 'INBOX', id: '2', uidValidity: 7, summary: b }] } });
    void act(x, b);
    await flush();
    // Re-created on the server: UID 2 is another message now.
    void x.fx.lists.loadListPage(0, true);
    await flush();
    x.h.take('listMessages').resolve(pageOf([msg('1', { subject: 'Y' }), msg('2', { subject: 'Z' })], 8));
    await flush();
    x.h.take(cmd).reject('Refused');
    await flush();
    expect(shown_list(x.fx.state)!.messages.map((m) => m.subject)).toEqual(['Y', 'Z']);
    expect(pinnedIds(x)).toEqual([]);
    expect(stored().acc ?? []).toEqual([]);
  });
});

it('a pin refresh names the UIDVALIDITY its pins were listed under', async () => {
  const old = msg('old', { unread: true });
  const x = await started([msg('1')], { uidValidity: 7, pins: { acc: [{ folderId: 'INBOX', id: 'old', uidValidity: 7, summary: old }] } });
  x.h.take('prefetchMessages').resolve([detail(old)]);
  await flush();
  void x.fx.lists.loadListPage(0, true);
  await flush();
  x.h.take('listMessages').resolve(pageOf([msg('1')], 7));
  await flush();
  const ask = x.h.take('prefetchMessages', (a) => (a[2] as string[]).includes('old'));
  expect(ask.args.slice(0, 4)).toEqual(['acc', 'INBOX', ['old'], 7]);
  ask.resolve([detail(old, { unread: false })]);
  await flush();
  expect(row(x, 'old').message.unread).toBe(false);
});
