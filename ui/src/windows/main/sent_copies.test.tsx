// The main window's notice of Sent copies waiting for the server, over a
// fake host: the copies asked for when it starts listening, then the
// host's events; an event heard before the answer is the newer word.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import texts from '../../bridge/host_texts.json';
import type { AccountConfig } from '../../bridge/types';
import { ACCOUNT } from '../../test/fixtures';

afterEach(() => {
  cleanup();
  delete window.__QUORVANE__;
});

const HOME: AccountConfig = { ...ACCOUNT, id: 'home', kind: 'gmail', name: 'Home', email: 'me@gmail.test', googleClientId: 'client.apps.googleusercontent.com' };
const copy = (accountId: string, subject: string, problem: string | null = null) => ({ accountId, subject, problem });

async function mount(answer: (cmd: string) => unknown, onSignIn: (id: string) => void = () => {}) {
  const h = new FakeHost('main');
  h.answer = answer;
  vi.resetModules();
  window.__QUORVANE__ = h;
  const { SentCopiesWaiting } = await import('./sent_copies');
  await act(async () => {
    render(<SentCopiesWaiting accounts={[ACCOUNT, HOME]} onSignIn={onSignIn} />);
  });
  return h;
}

it('says whose copies wait, from the list asked for at start and then from the events', async () => {
  const h = await mount((cmd) => (cmd === 'sent_copies_waiting' ? [copy('acc', 'Lunch')] : null));
  expect(screen.getByRole('status').textContent).toBe('A message sent from Work, “Lunch”, is waiting for the mail server to file a copy in Sent.');
  await act(async () => h.deliver('sent-copies-waiting', [copy('acc', 'Lunch'), copy('acc', 'Dinner')]));
  expect(screen.getByRole('status').textContent).toBe('2 messages sent from Work are waiting for the mail server to file a copy in Sent.');
  await act(async () => h.deliver('sent-copies-waiting', []));
  expect(screen.queryByRole('status')).toBeNull();
});

it('an event heard before the answer is kept over it', async () => {
  let answer: (list: unknown) => void = () => {};
  const h = await mount((cmd) => (cmd === 'sent_copies_waiting' ? new Promise((r) => (answer = r)) : null));
  await act(async () => h.deliver('sent-copies-waiting', []));
  await act(async () => answer([copy('acc', 'Lunch'), copy('acc', 'Dinner'), copy('acc', 'Tea')]));
  expect(screen.queryByRole('status')).toBeNull();
});

it("a copy that waits for a new sign-in offers it, and goes once it is filed", async () => {
  const asked: string[] = [];
  const h = await mount((cmd) => (cmd === 'sent_copies_waiting' ? [copy('home', 'Plans', texts.signInExpired)] : null), (id) => asked.push(id));
  expect(screen.getByRole('status').textContent).toContain(`A message sent from Home, “Plans”, can't be filed in Sent: ${texts.signInExpired}`);
  fireEvent.click(screen.getByRole('button', { name: 'Sign In Again…' }));
  expect(asked).toEqual(['home']);
  await act(async () => h.deliver('sent-copies-waiting', []));
  expect(screen.queryByRole('status')).toBeNull();
});
