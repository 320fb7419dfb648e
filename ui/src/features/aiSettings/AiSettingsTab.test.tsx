// The AI tab as a user meets it, over a scripted host.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import type { AiProvider, AiSettings, DetectedAiTool } from '../../bridge/types';
import { AiSettingsTab, type AiSettingsHost } from './AiSettingsTab';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

interface Script {
  settings?: AiSettings | 'fail';
  tools?: DetectedAiTool[];
  keys?: AiProvider[];
  models?: (provider: string, baseUrl: string, apiKey?: string | null) => Promise<string[]>;
  test?: (s: AiSettings) => Promise<string>;
  save?: (s: AiSettings) => Promise<void>;
  keyringLocked?: boolean;
}

function fake(script: Script = {}) {
  const keys = new Set<string>(script.keys ?? []);
  const host = {
    getAiSettings: vi.fn(() =>
      script.settings === 'fail' ? Promise.reject('unreadable') : Promise.resolve(script.settings ?? { provider: null, model: '', baseUrl: '' }),
    ),
    saveAiSettings: vi.fn((s: AiSettings) => (script.save ? script.save(s) : Promise.resolve())),
    aiHasKey: vi.fn((p: string) => Promise.resolve(keys.has(p))),
    setAiKey: vi.fn((p: string, k: string) => {
      if (!k.trim()) return Promise.reject('Enter an API key');
      keys.add(p);
      return Promise.resolve();
    }),
    deleteAiKey: vi.fn((p: string) => {
      if (script.keyringLocked) return Promise.reject('Credential store error: Couldn\'t access platform secure storage: the keyring is locked');
      keys.delete(p);
      return Promise.resolve();
    }),
    detectAiTools: vi.fn(() => Promise.resolve(script.tools ?? [])),
    listAiModels: vi.fn((p: string, b: string, k?: string | null) => (script.models ? script.models(p, b, k) : Promise.resolve([]))),
    testAi: vi.fn((s?: AiSettings | null) => (script.test ? script.test(s!) : Promise.resolve('ready'))),
    openUrl: vi.fn(() => Promise.resolve()),
  };
  return host;
}

async function mount(host: ReturnType<typeof fake>) {
  await act(async () => {
    render(<AiSettingsTab host={host as unknown as AiSettingsHost} />);
  });
}

// A card's name holds its state line after the label.
const radio = (name: string) =>
  screen.getByRole('radio', { name: new RegExp(`^${name.replace(/[()]/g, '\\$&')}( |$)`) }) as HTMLInputElement;
const checked = (el: HTMLElement) => el.getAttribute('aria-checked') === 'true' || (el as HTMLInputElement).checked === true;
const keyField = () => document.querySelector<HTMLInputElement>('input[aria-label="API key"]')!;
const lastSaved = (h: ReturnType<typeof fake>) => h.saveAiSettings.mock.calls.at(-1)?.[0];
const status = () => document.querySelector('.ai-status');

it('opening with no ai.json: Off is chosen and the help text shows', async () => {
  const h = fake();
  await mount(h);
  expect(checked(radio('Off'))).toBe(true);
  expect(document.querySelector('.ai-off-help')?.textContent).toBe(
    'Choose API key to use your own Anthropic, OpenAI or Google key, or On this computer to use Claude Code, Codex, Gemini CLI or Ollama with the account you already have.',
  );
  expect(h.saveAiSettings).not.toHaveBeenCalled();
});

it('unreadable settings open as Off', async () => {
  await mount(fake({ settings: 'fail' }));
  expect(checked(radio('Off'))).toBe(true);
});

it.each<[string, DetectedAiTool[], string, string]>([
  ['only Codex installed', [{ provider: 'codex', path: '/usr/bin/codex', version: 'codex-cli 0.46.0' }], 'OpenAI Codex', '0.46.0'],
  ['nothing installed', [], 'Claude Code', 'Not installed'],
])('On this computer with %s', async (_n, tools, label, state) => {
  const h = fake({ tools });
  await mount(h);
  await act(async () => fireEvent.click(radio('On this computer')));
  const card = radio(label).closest('.ai-card')!;
  expect(checked(radio(label))).toBe(true);
  expect(card.querySelector('.ai-card-state')?.textContent).toBe(state);
  expect(lastSaved(h)).toEqual({ provider: radio(label).value, model: '', baseUrl: '' });
  expect(h.listAiModels).not.toHaveBeenCalled();
});

