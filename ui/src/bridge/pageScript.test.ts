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

  it('takes a large answer from settle(), before or after the reply, each to its own call', async () => {
    const names: string[] = [];
    const settle = (window.__QUORVANE__ as any).settle as (answer: unknown) => void;
    answer = (text) => {
      const { call, cmd } = JSON.parse(text);
      names.push(call);
      if (cmd === 'early') settle({ call, ok: true, value: 'early value' });
      else setTimeout(() => settle({ call, ok: false, error: 'late failure' }), 0);
      // A stray answer, for no call of this page, changes nothing.
      settle({ call: 'elsewhere.' + call, ok: true, value: 'stray' });
      return Promise.resolve('{"ok":true,"sent":true}');
    };
    const [early, late] = [host().invoke('early', {}), host().invoke('late', {})];
    await expect(early).resolves.toBe('early value');
    await expect(late).rejects.toBe('late failure');
    expect(new Set(names).size).toBe(2);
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
  });
});
