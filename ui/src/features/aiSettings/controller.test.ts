// The AI tab's controller against a host whose answers the test releases:
// saves in order, and answers for a provider that is no longer chosen.
import { expect, it } from 'vitest';
import type { AiSettings } from '../../bridge/types';
import { AiSettingsController, type AiSettingsHost } from './controller';

// Every call waits until the test resolves or rejects it.
function held() {
  const calls: { name: string; args: unknown[]; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  const call =
    (name: string) =>
    (...args: unknown[]) =>
      new Promise((resolve, reject) => calls.push({ name, args, resolve, reject }));
  const host = Object.fromEntries(
    ['getAiSettings', 'saveAiSettings', 'aiHasKey', 'setAiKey', 'deleteAiKey', 'detectAiTools', 'listAiModels', 'testAi', 'openUrl'].map(
      (n) => [n, call(n)],
    ),
  ) as unknown as AiSettingsHost;
  const take = (name: string) => {
    const i = calls.findIndex((c) => c.name === name);
    if (i < 0) throw new Error(`no pending ${name}`);
    return calls.splice(i, 1)[0];
  };
  return { host, calls, take };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

async function opened(record: AiSettings) {
  const h = held();
  const ctl = new AiSettingsController(h.host);
  ctl.open();
  h.take('getAiSettings').resolve(record);
  h.take('detectAiTools').resolve([]);
  await settle();
  return { ...h, ctl };
}

it('a save goes out only after the one before it has answered, failed or not', async () => {
  const { ctl, calls, take } = await opened({ provider: 'ollama', model: '', baseUrl: '' });
  ctl.setServer('a');
  ctl.setServer('ab');
  ctl.setServer('abc');
  await settle();
  expect(calls.filter((c) => c.name === 'saveAiSettings').map((c) => (c.args[0] as AiSettings).baseUrl)).toEqual(['a']);
  take('saveAiSettings').reject('Disk full');
  await settle();
  expect(ctl.get().status).toEqual({ kind: 'error', text: 'Disk full' });
  take('saveAiSettings').resolve(undefined);
  await settle();
  expect((take('saveAiSettings').args[0] as AiSettings).baseUrl).toBe('abc');
  expect(ctl.get().record?.baseUrl).toBe('abc');
});

it.each<[string, (ctl: AiSettingsController) => Promise<void>, string, unknown]>([
  ['Load Models', (ctl) => ctl.loadModels(), 'listAiModels', ['late']],
  ['Test', (ctl) => ctl.test(), 'testAi', 'late reply'],
  ['saving the key', (ctl) => ctl.saveKey(), 'setAiKey', undefined],
  ['removing the key', (ctl) => ctl.removeKey(), 'deleteAiKey', undefined],
])('%s answering after the provider changed is dropped', async (_n, act, call, answer) => {
  const { ctl, take } = await opened({ provider: 'openai', model: '', baseUrl: '' });
  ctl.setTypedKey('sk-1');
  const running = act(ctl);
  ctl.chooseProvider('gemini');
  const fresh = ctl.get();
  take(call).resolve(answer);
  await running;
  expect(ctl.get()).toBe(fresh);
  expect(fresh).toMatchObject({ loaded: [], hasKey: false, typedKey: '', status: null });
});

// An answer is about the server it was asked of: once the address changed,
// a late model list or test reply of the earlier server is dropped (neither
// shown nor saved as the new server's model), while the key, which belongs
// to the provider, is kept.
it.each<[string, (ctl: AiSettingsController) => Promise<void>, string, unknown, boolean]>([
  ['Load Models', (ctl) => ctl.loadModels(), 'listAiModels', ['a-model'], false],
  ['Test', (ctl) => ctl.test(), 'testAi', 'late reply', false],
  ['saving the key', (ctl) => ctl.saveKey(), 'setAiKey', undefined, true],
])('%s answering after the server address changed', async (_n, act, call, answer, kept) => {
  const { ctl, take, calls } = await opened({ provider: 'ollama', model: '', baseUrl: 'http://a.test' });
  ctl.setTypedKey('k');
  const running = act(ctl);
  ctl.setServer('http://b.test');
  take(call).resolve(answer);
  await running;
  await settle();
  const saved = calls.filter((c) => c.name === 'saveAiSettings').map((c) => c.args[0] as AiSettings);
  expect(saved.map((s) => s.model)).toEqual(['']);
  expect(ctl.get().record).toMatchObject({ baseUrl: 'http://b.test', model: '' });
  expect(ctl.get().loaded).toEqual([]);
  if (kept) expect(ctl.get()).toMatchObject({ hasKey: true, status: { kind: 'ok' } });
  else expect(ctl.get().status).toBeNull();
});

it('the quiet model listing of an earlier server address is dropped', async () => {
  const { ctl, take } = await opened({ provider: 'ollama', model: '', baseUrl: 'http://a.test' });
  ctl.lookUp('ollama');
  take('aiHasKey').resolve(false);
  await settle();
  ctl.setServer('http://b.test');
  take('listAiModels').resolve(['a-model']);
  await settle();
  expect(ctl.get().loaded).toEqual([]);
});
