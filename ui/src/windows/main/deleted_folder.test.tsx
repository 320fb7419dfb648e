// A folder deleted (or renamed) on the server while the app was closed: the
// window starts in it from what it remembered, and once the live folder
// list lacks it, chooses its view again as at a first start.
import { screen, waitFor } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import { msg } from '../../test/fixtures';
import { FOLDERS, start, world } from './drawn_host';
import { unmount } from './main_test_mount';

afterEach(() => {
  unmount();
  sessionStorage.clear();
});

it.each([
  ['deleted', FOLDERS.filter((f) => f.id !== 'Projects')],
  ['no longer selectable', FOLDERS.map((f) => (f.id === 'Projects' ? { ...f, selectable: false } : f))],
])('the folder shown last was %s on the server: the Inbox is shown', async (_name, live) => {
  const w = world();
  w.others = { Projects: [msg('7', { folderId: 'Projects', subject: 'Old plan' }), msg('8', { folderId: 'Projects', subject: 'Older plan' })] };
  w.liveFolders = live;
  localStorage.setItem('quorvane.lastViews', JSON.stringify({ acc: { type: 'folder', id: 'Projects' } }));
  await start(w, { ...DEFAULT_SETTINGS });
  await waitFor(() => expect(document.querySelector('.list-head h1')?.textContent).toBe('Inbox'));
  expect(screen.queryByText('Old plan')).toBe(null);
  await waitFor(() => expect(document.querySelectorAll('.msg').length).toBe(5));
});
