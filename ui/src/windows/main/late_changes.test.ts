// What the person did stays done: a mark-read waiting on its delay never
// repeats or undoes a change made by hand, a refused removal puts its rows
// back where they stood, a message of another folder selects no namesake,
// and ids act only under the UIDVALIDITY they were listed under.
import { describe, expect, it } from 'vitest';
import type { MessageDetail, MessagePage, MessageSummary } from '../../bridge/types';
import { ACCOUNT, FOLDERS, detail, ids, msg } from '../../test/fixtures';
import { fakeHost as fakeHostOf } from '../../test/fake_host';
import { flush, stepTimers } from '../../test/held_main';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import type { MainHost } from './effects';
import { MainEffects } from './effects';
import { STALE_IDS_TEXT } from './context';
import { initial_state, shown_list } from './model';
import { displayed_rows } from './rows';
import { targets_of } from './target';
import { selected_ids } from './selection';

const pageOf = (list: MessageSummary[], hasMore = false, uidValidity: number | null = null): MessagePage => ({
  messages: list,
  total: list.length,
  hasMore,
  sync: { uidValidity, uidNext: null },
});

async function started(list: MessageSummary[], settings = {}, hasMore = false, uidValidity: number | null = null) {
  localStorage.clear();
  const h = fakeHostOf<MainHost>();
  const t = stepTimers();
  const fx = MainEffects.create(initial_state({ ...DEFAULT_SETTINGS, ...settings }, { sidebar: 250, list: 420 }, {}, {}), h.host, t.timers);
  // Without a Trash folder a delete asks first: yes.
  fx.cx.confirm = async () => true;
  void fx.lists.start();
  h.take('listAccounts').resolve([ACCOUNT]);
  await flush();
  h.take('listFolders').resolve(FOLDERS);
  h.take('cachedFolders').resolve(FOLDERS);
  await flush();
  h.take('cachedMessages').resolve(null);
  await flush();
  h.take('listMessages').resolve(pageOf(list, hasMore, uidValidity));
  await flush();
  return { h, t, fx };
}

const inboxUnread = (fx: MainEffects) => fx.state.folders.acc.find((f) => f.id === 'INBOX')!.unread;

describe('a mark-read waiting on its delay', () => {
  it.each([
    ['marked read by hand: marked once, counted once', true, 1, 2],
    ['marked unread by hand: it stays unread', false, 0, 3],
  ] as const)('%s', async (_n, read, calls, unread) => {
    const m = msg('1', { unread: true });
    const { h, t, fx } = await started([m, msg('2')], { markReadDelay: 5 });
    fx.reading.openMessage(m);
    h.take('getMessage').resolve(detail(m));
    await flush();
    t.advance(1_000);
    if (read) void fx.actions.markRead(true);
    else void fx.actions.markRead(false);
    t.advance(10_000);
    expect(h.pending('setRead')).toHaveLength(calls);
    expect(shown_list(fx.state)!.messages[0].unread).toBe(!read);
    expect(inboxUnread(fx)).toBe(unread);
  });
});

// The folder listed again meanwhile: under another UIDVALIDITY the host
// would refuse the ids (a stale-folder toast and a reload for nothing).
it.each([
  ['waiting on its delay, listed again under the same UIDVALIDITY: marked', 5, false, 7, 1],
  ['waiting on its delay, listed again under another UIDVALIDITY: not marked', 5, false, 8, 0],
  ['without delay, its body come after a listing under another UIDVALIDITY: not marked', 0, true, 8, 0],
])('a mark-read %s', async (_n, delay, bodyLate, validity, calls) => {
  const m = msg('1', { unread: true });
  const { h, t, fx } = await started([m, msg('2')], { markReadDelay: delay }, false, 7);
  fx.reading.openMessage(m);
  const body = h.take('getMessage');
  if (!bodyLate) body.resolve(detail(m));
  await flush();
  void fx.lists.loadListPage(0, true);
  await flush();
  h.take('listMessages').resolve(pageOf([msg('1', { unread: true }), msg('2')], false, validity));
  await flush();
  if (bodyLate) body.resolve(detail(m));
  await flush();
  t.advance(10_000);
  expect(h.pending('setRead').map((c) => c.args[4])).toEqual(calls ? [7] : []);
  expect(fx.state.toast).toBe(null);
});

