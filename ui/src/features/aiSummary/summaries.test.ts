// The reader's summaries: what the panel shows per key, the cache, and the
// rule that a late answer never replaces the panel of a later summary.
import { describe, expect, it, vi } from 'vitest';
import type { AiSettings, MessageDetail } from '../../bridge/types';
import { detail, msg } from '../../test/fixtures';
import { Summaries, shown_summary, type SummaryTarget } from './summaries';

// A host whose completions are answered by hand, in any order.
function host(provider: AiSettings['provider'] = 'ollama') {
  const pending: { prompt: string; resolve: (t: string) => void; reject: (e: unknown) => void }[] = [];
  const h = {
    pending,
    settings: vi.fn(async (): Promise<AiSettings> => ({ provider, model: 'm', baseUrl: '' })),
    complete: vi.fn(
      (prompt: string, _system?: string | null) =>
        new Promise<string>((resolve, reject) => {
          pending.push({ prompt, resolve, reject });
        }),
    ),
  };
  return { ...h, api: { getAiSettings: h.settings, aiComplete: h.complete } };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

function target(id: string, over: Partial<SummaryTarget> = {}): SummaryTarget {
  const message = detail(msg(id), { text: `Text ${id}` });
  return { key: `INBOX|${id}`, message, conversation: null, loadMessage: () => Promise.reject('unused'), ...over };
}

const shown = (s: Summaries, key: string) => shown_summary(s.get(), key);

describe('pressing Summarize', () => {
  it('shows loading, then the reply, and keeps it for the key', async () => {
    const h = host();
    const s = new Summaries(h.api);
    const run = s.toggle(target('A'));
    expect(shown(s, 'INBOX|A')).toEqual({ key: 'INBOX|A', state: 'loading', text: '' });
    await flush();
    h.pending[0].resolve('The gist.');
    await run;
    expect(shown(s, 'INBOX|A')).toEqual({ key: 'INBOX|A', state: 'done', text: 'The gist.' });
    expect(h.complete.mock.calls[0][1]).toMatch(/^You summarize email/);
  });

  it('with AI off shows the setup state and asks nothing', async () => {
    const h = host(null);
    const s = new Summaries(h.api);
    await s.toggle(target('A'));
    expect(shown(s, 'INBOX|A')?.state).toBe('setup');
    expect(h.complete).not.toHaveBeenCalled();
  });

  it('a failure shows its text unchanged and is never cached', async () => {
    const h = host();
    const s = new Summaries(h.api);
    const run = s.toggle(target('A'));
    await flush();
    h.pending[0].reject('Choose a model in Settings → AI');
    await run;
    expect(shown(s, 'INBOX|A')).toEqual({ key: 'INBOX|A', state: 'error', text: 'Choose a model in Settings → AI' });
    expect(s.get().cache.size).toBe(0);
  });
});

describe('race rules', () => {
  it('A, then B before A answers: both complete, B shows, A comes back from the cache without a request', async () => {
    const h = host();
    const s = new Summaries(h.api);
    const a = s.toggle(target('A'));
    await flush();
    const b = s.toggle(target('B'));
    await flush();
    h.pending[0].resolve('Summary of A');
    await a;
    expect(s.get().state).toEqual({ key: 'INBOX|B', state: 'loading', text: '' });
    h.pending[1].resolve('Summary of B');
    await b;
    expect(shown(s, 'INBOX|B')?.text).toBe('Summary of B');
    expect(shown(s, 'INBOX|A')).toEqual({ key: 'INBOX|A', state: 'done', text: 'Summary of A' });
    expect(h.complete).toHaveBeenCalledTimes(2);
  });

  it('a late failure for A never replaces the panel of B', async () => {
    const h = host();
    const s = new Summaries(h.api);
    const a = s.toggle(target('A'));
    await flush();
    const b = s.toggle(target('B'));
    await flush();
    h.pending[0].reject('unreachable');
    await a;
    expect(s.get().state?.key).toBe('INBOX|B');
    expect(s.get().state?.state).toBe('loading');
    h.pending[1].resolve('B');
    await b;
  });

  it('closing while the summary is written: the reply still enters the cache and shows next time', async () => {
    const h = host();
    const s = new Summaries(h.api);
    const a = s.toggle(target('A'));
    await flush();
    s.close('INBOX|A');
    expect(shown(s, 'INBOX|A')).toBe(null);
    h.pending[0].resolve('Late gist');
    await a;
    expect(s.get().state).toBe(null);
    expect(shown(s, 'INBOX|A')).toEqual({ key: 'INBOX|A', state: 'done', text: 'Late gist' });
  });

  it('a second press closes a done summary; the next press sends a new request', async () => {
    const h = host();
    const s = new Summaries(h.api);
    const first = s.toggle(target('A'));
    await flush();
    h.pending[0].resolve('One');
    await first;
    await s.toggle(target('A'));
    expect(shown(s, 'INBOX|A')).toBe(null);
    const again = s.toggle(target('A'));
    await flush();
    expect(h.complete).toHaveBeenCalledTimes(2);
    h.pending[1].resolve('Two');
    await again;
    expect(shown(s, 'INBOX|A')?.text).toBe('Two');
  });
});

describe('conversations', () => {
  const newest = msg('3', { date: '2026-01-03T09:00:00Z' });
  const conversation = [newest, msg('2', { date: '2026-01-02T09:00:00Z' }), msg('1', { date: '2026-01-01T09:00:00Z' })];

  it('the shown newest message is used as it is; only the older entries are loaded, oldest first in the prompt', async () => {
    const h = host();
    const loaded: string[] = [];
    const loadMessage = vi.fn(async (m: typeof newest): Promise<MessageDetail> => {
      loaded.push(m.id);
      return detail(m, { text: `Loaded ${m.id}` });
    });
    const s = new Summaries(h.api);
    const shownDetail = detail(newest, { text: 'Shown 3' });
    const run = s.toggle({ key: 'c|INBOX|3', message: shownDetail, conversation, loadMessage });
    await flush();
    await flush();
    expect(loaded.sort()).toEqual(['1', '2']);
    const prompt = h.pending[0].prompt;
    expect(prompt.startsWith('Summarize this email conversation (oldest message first).')).toBe(true);
    expect(prompt.indexOf('Loaded 1')).toBeLessThan(prompt.indexOf('Loaded 2'));
    expect(prompt.indexOf('Loaded 2')).toBeLessThan(prompt.indexOf('Shown 3'));
    expect(prompt).toContain('--- Message 3 of 3 ---');
    h.pending[0].resolve('ok');
    await run;
  });

  it('one entry that fails to load fails the whole summary with its text', async () => {
    const h = host();
    const s = new Summaries(h.api);
    const loadMessage = (m: typeof newest) => (m.id === '1' ? Promise.reject('Message not found') : Promise.resolve(detail(m)));
    await s.toggle({ key: 'c|INBOX|3', message: detail(newest), conversation, loadMessage });
    expect(shown(s, 'c|INBOX|3')).toEqual({ key: 'c|INBOX|3', state: 'error', text: 'Message not found' });
    expect(h.complete).not.toHaveBeenCalled();
  });
});
