// A list scrolled to its end holds every message its folder holds, once,
// whatever another client changed between its pages. The server below
// pages as the IMAP listing does: by position counted from the newest
// (`end = EXISTS - offset`), so a message expunged above the rows held
// moves every later page up, and one that arrives moves it down.
import { expect, it } from 'vitest';
import type { AccountConfig, MessagePage } from '../../bridge/types';
import { ACCOUNT, folder, ids, msg } from '../../test/fixtures';
import { fakeHost } from '../../test/fake_host';
import { flush, stepTimers } from '../../test/held_main';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import type { MainHost } from './effects';
import { MainEffects } from './effects';
import { initial_state, shown_list } from './model';

// A folder as the server holds it: ids in sequence-number order, oldest
// first; a new message takes the next number.
class Server {
  seq: string[];
  asked = 0;
  // Runs before the list request of that number (1: the first page) is
  // answered: another client's change between two pages.
  before: Record<number, (s: Server) => void> = {};
  private next: number;
  constructor(n: number) {
    this.seq = Array.from({ length: n }, (_, i) => `m${i + 1}`);
    this.next = n + 1;
  }
  list(offset: number, limit: number): MessagePage {
    this.asked++;
    this.before[this.asked]?.(this);
    const exists = this.seq.length;
    const sync = { uidValidity: 7, uidNext: this.next };
    if (exists === 0 || offset >= exists) return { messages: [], total: exists, hasMore: false, sync };
    const end = exists - offset;
    const start = Math.max(1, end - Math.max(0, limit - 1));
    const messages = this.seq.slice(start - 1, end).reverse().map((id) => msg(id));
    return { messages, total: exists, hasMore: start > 1, sync };
  }
  newest(): string[] {
    return [...this.seq].reverse();
  }
  // Expunges `count` messages from position `from` (0: the newest).
  expunge(from: number, count: number): void {
    const gone = new Set(this.newest().slice(from, from + count));
    this.seq = this.seq.filter((id) => !gone.has(id));
  }
  arrive(count: number): void {
    for (let i = 0; i < count; i++) this.seq.push(`m${this.next++}`);
  }
}

async function opened(server: Server, o: { account?: AccountConfig; smartInbox?: boolean } = {}) {
  localStorage.clear();
  const h = fakeHost<MainHost>();
  const settings = { ...DEFAULT_SETTINGS, threading: false, smartInbox: o.smartInbox ?? false };
  const fx = MainEffects.create(initial_state(settings, { sidebar: 250, list: 420 }, {}, {}), h.host, stepTimers().timers);
  // Every list request is answered from the server as it stands then.
  const serve = async () => {
    for (let round = 0; round < 500; round++) {
      await flush();
      const calls = h.pending('listMessages').concat(h.pending('cachedMessages'), h.pending('listFolders'), h.pending('cachedFolders'));
      if (!calls.length) return;
      for (const c of calls) {
        h.calls.splice(h.calls.indexOf(c), 1);
        if (c.cmd === 'listMessages') c.resolve(server.list(c.args[2] as number, c.args[3] as number));
        else if (c.cmd === 'cachedMessages') c.resolve(null);
        else c.resolve([folder('INBOX', 'inbox')]);
      }
    }
    throw new Error('the list never stopped asking');
  };
  void fx.lists.start();
  h.take('listAccounts').resolve([o.account ?? ACCOUNT]);
  await serve();
  return { fx, serve };
}

type World = Awaited<ReturnType<typeof opened>> & { server: Server };
type Step = (w: World) => Promise<void> | void;

const scroll: Step = async (w) => {
  w.fx.lists.loadMore();
  await w.serve();
};
const toEnd: Step = async (w) => {
  for (let i = 0; i < 100 && shown_list(w.fx.state)!.hasMore; i++) await scroll(w);
};
const refresh: Step = async (w) => {
  void w.fx.lists.loadListPage(0, true);
  await w.serve();
};
const expunge = (from: number, count: number): Step => (w) => w.server.expunge(from, count);
const arrive = (count: number): Step => (w) => w.server.arrive(count);

// A folder of 300 whose first page (200) is shown; then the steps. Once
// the list was scrolled to its end, every message the server holds is
// listed but those that arrived meanwhile (a refresh brings them); after a
// refresh and a scroll to the end, exactly the server's, once each.
it.each<[string, Step[]]>([
  ['nothing changed', []],
  ['the 10 newest expunged', [expunge(0, 10)]],
  ['10 expunged among the loaded rows', [expunge(100, 10)]],
  ['10 expunged below the loaded rows', [expunge(250, 10)]],
  ['15 arrived', [arrive(15)]],
  ['60 arrived: more than a later page', [arrive(60)]],
  ['the 10 newest expunged, scrolled to the end, then 15 arrived', [expunge(0, 10), toEnd, arrive(15)]],
  ['5 of the newest expunged and 15 arrived', [expunge(0, 5), arrive(15)]],
  ['the 120 newest expunged: more than a later page', [expunge(0, 120)]],
  ['the 200 loaded expunged', [expunge(0, 200)]],
  ['one page scrolled, then the 10 newest expunged', [scroll, expunge(0, 10)]],
  ['one page scrolled, then 20 expunged at its join', [scroll, expunge(240, 20)]],
  ['one page scrolled, then 60 arrived and 5 of the newest expunged', [scroll, arrive(60), expunge(0, 5)]],
])('%s', async (_n, steps) => {
  const server = new Server(300);
  const w = { ...(await opened(server)), server };
  expect(shown_list(w.fx.state)!.messages).toHaveLength(200);
  for (const step of steps) await step(w);
  await toEnd(w);
  const listed = ids(shown_list(w.fx.state)!.messages);
  expect(new Set(listed).size).toBe(listed.length);
  expect(server.newest().filter((id) => Number(id.slice(1)) <= 300 && !listed.includes(id))).toEqual([]);
  await refresh(w);
  await toEnd(w);
  expect(ids(shown_list(w.fx.state)!.messages)).toEqual(server.newest());
  expect(shown_list(w.fx.state)!.total).toBe(server.seq.length);
});

// The Smart Inbox's deep load of a Microsoft account grows the Inbox by
// later pages too ($skip counts from the newest as well): another client's
// change lands between its steps.
it.each<[string, Record<number, (s: Server) => void>]>([
  ['nothing changed', {}],
  ['the 10 newest expunged before its step', { 2: (s) => s.expunge(0, 10) }],
  ['60 arrived before its step', { 2: (s) => s.arrive(60) }],
])('deep load of a Microsoft Inbox: %s', async (_n, before) => {
  const server = new Server(300);
  server.before = before;
  const w = { ...(await opened(server, { account: { ...ACCOUNT, kind: 'microsoft' }, smartInbox: true })), server };
  const listed = ids(shown_list(w.fx.state)!.messages);
  expect(new Set(listed).size).toBe(listed.length);
  expect(server.newest().filter((id) => Number(id.slice(1)) <= 300 && !listed.includes(id))).toEqual([]);
  await refresh(w);
  expect(ids(shown_list(w.fx.state)!.messages)).toEqual(server.newest());
});
