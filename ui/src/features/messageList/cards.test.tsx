import { act, cleanup, render } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { WelcomeCard } from './cards';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

it('the welcome art loops only while the window is in front', () => {
  const focus = vi.spyOn(document, 'hasFocus').mockReturnValue(true);
  const { container } = render(
    <WelcomeCard empty={{ name: null, mailboxName: 'Inbox', unread: 0, total: 0 }} hour={9} onCompose={() => {}} />,
  );
  const art = () => container.querySelector('svg.empty-art')!;
  expect(art().classList.contains('paused')).toBe(false);

  focus.mockReturnValue(false);
  act(() => void window.dispatchEvent(new Event('blur')));
  expect(art().classList.contains('paused')).toBe(true);

  focus.mockReturnValue(true);
  act(() => void window.dispatchEvent(new Event('focus')));
  expect(art().classList.contains('paused')).toBe(false);

  const hidden = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
  act(() => void document.dispatchEvent(new Event('visibilitychange')));
  expect(art().classList.contains('paused')).toBe(true);
  hidden.mockReturnValue('visible');
  act(() => void document.dispatchEvent(new Event('visibilitychange')));
  expect(art().classList.contains('paused')).toBe(false);
});
