// A compose window opened before its account's folder list arrived (a
// server silent at start, an account just added) asks for the account's
// Drafts, Sent and Trash when it needs them, before a save and before a
// send; it says the account has no Drafts folder only when the folder list
// it got has none. A window whose set-up named the folders asks nothing.
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Folder, FolderRole } from '../../bridge/types';
import { FakeHost } from '../../bridge/fakeHost';
import { SENT_BY_ROLE } from '../../bridge/host';
import type { ComposeSetup } from '../../features/compose/types';
import { flush, mount, setup, type, unmount } from './compose_test_mount';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
vi.setConfig({ testTimeout: 30_000 });

afterEach(() => unmount());

const folder = (id: string, role: FolderRole | null): Folder => ({ id, name: id, role, unread: 0, total: 0, depth: 0, selectable: true });
const WITH_ALL = [folder('INBOX', 'inbox'), folder('D', 'drafts'), folder('S', 'sent'), folder('T', 'trash')];
const WITHOUT = [folder('INBOX', 'inbox'), folder('Archive', 'archive')];
const KNOWN: Partial<ComposeSetup> = {};
const PENDING: Partial<ComposeSetup> = { sentFolderId: null, draftsFolderId: null, trashFolderId: null, foldersPending: true };
const field = (el: HTMLElement, label: string) => el.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
const closeRequest = () => act(async () => (window.__QUORVANE__ as FakeHost).deliver('close-requested', null));

// The window with the account's folder lists answered in turn (a text: that
// failure), a message typed, and `closes` close requests (each question
// answered Cancel).
async function written(over: Partial<ComposeSetup>, lists: (Folder[] | string)[]) {
  const host = new FakeHost('compose-c1');
  const answers = [...lists];
  host.answer = (cmd) => {
    if (cmd === 'list_folders') {
      const a = answers.shift() ?? 'no answer left';
      if (typeof a === 'string') throw a;
      return a;
    }
    if (cmd === 'plugin:dialog|message') return 'Cancel';
    if (cmd === 'save_draft') return 'd1';
    return null;
  };
  const el = await mount(host, setup(over));
  type(field(el, 'To'), 'a@y.test');
  type(field(el, 'Subject'), 'Plans');
  return { host, el };
}

const calls = (host: FakeHost, cmd: string) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.payload as Record<string, unknown>);

describe('a compose window whose account folders came late: saving', () => {
  // [what, set-up, folder lists answered, close requests, then: folder
  // lists asked, (Drafts, Trash) of each save, the questions asked, closed]
  const rows: [string, Partial<ComposeSetup>, (Folder[] | string)[], number, { lists: number; saves: string[][]; asked: string[]; closed: boolean }][] = [
    ['the folders were known at opening', KNOWN, [], 1, { lists: 0, saves: [['Drafts', 'Trash']], asked: [], closed: true }],
    ['the folders arrived after opening', PENDING, [WITH_ALL], 1, { lists: 1, saves: [['D', 'T']], asked: [], closed: true }],
    [
      'the folder list failed once, then arrived',
      PENDING,
      ['Connection refused', WITH_ALL],
      2,
      { lists: 2, saves: [['D', 'T']], asked: ['could not be saved as a draft (Connection refused)'], closed: true },
    ],
    ['the account truly has no Drafts folder', PENDING, [WITHOUT], 1, { lists: 1, saves: [], asked: ['no Drafts folder'], closed: false }],
  ];
  it.each(rows)('%s', async (_, over, lists, closes, want) => {
    const { host } = await written(over, lists);
    for (let i = 0; i < closes; i++) {
      await closeRequest();
      await flush();
    }
    const asked = calls(host, 'plugin:dialog|message').map((c) => String(c.message));
    expect({
      lists: calls(host, 'list_folders').length,
      saves: calls(host, 'save_draft').map((c) => [c.draftsFolderId, c.trashFolderId]),
      asked: asked.map((m, i) => (m.includes(want.asked[i] ?? '\u0000') ? want.asked[i] : m)),
      closed: calls(host, 'plugin:window|destroy').length > 0,
    }).toEqual(want);
  });
});

describe('a compose window whose account folders came late: sending', () => {
  // [what, set-up, folder lists answered, the Sent folder the send names]
  const rows: [string, Partial<ComposeSetup>, (Folder[] | string)[], string | null][] = [
    ['the folders were known at opening', KNOWN, [], 'Sent'],
    ['the folders arrived after opening', PENDING, [WITH_ALL], 'S'],
    ['the account truly has no Sent folder', PENDING, [WITHOUT], null],
    // No list, none cached (an account just added): the host's copy waits
    // and goes to the folder whose role is Sent.
    ['its server did not answer and no list was cached', PENDING, ['Network error: Connection refused (os error 111)'], SENT_BY_ROLE],
  ];
  it.each(rows)('%s', async (_, over, lists, sent) => {
    const { host, el } = await written(over, lists);
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    expect(calls(host, 'send_message').map((c) => c.sentFolderId)).toEqual([sent]);
  });
});
