// The drafting row in a real compose window over a fake host: the head
// button, the placeholders, a draft going into the editor and the subject,
// and Ctrl+Enter in the instruction sending the message instead of drafting.
import { act } from 'react';
import { afterEach, expect, it, vi } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import type { AccountConfig } from '../../bridge/types';
import type { ComposeSetup } from '../../features/compose/types';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import { flush, mount, type, unmount } from './compose_test_mount';
import { detail, msg } from '../../test/fixtures';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
vi.setConfig({ testTimeout: 30_000 });

afterEach(unmount);

const account: AccountConfig = { id: 'acc', kind: 'imap', name: 'W', email: 'me@x.test', displayName: 'Mia Example' };

function setup(request: ComposeSetup['request']): ComposeSetup {
  return {
    request, account, sentFolderId: 'Sent', draftsFolderId: null, trashFolderId: null,
    font: DEFAULT_SETTINGS.writingFont, quoteColors: null, dark: false, alwaysShowBcc: false, alwaysShowFrom: false,
    composeFormat: 'html', contactSuggestions: false, contactSources: DEFAULT_SETTINGS.contactSources,
    knownAddresses: [], signatures: null,
  };
}

function aiHost() {
  const host = new FakeHost('compose-c1');
  host.answer = (cmd) => {
    if (cmd === 'get_ai_settings') return { provider: 'ollama', model: 'm', baseUrl: '' };
    if (cmd === 'ai_complete') return 'Subject: Friday lunch\n\nHi Bob,\nNoon at <Main & 5th>?';
    return null;
  };
  return host;
}

const headButton = (el: HTMLElement) => el.querySelector<HTMLButtonElement>('button[title="Draft with AI"]')!;
const instruction = (el: HTMLElement) => el.querySelector<HTMLInputElement>('.ai-draft-form input')!;

it.each<[string, ComposeSetup['request'], string]>([
  ['new', { mode: 'new' }, 'What should the message say?'],
  ['reply', { mode: 'reply', source: detail(msg('7')) }, 'What should the reply say? (optional)'],
  ['reply all', { mode: 'replyAll', source: detail(msg('7')) }, 'What should the reply say? (optional)'],
  ['forward', { mode: 'forward', source: detail(msg('7')) }, 'What should the note say? (optional)'],
])('the head button opens the row for a %s message, focused, and closes it', async (_n, request, placeholder) => {
  const el = await mount(aiHost(), setup(request));
  expect(el.querySelector('.ai-draft')).toBe(null);
  await act(async () => headButton(el).click());
  expect(headButton(el).classList.contains('on')).toBe(true);
  expect(instruction(el).placeholder).toBe(placeholder);
  expect(document.activeElement).toBe(instruction(el));
  expect(el.querySelector('.ai-draft-form .primary-btn')?.textContent).toBe('Draft');
  await act(async () => headButton(el).click());
  expect(el.querySelector('.ai-draft')).toBe(null);
});

it('a draft fills the editor as text and sets the subject; Undo takes both back', async () => {
  const host = aiHost();
  const el = await mount(host, setup({ mode: 'new' }));
  await act(async () => headButton(el).click());
  type(instruction(el), 'lunch with Bob on Friday');
  await act(async () => instruction(el).form!.requestSubmit());
  await flush();
  const body = el.querySelector('.compose-body')!;
  expect(body.innerHTML.startsWith('Hi Bob,<br>Noon at &lt;Main &amp; 5th&gt;?<br><br>')).toBe(true);
  expect(el.querySelector<HTMLInputElement>('input[aria-label="Subject"]')!.value).toBe('Friday lunch');
  expect(el.querySelector('.ai-draft-form .primary-btn')?.textContent).toBe('Redraft');
  const call = host.calls.find((c) => c.cmd === 'ai_complete')!.payload as { prompt: string };
  expect(call.prompt).toContain('The user: Mia Example <me@x.test>');
  expect(call.prompt).toContain('What the user wants to say: lunch with Bob on Friday');
  await act(async () => [...el.querySelectorAll<HTMLButtonElement>('.ai-draft .link-btn')].find((b) => b.textContent === 'Undo')!.click());
  expect(el.querySelector<HTMLInputElement>('input[aria-label="Subject"]')!.value).toBe('');
  expect(body.textContent).not.toContain('Hi Bob');
});

it('with nothing to go on the AI error box says so', async () => {
  const host = aiHost();
  const el = await mount(host, setup({ mode: 'new' }));
  await act(async () => headButton(el).click());
  await act(async () => instruction(el).form!.requestSubmit());
  expect(el.querySelector('.ai-draft-error')?.textContent).toBe(
    'Say what the message should be about, or type a few notes in the message first.',
  );
  expect(host.calls.some((c) => c.cmd === 'get_ai_settings')).toBe(false);
});

it('Ctrl+Enter in the instruction does not draft: it reaches the window, which sends', async () => {
  const host = aiHost();
  const el = await mount(host, setup({ mode: 'new' }));
  await act(async () => headButton(el).click());
  type(instruction(el), 'anything');
  const key = new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, bubbles: true, cancelable: true });
  await act(async () => instruction(el).dispatchEvent(key));
  await flush();
  expect(key.defaultPrevented).toBe(true);
  expect(host.calls.some((c) => c.cmd === 'ai_complete' || c.cmd === 'get_ai_settings')).toBe(false);
  // No recipient: the window's send answered with its own error.
  expect(el.querySelector('.compose-error:not(.ai-draft-error)')).not.toBe(null);
});

it('an answer that comes while Send runs, which then fails, leaves the row usable', async () => {
  const host = aiHost();
  let answer: (text: string) => void = () => {};
  let fail: (e: unknown) => void = () => {};
  const base = host.answer;
  host.answer = (cmd, args) => {
    if (cmd === 'ai_complete') return new Promise((r) => (answer = r));
    if (cmd === 'send_message') return new Promise((_r, j) => (fail = j));
    return base(cmd, args);
  };
  const el = await mount(host, setup({ mode: 'new', to: 'bob@y.test' }));
  await act(async () => headButton(el).click());
  type(instruction(el), 'lunch with Bob on Friday');
  await act(async () => instruction(el).form!.requestSubmit());
  await flush();
  await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
  await flush();
  await act(async () => answer('Hi Bob'));
  await flush();
  await act(async () => fail('451 4.3.0 Try again later'));
  await flush();
  const button = el.querySelector<HTMLButtonElement>('.ai-draft-form .primary-btn')!;
  expect([button.textContent, button.disabled, instruction(el).disabled]).toEqual(['Draft', false, false]);
});
