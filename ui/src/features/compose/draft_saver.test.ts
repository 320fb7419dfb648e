import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { OutgoingMessage } from '../../bridge/types';
import { AUTOSAVE_DELAY_MS, DraftSaver, delete_draft, type DraftStore } from './draft_saver';

const msg = (subject: string) => ({ subject }) as unknown as OutgoingMessage;

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

function setup(opts: { store?: boolean; draftId?: string | null; removeFails?: string } = {}) {
  const gone: string[] = [];
  const saves: { subject: string; replace: string | null; done: ReturnType<typeof deferred<string>> }[] = [];
  const removed: string[] = [];
  const store: DraftStore = {
    folderId: 'Drafts',
    save: (m, replace) => {
      const done = deferred<string>();
      saves.push({ subject: m.subject, replace, done });
      return done.promise;
    },
    remove: async (id) => {
      if (opts.removeFails) throw opts.removeFails;
      removed.push(id);
    },
  };
  const states: string[] = [];
  const notices: [string, string | null][] = [];
  let subject = 'a';
  const saver = new DraftSaver(
    opts.store === false ? null : store,
    {
      build: async () => msg(subject),
      indicator: (s) => states.push(s),
      saved: (id, replaced) => notices.push([id, replaced]),
      removed: (id) => gone.push(id),
      log: () => {},
    },
    opts.draftId ?? null,
  );
  return { saver, saves, removed, gone, states, notices, setSubject: (s: string) => (subject = s) };
}

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('autosave', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
  afterEach(() => vi.useRealTimers());

  it('saves 4 s after the last change, not before', async () => {
    const t = setup();
    t.saver.change();
    vi.advanceTimersByTime(AUTOSAVE_DELAY_MS - 1);
    t.saver.change();
    vi.advanceTimersByTime(AUTOSAVE_DELAY_MS - 1);
    await vi.waitFor(() => expect(t.saves.length).toBe(0));
    vi.advanceTimersByTime(1);
    await vi.waitFor(() => expect(t.saves.length).toBe(1));
    expect(t.states).toEqual(['saving']);
  });

  it('never overlaps two saves: the second replaces the draft the first made', async () => {
    const t = setup();
    t.saver.change();
    vi.advanceTimersByTime(AUTOSAVE_DELAY_MS);
    await vi.waitFor(() => expect(t.saves.length).toBe(1));
    t.setSubject('b');
    t.saver.change();
    const flushed = t.saver.flush();
    vi.useRealTimers();
    await tick();
    expect(t.saves.length).toBe(1); // the second waits for the first
    t.saves[0].done.resolve('d1');
    await vi.waitFor(() => expect(t.saves.length).toBe(2));
    expect(t.saves[1]).toMatchObject({ subject: 'b', replace: 'd1' });
    t.saves[1].done.resolve('d2');
    await flushed;
    expect(t.notices).toEqual([
      ['d1', null],
      ['d2', 'd1'],
    ]);
    expect(t.saver.draftId).toBe('d2');
  });

  it('an unchanged window saves nothing on flush; one change and a flush save once', async () => {
    vi.useRealTimers();
    const t = setup();
    await t.saver.flush();
    expect(t.saves.length).toBe(0);
    t.saver.change();
    const f = t.saver.flush();
    await vi.waitFor(() => expect(t.saves.length).toBe(1));
    t.saves[0].done.resolve('d1');
    await f;
    await t.saver.flush();
    expect(t.saves.length).toBe(1);
  });

  it('a failed save keeps the change for the next flush and says so', async () => {
    vi.useRealTimers();
    const t = setup();
    t.saver.change();
    const f = t.saver.flush();
    await vi.waitFor(() => expect(t.saves.length).toBe(1));
    t.saves[0].done.reject('NO [OVERQUOTA] Quota exceeded');
    await f;
    expect(t.states).toEqual(['saving', 'error']);
    expect(t.saver.changed).toBe(true);
    expect(t.saver.unsaved()).toEqual({ kind: 'failed', error: 'NO [OVERQUOTA] Quota exceeded' });
    const g = t.saver.flush();
    await vi.waitFor(() => expect(t.saves.length).toBe(2));
    t.saves[1].done.resolve('d1');
    await g;
    expect(t.saver.unsaved()).toBeNull();
  });

  it('a changed message without a Drafts folder has nowhere to go', async () => {
    const t = setup({ store: false });
    expect(t.saver.unsaved()).toBeNull();
    t.saver.change();
    await t.saver.flush();
    expect(t.saver.unsaved()).toEqual({ kind: 'nowhere' });
  });

  it('closing waits for the running save and starts no other', async () => {
    const t = setup();
    t.saver.change();
    vi.advanceTimersByTime(AUTOSAVE_DELAY_MS);
    await vi.waitFor(() => expect(t.saves.length).toBe(1));
    t.saver.change();
    let closed = false;
    const c = t.saver.begin_closing().then(() => (closed = true));
    vi.useRealTimers();
    await tick();
    expect(closed).toBe(false);
    t.saves[0].done.resolve('d1');
    await c;
    await t.saver.flush();
    expect(t.saves.length).toBe(1);
    // The indicator shows nothing once the window has begun closing.
    expect(t.states).toEqual(['saving', 'none']);
    expect(await t.saver.remove_held('x')).toBe('d1');
    expect(t.removed).toEqual(['d1']);
    expect(t.saver.unsaved()).toBeNull();
  });

  it('a reopened draft counts as held', async () => {
    const t = setup({ draftId: 'old' });
    expect(await t.saver.remove_held('x')).toBe('old');
  });
});

