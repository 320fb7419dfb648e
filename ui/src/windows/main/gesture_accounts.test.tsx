// A gesture made on one account's message takes everything it needs from
// that account, whatever account is selected when its answers come: the
// AI summary quotes only that account's mail, and a reply offers that
// account's known addresses.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import { ACCOUNT, detail, folder, msg } from '../../test/fixtures';
import { HOME } from '../../test/held_main';
import { mount, unmount } from './main_test_mount';

afterEach(() => {
  unmount();
  sessionStorage.clear();
});

// Both accounts list the same UIDs; a body says whose it is.
const page = (folderId: string) => ({
  messages: [
    msg('1', { folderId, subject: 'Plan', threadKey: 't', date: '2026-01-01T09:00:00Z' }),
    msg('2', { folderId, subject: 'Re: Plan', threadKey: 't', date: '2026-01-02T09:00:00Z' }),
    msg('3', { folderId, subject: 'Other' }),
  ],
  total: 3,
  hasMore: false,
});

function host() {
  const h = new FakeHost();
  const held: (() => void)[] = [];
  let hold = (_cmd: string): boolean => false;
  const now = (cmd: string, a: Record<string, unknown>): unknown => {
    switch (cmd) {
      case 'app_info': return { version: '1', build: 'x' };
      case 'list_accounts': return [ACCOUNT, HOME];
      case 'list_folders': case 'cached_folders': return [folder('INBOX', 'inbox'), folder('Sent', 'sent')];
      case 'cached_messages': case 'list_messages': return page(a.folderId as string);
      case 'get_message': {
        const m = page(a.folderId as string).messages.find((m) => m.id === a.messageId)!;
        return detail(m, { text: `${a.accountId} wrote ${a.messageId}` });
      }
      case 'get_ai_settings': return { provider: 'ollama', model: 'm', baseUrl: '' };
      case 'ai_complete': return 'Summary';
      case 'prefetch_messages': return [];
      default: return null;
    }
  };
  h.answer = (cmd, a) => (hold(cmd) ? new Promise((resolve) => held.push(() => resolve(now(cmd, a)))) : now(cmd, a));
  const release = () => act(async () => held.splice(0).forEach((r) => r()));
  return { h, setHold: (f: typeof hold) => (hold = f), release };
}

type Fake = ReturnType<typeof host>;
const click = (el: Element) => act(async () => void fireEvent.click(el));
const subject = (text: string) => [...document.querySelectorAll('.msg .msg-subject')].find((e) => e.textContent === text)!;
const switchAccount = () => click(within(document.querySelector('.sidebar')!).getByText('Home'));
const knownAddresses = () => {
  const raw = sessionStorage.getItem('quorvane.composeWindows');
  const setups = raw ? (JSON.parse(raw).setups as [string, { knownAddresses: string[] }][]) : [];
  return setups.map(([, s]) => s.knownAddresses);
};

// Opens "Other" and holds its body's answer, then answers it by `reply`.
const replyWhileLoading = (reply: (f: Fake) => Promise<void>) => async (f: Fake) => {
  f.setHold((cmd) => cmd === 'get_message');
  await click(subject('Other'));
  await reply(f);
  await switchAccount();
  f.setHold(() => false);
  await f.release();
  await waitFor(() => expect(f.h.calls.some((c) => c.cmd === 'open_compose_window')).toBe(true));
  const [known] = knownAddresses();
  expect(known).toContain('ann@work.example');
  expect(known).not.toContain('bob@home.example');
};

it.each<[string, (f: Fake) => Promise<void>]>([
  ['Summarize on a conversation, account switched before the AI settings came: only its mail is quoted', async (f) => {
    await click(document.querySelector('.msg[data-id="1"] .msg-subject')!);
    await waitFor(() => expect(document.querySelector('.reader-subject')).not.toBe(null));
    f.setHold((cmd) => cmd === 'get_ai_settings');
    await click(screen.getByTitle('Summarize with AI'));
    await switchAccount();
    f.setHold(() => false);
    await f.release();
    await waitFor(() => expect(f.h.calls.some((c) => c.cmd === 'ai_complete')).toBe(true));
    const { prompt } = f.h.calls.find((c) => c.cmd === 'ai_complete')!.payload as { prompt: string };
    expect(prompt).toContain('acc wrote 1');
    expect(prompt).toContain('acc wrote 2');
    expect(prompt).not.toContain('home wrote');
  }],
  ['menu bar Reply while the body loads, account switched: the reply offers its account\'s addresses',
    replyWhileLoading((f) => act(async () => f.h.deliver('menu', 'reply')))],
  ['row toolbar Reply All while the body loads, account switched: the reply offers its account\'s addresses',
    replyWhileLoading(() => click(within(subject('Other').closest('.msg') as HTMLElement).getByRole('button', { name: 'Reply All' })))],
])('%s', { timeout: 30000 }, async (_n, run) => {
  const f = host();
  localStorage.setItem('quorvane.correspondents.acc', JSON.stringify(['ann@work.example']));
  localStorage.setItem('quorvane.correspondents.home', JSON.stringify(['bob@home.example']));
  localStorage.setItem('quorvane.settings', JSON.stringify({ threading: true, readingPane: 'conversation' }));
  await mount(f.h);
  await waitFor(() => expect(subject('Other')).toBeTruthy());
  await run(f);
});
