// The shell's page script (host/src/shell/page/bridge.js), run as the shell
// injects it, over a stand-in for the engine's message handler.
import { beforeAll, describe, expect, it } from 'vitest';
import source from '../../../host/src/shell/page/bridge.js?raw';

type Post = (text: string) => Promise<string>;
let answer: Post = () => Promise.resolve('{"ok":true,"value":null}');
const posted: string[] = [];

beforeAll(() => {
  (window as any).webkit = {
    messageHandlers: {
      quorvane: {
        postMessage: (text: string) => {
          posted.push(text);
          return answer(text);
        },
      },
    },
  };
  const script = source.replace('@TOKEN@', '"tok"').replace('@LABEL@', '"main"');
  new Function(script)();
});

const MiB = 1048576;
const host = () => window.__QUORVANE__!;

describe('page bridge script', () => {
  it('answers with the value, and rejects with the host text unchanged', async () => {
    answer = (text) =>
      Promise.resolve(JSON.parse(text).cmd === 'app_info' ? '{"ok":true,"value":{"version":"1"}}' : '{"ok":false,"error":"Command x not found"}');
    await expect(host().invoke('app_info', {})).resolves.toEqual({ version: '1' });
    await expect(host().invoke('x', {})).rejects.toBe('Command x not found');
  });

  it('joins a large answer from its chunks, before or after the reply, each to its own call', async () => {
    const names: string[] = [];
    const part = (window.__QUORVANE__ as any).part as (p: [string, string, number]) => void;
    answer = (text) => {
      const { call, cmd } = JSON.parse(text);
      names.push(call);
      // A stray chunk, for no call of this page, changes nothing.
      part(['elsewhere.' + call, '{"ok":true,"value":"stray"}', 1]);
      if (cmd === 'early') {
        part([call, '{"ok":true,"val', 0]);
        part([call, 'ue":"early \u00e9"}', 1]);
      } else if (cmd === 'late') {
        setTimeout(() => part([call, '{"ok":false,"error":"late failure"}', 1]), 0);
      } else {
        part([call, '{"ok":true,', 1]);
      }
      return Promise.resolve('{"ok":true,"sent":true}');
    };
    const [early, late, broken] = await Promise.allSettled(['early', 'late', 'broken'].map((c) => host().invoke(c, {})));
    expect(early).toEqual({ status: 'fulfilled', value: 'early \u00e9' });
    expect(late).toEqual({ status: 'rejected', reason: 'late failure' });
    expect(broken).toMatchObject({ status: 'rejected', reason: expect.stringMatching(/JSON/) });
    expect(new Set(names).size).toBe(3);
    expect(names[0]).toMatch(/^[0-9a-z]+\.\d+$/);
  });

  // [what, the payload's text, the size the refusal names or null when sent]:
  // UTF-8 counts two bytes for "é" and four for a surrogate pair.
  const cases: [string, () => string, number | null][] = [
    ['ASCII over the limit', () => 'A'.repeat(64 * MiB), 65],
    ['two-byte characters over the limit in bytes, not in units', () => 'é'.repeat(33 * MiB), 67],
    ['surrogate pairs under the limit', () => '\u{1F600}'.repeat(8 * MiB), null],
    ['two-byte characters just under the limit', () => 'é'.repeat(31 * MiB), null],
  ];
  it.each(cases)('%s', async (_what, pad, mb) => {
    answer = () => Promise.resolve('{"ok":true,"value":"sent"}');
    posted.length = 0;
    const call = host().invoke('save_draft', { pad: pad() });
    if (mb === null) {
      await expect(call).resolves.toBe('sent');
      expect(posted.length).toBeGreaterThan(1);
    } else {
      await expect(call).rejects.toBe(`the message to the host is too large (${mb} MB; the limit is 64 MB)`);
      expect(posted).toEqual([]);
    }
    // Tens of megabytes of text: seconds on a busy two-core machine.
  }, 30_000);

  // The host carries out whole messages in the order they arrive: a long
  // message goes in parts, and a call made after it is sent once its last
  // part is. Rows: the calls' sizes in the order made.
  const KiB = 1024;
  it.each<[string, number[]]>([
    ['large then small', [600 * KiB, 10]],
    ['small then large', [10, 600 * KiB]],
    ['many small after one large', [600 * KiB, ...Array(12).fill(10)]],
    ['large, small, large, small', [300 * KiB, 10, 900 * KiB, 10]],
  ])('whole messages reach the host in call order: %s', async (_what, sizes) => {
    const whole: string[] = [];
    const parts = new Map<string, string>();
    answer = (text) => {
      // A part: "\x01" id ":" or "." (the last one), then its text.
      const m = text.charCodeAt(0) === 1 ? /^((?:[0-9a-z]+-)?\d+)([:.])/.exec(text.slice(1)) : null;
      if (m) {
        parts.set(m[1], (parts.get(m[1]) ?? '') + text.slice(m[0].length + 1));
        if (m[2] === ':') return new Promise((r) => setTimeout(() => r('{"ok":true,"value":null}'), 1));
        text = parts.get(m[1])!;
      }
      whole.push(JSON.parse(text).cmd);
      return Promise.resolve('{"ok":true,"value":null}');
    };
    await Promise.all(sizes.map((n, i) => host().invoke(`c${i}`, { pad: 'p'.repeat(n) })));
    expect(whole).toEqual(sizes.map((_n, i) => `c${i}`));
  });

  // The engine may hand the host a page's last messages after the next
  // page's first ones: the page's part ids, like its call names, begin with
  // its own random name, and each message in parts has an id of its own.
  it('names its part ids after itself, as its calls', async () => {
    const ids: string[] = [];
    const calls: string[] = [];
    answer = (text) => {
      const m = text.charCodeAt(0) === 1 ? /^([^:.]*)([:.])/.exec(text.slice(1)) : null;
      if (m) {
        if (!ids.includes(m[1])) ids.push(m[1]);
        if (m[2] === ':') return Promise.resolve('{"ok":true,"value":null}');
      } else {
        calls.push(JSON.parse(text).call);
      }
      return Promise.resolve('{"ok":true,"value":null}');
    };
    await host().invoke('large', { pad: 'p'.repeat(600 * KiB) });
    await host().invoke('large', { pad: 'q'.repeat(600 * KiB) });
    await host().invoke('small', {});
    const page = calls[0].split('.')[0];
    expect(page).toMatch(/^[0-9a-z]{2,14}$/);
    expect(ids).toHaveLength(2);
    for (const id of ids) expect(id).toMatch(new RegExp(`^${page}-\\d+$`));
  });

  // The engine's error message is a plain string: the host's answers come
  // that way, so that no late answer needs a value of the engine's script
  // context.
  it.each<[string, () => Promise<string>, { value?: unknown; error?: string }]>([
    ['an answer as the error message', () => Promise.reject(new Error('{"ok":true,"value":{"n":7}}')), { value: { n: 7 } }],
    ['a failure as the error message', () => Promise.reject(new Error('{"ok":false,"error":"Command x not found"}')), { error: 'Command x not found' }],
    ['an answer as a rejected string', () => Promise.reject('{"ok":true,"value":3}'), { value: 3 }],
    ['an answer as the value', () => Promise.resolve('{"ok":true,"value":4}'), { value: 4 }],
    ['the engine\'s own failure', () => Promise.reject(new Error('the page has gone')), { error: 'the page has gone' }],
  ])('reads %s', async (_what, reply, expected) => {
    answer = reply;
    const call = host().invoke('any', {});
    if ('value' in expected) await expect(call).resolves.toEqual(expected.value);
    else await expect(call).rejects.toBe(expected.error);
  });
});