it('a refused delete below the first page puts the row back where it stood, in the list and the page memory', async () => {
  const list = Array.from({ length: 250 }, (_, i) => msg(`m${i}`));
  const { h, fx } = await started(list.slice(0, 200), {}, true);
  fx.lists.loadMore();
  h.take('listMessages', (a) => a[2] === 199).resolve(pageOf(list.slice(199), false));
  await flush();
  const before = ids(shown_list(fx.state)!.messages);
  void fx.actions.deleteTargets(fx.actions.rows([list[220]]));
  await flush();
  expect(ids(shown_list(fx.state)!.messages)).not.toContain('m220');
  h.take('deleteMessages').reject('Refused');
  await flush();
  h.take('listMessages', (a) => a[2] === 0).resolve(pageOf(list.slice(0, 200), true));
  await flush();
  expect(ids(shown_list(fx.state)!.messages)).toEqual(before);
  expect(ids(fx.state.pageMemory['acc|INBOX'].messages)).toEqual(before);
});

it('a Sent message opened inside a conversation selects no Inbox row with its UID and leaves no targets', async () => {
  const { h, fx } = await started([msg('1'), msg('2')]);
  const sent = msg('2', { folderId: 'Sent' });
  fx.reading.openMessage(sent, true);
  h.take('getMessage', (a) => a[1] === 'Sent').resolve(detail(sent));
  await flush();
  expect(fx.state.sel.opened?.folderId).toBe('Sent');
  expect(fx.state.sel.selectedId).toBe(null);
  expect(selected_ids(fx.state.sel)).toEqual([]);
  expect(targets_of(fx.state)).toEqual([]);
  await fx.actions.deleteSelected();
  expect(h.pending('deleteMessages')).toEqual([]);
});

describe('ids act under the UIDVALIDITY they were listed under', () => {
  const head = (fx: MainEffects) => displayed_rows(fx.state)[0].message;
  it.each<[string, string, (fx: MainEffects) => unknown]>([
    ['opening', 'getMessage', (fx) => fx.reading.openMessage(head(fx))],
    ['read', 'setRead', (fx) => fx.actions.markRead(false, fx.actions.rows([head(fx)]))],
    ['flag', 'setFlag', (fx) => fx.actions.setFlag('red', fx.actions.rows([head(fx)]))],
    ['move', 'moveMessages', (fx) => fx.actions.moveTargets(fx.actions.rows([head(fx)]), 'Work')],
    ['delete', 'deleteMessages', (fx) => fx.actions.deleteTargets(fx.actions.rows([head(fx)]))],
  ])('%s carries the listing\'s', async (_n, cmd, act) => {
    const { h, fx } = await started([msg('1'), msg('2')], {}, false, 42);
    void act(fx);
    await flush();
    expect(h.take(cmd).args.at(-1)).toBe(42);
  });

  // The reader's attachment buttons on a message it shows, the folder
  // listed again meanwhile under a new one: attachment ids are positions,
  // so under the new listing they would name another message's file.
  it.each<[string, string, (fx: MainEffects, d: MessageDetail) => void]>([
    ['Save of the opened message', 'saveAttachment', (fx) => fx.content.saveAttachment('att1', fx.state.sel.opened!)],
    ['Open of the opened message', 'openAttachment', (fx) => fx.content.openAttachment('att1', fx.state.sel.opened!)],
    ['Save of a conversation entry', 'saveAttachment', (fx, d) => fx.content.saveAttachment('att1', d)],
  ])('%s, the folder listed again: named as listed when shown', async (_n, cmd, act) => {
    const { h, fx } = await started([msg('1'), msg('2')], {}, false, 7);
    fx.reading.openMessage(head(fx));
    h.take('getMessage').resolve(detail(msg('1')));
    await flush();
    const entry = fx.reading.loadDetail(msg('2'));
    h.take('getMessage', (a) => a[2] === '2').resolve(detail(msg('2')));
    const d = await entry;
    void fx.lists.loadListPage(0, true);
    await flush();
    h.take('listMessages').resolve(pageOf([msg('1', { subject: 'Z' }), msg('2', { subject: 'Y' })], false, 8));
    await flush();
    act(fx, d);
    expect(h.take(cmd).args.at(-1)).toBe(7);
  });

  it('a refusal as stale shows the host\'s text and lists the folder again', async () => {
    const { h, fx } = await started([msg('1'), msg('2')], {}, false, 42);
    void fx.actions.deleteTargets(fx.actions.rows([head(fx)]));
    await flush();
    h.calls.splice(0, h.calls.length, ...h.calls.filter((c) => c.cmd === 'deleteMessages'));
    h.take('deleteMessages').reject(STALE_IDS_TEXT);
    await flush();
    expect(fx.state.toast?.text).toBe(STALE_IDS_TEXT);
    expect(h.pending('listMessages').map((c) => c.args.slice(0, 3))).toContainEqual(['acc', 'INBOX', 0]);
  });
});
