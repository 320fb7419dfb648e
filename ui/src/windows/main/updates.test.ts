import { expect, it, vi } from 'vitest';
import { confirm_update_install, RESTART_WITH_COMPOSE_QUESTION } from './updates';

it.each([
  { open: 0, answer: false, asked: false, installs: true },
  { open: 1, answer: true, asked: true, installs: true },
  { open: 2, answer: false, asked: true, installs: false },
])('an install with $open compose windows open (user says $answer)', async ({ open, answer, asked, installs }) => {
  const confirm = vi.fn(async () => answer);
  expect(await confirm_update_install(open, confirm)).toBe(installs);
  if (asked) expect(confirm).toHaveBeenCalledWith(RESTART_WITH_COMPOSE_QUESTION, 'Restart Anyway');
  else expect(confirm).not.toHaveBeenCalled();
});