// What the host learnt before a page listened (an account's counts) comes
// right after the answer to the listen call; the two reach the page apart,
// so an event the host kept waits in the page for its first listener. Live
// events are for the listeners there when they come.
describe('events kept from before the page listened', () => {
  type Step = ['kept' | 'live', string] | ['listen', string];
  // [what, steps in order, what each listener heard (by the order they listened)]
  const rows: [string, Step[], string[][]][] = [
    ['a kept event for a listener in place', [['listen', 'ev'], ['kept', 'ev']], [['1']]],
    ['a live event for a listener in place', [['listen', 'ev'], ['live', 'ev']], [['1']]],
    ['a kept event that comes before the listener', [['kept', 'ev'], ['listen', 'ev']], [['1']]],
    ['a live event that comes before the listener', [['live', 'ev'], ['listen', 'ev']], [[]]],
    ['a kept event of another event', [['kept', 'other'], ['listen', 'ev']], [[]]],
    ['a live event after a kept one, both before the listener', [['kept', 'ev'], ['live', 'ev'], ['listen', 'ev']], [['1', '2']]],
    ['kept events wait in order, for the first listener only', [['kept', 'ev'], ['kept', 'ev'], ['listen', 'ev'], ['listen', 'ev']], [['1', '2'], []]],
  ];
  it.each(rows)('%s', (_, steps, want) => {
    const deliver = (host() as any).deliver as (event: string, payload: unknown, target: string | null, kept?: boolean) => void;
    const tag = `kept-${Math.random().toString(36).slice(2)}-`;
    const heard: string[][] = [];
    let sent = 0;
    let id = 1000 + Math.floor(Math.random() * 1e6);
    const ids: number[] = [];
    for (const [what, event] of steps) {
      if (what === 'listen') {
        const mine: string[] = [];
        heard.push(mine);
        ids.push(++id);
        host().on(id, tag + event, (e) => mine.push(e.payload as string), null);
      } else {
        deliver(tag + event, String(++sent), 'main', what === 'kept');
      }
    }
    ids.forEach((i) => host().off(i));
    expect(heard).toEqual(want);
  });
});