it('Anthropic without a key: no listing, a text field; saving a key does not list; Load Models sends the typed key', async () => {
  const h = fake({ models: () => Promise.resolve(['claude-b', 'claude-a']) });
  await mount(h);
  await act(async () => fireEvent.click(radio('API key')));
  expect((screen.getByLabelText('Provider') as HTMLSelectElement).value).toBe('anthropic');
  expect(h.listAiModels).not.toHaveBeenCalled();
  const model = screen.getByLabelText('Model') as HTMLInputElement;
  expect(model.tagName).toBe('INPUT');
  expect(model.placeholder).toBe('Model name');

  const key = keyField();
  expect([key.type, key.autocomplete, key.placeholder, key.getAttribute('spellcheck')]).toEqual(['password', 'off', 'Paste your key', 'false']);
  const save = screen.getByRole('button', { name: 'Save' }) as HTMLButtonElement;
  fireEvent.change(key, { target: { value: '   ' } });
  expect(save.disabled).toBe(true);
  fireEvent.change(key, { target: { value: ' sk-typed ' } });
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Load Models' })));
  expect(h.listAiModels).toHaveBeenLastCalledWith('anthropic', '', ' sk-typed ');
  expect(lastSaved(h)).toEqual({ provider: 'anthropic', model: 'claude-b', baseUrl: '' });
  expect(status()?.textContent).toBe('Connected. 2 models available.');
  expect(status()?.className).toBe('ai-status ok');

  await act(async () => fireEvent.submit(key.form!));
  expect(h.setAiKey).toHaveBeenCalledWith('anthropic', ' sk-typed ');
  expect(screen.getByText('Saved in your keychain')).toBeTruthy();
  expect(status()?.textContent).toBe('Key saved in your keychain.');
  expect(h.listAiModels).toHaveBeenCalledTimes(1);
  // The key lives in the credential store only.
  expect(JSON.stringify({ ...localStorage })).not.toContain('sk-typed');
});

it('Ollama with an empty server lists its models at once; when it is down the model row is a text field and nothing is said', async () => {
  let up = true;
  const h = fake({ models: () => (up ? Promise.resolve(['llama3.2', 'qwen']) : Promise.reject("Couldn't reach the server")) });
  await mount(h);
  await act(async () => fireEvent.click(radio('On this computer')));
  await act(async () => fireEvent.click(radio('Ollama')));
  expect(h.listAiModels).toHaveBeenLastCalledWith('ollama', '');
  const select = screen.getByLabelText('Model') as HTMLSelectElement;
  expect([...select.options].map((o) => [o.textContent, o.disabled])).toEqual([
    ['Choose a model', true], ['llama3.2', false], ['qwen', false], ['Other…', false],
  ]);
  expect(document.querySelector('.ai-privacy')?.textContent).toBe('Ollama runs on your computer, so the messages you use with AI features stay here.');

  up = false;
  await act(async () => fireEvent.click(radio('Claude Code')));
  await act(async () => fireEvent.click(radio('Ollama')));
  expect((screen.getByLabelText('Model') as HTMLElement).tagName).toBe('INPUT');
  expect(status()).toBe(null);
});

it('Claude Code offers its suggestions and its own default; Other… and List switch the field', async () => {
  const h = fake({ settings: { provider: 'claude-code', model: 'opus', baseUrl: '' } });
  await mount(h);
  const select = screen.getByLabelText('Model') as HTMLSelectElement;
  expect([...select.options].map((o) => [o.textContent, o.disabled])).toEqual([
    ["Claude Code's default", false], ['sonnet', false], ['opus', false], ['haiku', false], ['Other…', false],
  ]);
  expect(select.value).toBe('opus');
  await act(async () => fireEvent.change(select, { target: { value: '' } }));
  expect(lastSaved(h)).toEqual({ provider: 'claude-code', model: '', baseUrl: '' });
  fireEvent.change(select, { target: { value: select.options[4].value } });
  const field = screen.getByLabelText('Model') as HTMLInputElement;
  expect(field.tagName).toBe('INPUT');
  expect(document.activeElement).toBe(field);
  expect(field.placeholder).toBe("Claude Code's default");
  expect(screen.queryByRole('button', { name: 'Load Models' })).toBe(null);
  await act(async () => fireEvent.change(field, { target: { value: 'claude-x' } }));
  expect(lastSaved(h)).toEqual({ provider: 'claude-code', model: 'claude-x', baseUrl: '' });
  fireEvent.click(screen.getByRole('button', { name: 'List' }));
  expect((screen.getByLabelText('Model') as HTMLSelectElement).value).toBe('claude-x');
});

it('a key stays with its provider: OpenAI, Gemini and back', async () => {
  const h = fake({ settings: { provider: 'openai', model: 'gpt-x', baseUrl: '' }, keys: ['openai'] });
  await mount(h);
  expect(screen.getByText('Saved in your keychain')).toBeTruthy();
  await act(async () => fireEvent.change(screen.getByLabelText('Provider'), { target: { value: 'gemini' } }));
  expect(screen.queryByText('Saved in your keychain')).toBe(null);
  expect(lastSaved(h)).toEqual({ provider: 'gemini', model: '', baseUrl: '' });
  await act(async () => fireEvent.change(screen.getByLabelText('Provider'), { target: { value: 'openai' } }));
  expect(screen.getByText('Saved in your keychain')).toBeTruthy();
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Remove' })));
  expect(h.deleteAiKey).toHaveBeenCalledWith('openai');
  expect(keyField()).toBeTruthy();
});

