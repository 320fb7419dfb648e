// The reader's Summarize button in the main window, over a fake host: AI off
// asks to set AI up and opens the settings on the AI tab; a summary shows
// under the subject and comes back from memory after moving away.
import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import { ACCOUNT, FOLDERS, detail, msg } from '../../test/fixtures';
import { mount, unmount } from './main_test_mount';

afterEach(unmount);

const inbox = [msg('1', { subject: 'Quarterly numbers' }), msg('2', { subject: 'Lunch?' })];

function host(provider: string | null) {
  const h = new FakeHost();
  h.answer = (cmd, a) => {
    switch (cmd) {
      case 'app_info': return { version: '0.1.83', build: 'abc1234' };
      case 'list_accounts': return [ACCOUNT];
      case 'list_folders': case 'cached_folders': return FOLDERS;
      case 'cached_messages': case 'list_messages':
        return a.folderId === 'INBOX' ? { messages: inbox, total: 2, hasMore: false } : { messages: [], total: 0, hasMore: false };
      case 'get_message': return detail(inbox.find((m) => m.id === a.messageId)!, { text: `Text of ${a.messageId}` });
      case 'prefetch_messages': return [];
      case 'get_ai_settings': return { provider, model: 'm', baseUrl: '' };
      case 'ai_complete': return `Summary <img src=x onerror=alert(1)> of ${/Text of (\d)/.exec(a.prompt)?.[1]}`;
      default: return null;
    }
  };
  return h;
}

async function open(subject: string) {
  fireEvent.click(await screen.findByText(subject, { selector: '.msg-subject' }));
  await screen.findByText(subject, { selector: '.reader-subject' });
}

const button = () => screen.getByTitle('Summarize with AI') as HTMLButtonElement;

it('with AI off: the setup note, and Set Up AI… opens the settings on the AI tab', { timeout: 20000 }, async () => {
  const h = host(null);
  await mount(h);
  await open('Quarterly numbers');
  await act(async () => fireEvent.click(button()));
  expect(screen.getByText('Choose an AI model to summarize mail.')).toBeTruthy();
  expect(button().classList.contains('on')).toBe(true);
  await act(async () => fireEvent.click(screen.getByText('Set Up AI…')));
  expect(h.calls.find((c) => c.cmd === 'open_settings_window')?.payload).toEqual({ tab: 'ai' });
  expect(h.calls.some((c) => c.cmd === 'ai_complete')).toBe(false);
});

it('a summary shows under the subject as text and returns from memory', { timeout: 20000 }, async () => {
  const h = host('ollama');
  await mount(h);
  await open('Quarterly numbers');
  await act(async () => fireEvent.click(button()));
  const text = document.querySelector('.reader-message .ai-summary-text');
  expect(text?.textContent).toBe('Summary <img src=x onerror=alert(1)> of 1');
  expect(document.querySelector('.ai-summary img')).toBe(null);
  // Under the subject heading, before the body.
  expect(document.querySelector('.reader-subject + .ai-summary')).not.toBe(null);
  await open('Lunch?');
  expect(document.querySelector('.ai-summary')).toBe(null);
  expect(button().classList.contains('on')).toBe(false);
  await open('Quarterly numbers');
  expect(document.querySelector('.ai-summary-text')?.textContent).toBe('Summary <img src=x onerror=alert(1)> of 1');
  expect(h.calls.filter((c) => c.cmd === 'ai_complete').length).toBe(1);
  const call = h.calls.find((c) => c.cmd === 'ai_complete')!.payload as { prompt: string; system: string };
  expect(call.prompt.startsWith('Summarize this email.\n\n--- Email ---\n')).toBe(true);
  expect(call.system.startsWith('You summarize email')).toBe(true);
});
