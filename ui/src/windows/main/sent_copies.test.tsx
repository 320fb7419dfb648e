// The main window's notice of Sent copies waiting for the server, over a
// fake host: the count asked for when it starts listening, then the host's
// events; an event heard before the answer is the newer word.
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';

afterEach(() => {
  cleanup();
  delete window.__QUORVANE__;
});

async function mount(answer: (cmd: string) => unknown) {
  const h = new FakeHost('main');
  h.answer = answer;
  vi.resetModules();
  window.__QUORVANE__ = h;
  const { SentCopiesWaiting } = await import('./sent_copies');
  await act(async () => {
    render(<SentCopiesWaiting />);
  });
  return h;
}

it('says how many copies wait, from the count asked for at start and then from the events', async () => {
  const h = await mount((cmd) => (cmd === 'sent_copies_waiting' ? 1 : null));
  expect(screen.getByRole('status').textContent).toBe('A sent message is waiting for the mail server to file a copy in Sent.');
  await act(async () => h.deliver('sent-copies-waiting', 2));
  expect(screen.getByRole('status').textContent).toBe('2 sent messages are waiting for the mail server to file a copy in Sent.');
  await act(async () => h.deliver('sent-copies-waiting', 0));
  expect(screen.queryByRole('status')).toBeNull();
});

it('an event heard before the answer is kept over it', async () => {
  let answer: (n: number) => void = () => {};
  const h = await mount((cmd) => (cmd === 'sent_copies_waiting' ? new Promise((r) => (answer = r)) : null));
  await act(async () => h.deliver('sent-copies-waiting', 0));
  await act(async () => answer(3));
  expect(screen.queryByRole('status')).toBeNull();
});