it('a key the keyring would not delete stays shown as saved, and the reason is shown', async () => {
  const h = fake({ settings: { provider: 'openai', model: '', baseUrl: '' }, keys: ['openai'], keyringLocked: true });
  await mount(h);
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Remove' })));
  expect(h.deleteAiKey).toHaveBeenCalledWith('openai');
  expect(screen.getByText('Saved in your keychain')).toBeTruthy();
  expect(status()?.textContent).toBe("Credential store error: Couldn't access platform secure storage: the keyring is locked");
  expect(status()?.className).toBe('ai-status error');
});

it('a test reply of 100 characters is shown cut to 80; a failure shows the host text', async () => {
  let fail = false;
  const h = fake({
    settings: { provider: 'openai-compatible', model: 'local', baseUrl: 'http://127.0.0.1:9/v1' },
    test: () => (fail ? Promise.reject('Enter the server address') : Promise.resolve('r'.repeat(100))),
  });
  await mount(h);
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Test' })));
  expect(h.testAi).toHaveBeenCalledWith({ provider: 'openai-compatible', model: 'local', baseUrl: 'http://127.0.0.1:9/v1' });
  expect(status()?.textContent).toBe(`Working. The model replied: “${'r'.repeat(80)}…”`);
  fail = true;
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Test' })));
  expect(status()?.textContent).toBe('Enter the server address');
  expect(status()?.className).toBe('ai-status error');
  expect(keyField().placeholder).toBe('Optional');
  expect((screen.getByLabelText('Server') as HTMLInputElement).placeholder).toBe('http://localhost:1234/v1');
});

it('Load Models and Test are disabled while one runs', async () => {
  let release: (v: string[]) => void = () => {};
  const h = fake({ settings: { provider: 'openai-compatible', model: '', baseUrl: 'http://x/v1' }, models: () => new Promise((r) => (release = r)) });
  await mount(h);
  await act(async () => release([]));
  const pending = new Promise<string[]>((r) => (release = r));
  h.listAiModels.mockImplementationOnce(() => pending);
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Load Models' })));
  expect(status()?.textContent).toBe('Asking for models…');
  expect((screen.getByRole('button', { name: 'Test' }) as HTMLButtonElement).disabled).toBe(true);
  expect((screen.getByRole('button', { name: 'Load Models' }) as HTMLButtonElement).disabled).toBe(true);
  await act(async () => release([]));
  expect(status()?.textContent).toBe('Connected, but no models are available.');
});

it('a model list that answers after the provider changed is dropped', async () => {
  const pending: ((v: string[]) => void)[] = [];
  const h = fake({ settings: { provider: 'ollama', model: '', baseUrl: '' }, models: () => new Promise((r) => pending.push(r)) });
  await mount(h);
  await act(async () => fireEvent.click(radio('OpenAI Codex')));
  await act(async () => pending[0](['late-model']));
  await act(async () => fireEvent.click(radio('Ollama')));
  expect(screen.getByLabelText('Model').tagName).toBe('INPUT');
  await act(async () => pending[1](['fresh']));
  expect([...(screen.getByLabelText('Model') as HTMLSelectElement).options].map((o) => o.textContent)).toEqual(['Choose a model', 'fresh', 'Other…']);
});

it('every keystroke in Server saves the whole record, one save after another; a failed save is shown and the record kept', async () => {
  const order: string[] = [];
  let fail = false;
  const h = fake({
    settings: { provider: 'openai-compatible', model: 'm', baseUrl: '' },
    save: async (s) => {
      order.push(s.baseUrl);
      if (fail) throw 'Disk full';
    },
  });
  await mount(h);
  const server = screen.getByLabelText('Server') as HTMLInputElement;
  expect(server.getAttribute('spellcheck')).toBe('false');
  fireEvent.change(server, { target: { value: 'h' } });
  fireEvent.change(server, { target: { value: 'ht' } });
  fail = true;
  await act(async () => fireEvent.change(server, { target: { value: 'htt' } }));
  await waitFor(() => expect(order).toEqual(['h', 'ht', 'htt']));
  await waitFor(() => expect(status()?.textContent).toBe('Disk full'));
  expect(server.value).toBe('htt');
});

it('help links open in the browser, not in the window', async () => {
  const h = fake({ settings: { provider: 'anthropic', model: '', baseUrl: '' } });
  await mount(h);
  const link = screen.getByText('console.anthropic.com');
  fireEvent.click(link);
  expect(h.openUrl).toHaveBeenCalledWith('https://console.anthropic.com/settings/keys');
  expect(document.querySelector('.ai-privacy')?.textContent).toBe('The messages you use with AI features are sent to Anthropic.');
});