describe('Delete Draft', () => {
  // Each row: what happened before the button was pressed, the user's
  // answer, and what must follow. "first save running" is a save started
  // before any draft id came back; "first save fails" fails while the
  // question is open.
  const cases: {
    what: string;
    draftId?: string;
    before: (t: ReturnType<typeof setup>) => Promise<void>;
    answer: boolean;
    settle?: (t: ReturnType<typeof setup>) => void;
    asks: boolean;
    closes: boolean;
    removed: string[];
  }[] = [
    { what: 'nothing typed', before: async () => {}, answer: true, asks: false, closes: true, removed: [] },
    { what: 'typed, not saved yet', before: async (t) => t.saver.change(), answer: true, asks: true, closes: true, removed: [] },
    {
      what: 'first save running',
      before: async (t) => {
        t.saver.change();
        void t.saver.flush();
        await vi.waitFor(() => expect(t.saves.length).toBe(1));
      },
      answer: true,
      settle: (t) => t.saves[0].done.resolve('d1'),
      asks: true,
      closes: true,
      removed: ['d1'],
    },
    {
      what: 'first save running, user keeps it',
      before: async (t) => {
        t.saver.change();
        void t.saver.flush();
        await vi.waitFor(() => expect(t.saves.length).toBe(1));
      },
      answer: false,
      settle: (t) => t.saves[0].done.resolve('d1'),
      asks: true,
      closes: false,
      removed: [],
    },
    {
      what: 'first save fails',
      before: async (t) => {
        t.saver.change();
        void t.saver.flush();
        await vi.waitFor(() => expect(t.saves.length).toBe(1));
      },
      answer: true,
      settle: (t) => t.saves[0].done.reject('NO [OVERQUOTA]'),
      asks: true,
      closes: true,
      removed: [],
    },
    {
      what: 'a later save running replaces the draft held',
      draftId: 'old',
      before: async (t) => {
        t.saver.change();
        void t.saver.flush();
        await vi.waitFor(() => expect(t.saves.length).toBe(1));
      },
      answer: true,
      settle: (t) => t.saves[0].done.resolve('new'),
      asks: true,
      closes: true,
      removed: ['new'],
    },
    { what: 'reopened draft, unchanged', draftId: 'old', before: async () => {}, answer: true, asks: true, closes: true, removed: ['old'] },
  ];

  it.each(cases)('$what', async (c) => {
    const t = setup({ draftId: c.draftId ?? null });
    await c.before(t);
    let asked = false;
    let answer!: (v: boolean) => void;
    const confirm = () => {
      asked = true;
      return new Promise<boolean>((r) => (answer = r));
    };
    const result = delete_draft(t.saver, confirm);
    await tick();
    expect(asked).toBe(c.asks);
    if (asked) answer(c.answer);
    await tick();
    c.settle?.(t);
    expect(await result).toBe(c.closes);
    await tick();
    expect(t.removed).toEqual(c.removed);
    expect(t.gone).toEqual(c.removed);
    // No save starts once the draft is being deleted.
    if (c.closes && c.asks) {
      t.saver.change();
      await t.saver.flush();
      expect(t.saves.length).toBeLessThanOrEqual(1);
    }
  });
});

// A draft the host could not delete (what named it names no one draft any
// more, or the server was not reached) stays, and the window says so
// where the person pressed Delete Draft, instead of closing as if it went.
describe('Delete Draft that could not delete', () => {
  it('keeps the window and its draft, and says why', async () => {
    const t = setup({ draftId: 'old', removeFails: 'More than one message in its folder has its Message-ID' });
    const said: string[] = [];
    expect(await delete_draft(t.saver, async () => true, (text) => said.push(text))).toBe(false);
    expect(said).toEqual(['The draft was not deleted: More than one message in its folder has its Message-ID']);
    expect(t.gone).toEqual([]);
    expect(t.saver.has_draft()).toBe(true);
    // Typing goes on being saved, against the draft still held.
    t.saver.change();
    const flushed = t.saver.flush();
    await vi.waitFor(() => expect(t.saves.map((x) => x.replace)).toEqual(['old']));
    t.saves[0].done.resolve('new');
    await flushed;
  });
});
