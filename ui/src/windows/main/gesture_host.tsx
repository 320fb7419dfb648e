// The fake host and the small steps of the gesture table: two accounts
// whose folders all hold the same UIDs, answers that a case can hold back,
// and an Inbox that can be re-created on the server (a new UIDVALIDITY,
// other messages at the same UIDs).
import { act, fireEvent, waitFor, within } from '@testing-library/react';
import { expect } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import type { Folder, MessageSummary } from '../../bridge/types';
import { ACCOUNT, detail, folder, msg } from '../../test/fixtures';
import { STALE_IDS_TEXT } from './context';
import { mount } from './main_test_mount';

export const TWO = { ...ACCOUNT, id: 'two', name: 'Home', email: 'home@example.com' };

export const FOLDERS: Folder[] = [
  folder('INBOX', 'inbox', { name: 'Inbox', unread: 1, total: 3 }),
  folder('Drafts', 'drafts'),
  folder('Trash', 'trash'),
  folder('Projects', null),
];

export interface HostOptions {
  folders?: Folder[];
  // A and B of every folder are one conversation, with a Sent reply.
  threads?: boolean;
  // Every message carries one attachment, "att1".
  attachments?: boolean;
  // The Inbox's first page says more messages wait below it.
  more?: boolean;
  // The host's cached first page is of the listing before the Inbox was
  // re-created.
  staleCache?: boolean;
}

const VALIDITY = { INBOX: [7, 8], other: [9, 9] };

// UIDs repeat: every folder of both accounts holds a "1", "2" and "3";
// once the Inbox is re-created, they are Z, Y and X.
function page(folderId: string, generation: number, threads: boolean, more = false) {
  const t = (key: string) => (threads ? { threadKey: key } : {});
  const [first, second, third] = folderId === 'INBOX' && generation > 0 ? ['Z', 'Y', 'X'] : ['A', 'B', 'C'];
  const messages: MessageSummary[] =
    folderId === 'Sent'
      ? [msg('5', { folderId, subject: 'Re: A from me', date: '2026-01-02T09:00:00Z', ...t('t') })]
      : [
          msg('1', { folderId, subject: `${first} in ${folderId}`, ...t('t') }),
          msg('2', { folderId, subject: `${second} in ${folderId}`, ...t('t') }),
          msg('3', { folderId, subject: `${third} in ${folderId}`, unread: true }),
        ];
  const [before, after] = folderId === 'INBOX' ? VALIDITY.INBOX : VALIDITY.other;
  return { messages, total: messages.length, hasMore: more && folderId === 'INBOX', sync: { uidValidity: generation > 0 ? after : before, uidNext: 4 } };
}

interface Held {
  cmd: string;
  payload: Record<string, unknown>;
  release: () => void;
}

// Commands on ids that the fake checks against the folder's UIDVALIDITY,
// as the host does.
const CHECKED = ['get_message', 'delete_messages', 'move_messages', 'set_read', 'set_flag', 'raw_message'];

// A host that answers at once, except the commands a case holds: those
// wait until the case releases them.
export function host(o: HostOptions = {}) {
  let folders = o.folders ?? FOLDERS;
  let generation = 0;
  const h = new FakeHost();
  const held: Held[] = [];
  let hold: (cmd: string, a: Record<string, unknown>) => boolean = () => false;
  const pageOf = (folderId: string, more = false) => page(folderId, generation, !!o.threads, more);
  const now = (cmd: string, a: Record<string, unknown>): unknown => {
    const listed = pageOf(a.folderId as string);
    const first = cmd === 'list_messages' && a.offset === 0 ? pageOf(a.folderId as string, !!o.more) : listed;
    if (CHECKED.includes(cmd) && a.uidValidity !== undefined && a.uidValidity !== listed.sync.uidValidity) throw STALE_IDS_TEXT;
    switch (cmd) {
      case 'app_info': return { version: '1', build: 'x' };
      case 'list_accounts': return [ACCOUNT, TWO];
      case 'list_folders': case 'cached_folders': return folders;
      case 'cached_messages': return o.staleCache ? page(a.folderId as string, 0, !!o.threads, !!o.more) : pageOf(a.folderId as string, !!o.more);
      case 'list_messages': return first;
      case 'search_messages': return listed;
      case 'get_message': {
        const m = listed.messages.find((x) => x.id === a.messageId)!;
        const attachments = o.attachments ? [{ id: 'att1', place: '2', name: 'plan.pdf', mimeType: 'application/pdf', size: 10 }] : [];
        return detail(m, { text: `Body of ${m.subject}`, attachments });
      }
      case 'raw_message': return `Subject: ${listed.messages.find((x) => x.id === a.messageId)!.subject}`;
      case 'create_folder': return folder('Archive', 'archive');
      case 'prefetch_messages': return [];
      case 'get_ai_settings': return { provider: 'ollama', model: 'm', baseUrl: '' };
      case 'ai_complete': return `Summary of ${/Body of (.*)/.exec(a.prompt as string)?.[1]}`;
      default: return null;
    }
  };
  h.answer = (cmd, a) => {
    if (!hold(cmd, a)) return now(cmd, a);
    return new Promise((resolve, reject) =>
      held.push({
        cmd,
        payload: a,
        release: () => {
          try {
            resolve(now(cmd, a));
          } catch (e) {
            reject(e);
          }
        },
      }),
    );
  };
  const setHold = (f: typeof hold) => (hold = f);
  const calls = (cmd: string) => h.calls.filter((c) => c.cmd === cmd).map((c) => c.payload as Record<string, unknown>);
  return {
    h,
    held,
    setHold,
    calls,
    afterFolders: (f: Folder[]) => (folders = f),
    recreateInbox: () => (generation = 1),
  };
}

export type Fake = ReturnType<typeof host>;

export const click = (el: Element, init = {}) => act(async () => void fireEvent.click(el, init));
export const key = (k: string) => act(async () => void fireEvent.keyDown(window, { key: k }));
export const menu = (f: Fake, id: string) => act(async () => f.h.deliver('menu', id));
export const subject = (text: string) => [...document.querySelectorAll('.msg .msg-subject')].find((e) => e.textContent === text)!;
export const rowOf = (text: string) => subject(text).closest('.msg')!;
export const readerSubject = () => document.querySelector('.reader-subject')?.textContent;
export const releaseAll = async (f: Fake) => {
  await act(async () => {
    for (const x of f.held.splice(0)) x.release();
  });
};

export async function started(f: Fake) {
  await mount(f.h);
  await waitFor(() => expect(subject('A in INBOX')).toBeTruthy());
}

export async function open(text: string) {
  await click(subject(text));
  await waitFor(() => expect(readerSubject()).toBe(text));
}

// A open, B clicked while its body is held.
export async function bLoading(f: Fake) {
  await open('A in INBOX');
  f.setHold((cmd, a) => cmd === 'get_message' && a.messageId === '2');
  await click(subject('B in INBOX'));
}

// The Inbox re-created on the server and listed again (the menu's Refresh).
export async function relist(f: Fake) {
  f.recreateInbox();
  await menu(f, 'refresh');
  await waitFor(() => expect(subject('Z in INBOX')).toBeTruthy());
}

export async function search(query: string) {
  const box = document.querySelector('.list-search input')!;
  await act(async () => void fireEvent.change(box, { target: { value: query } }));
  await act(async () => void fireEvent.keyDown(box, { key: 'Enter' }));
}

export async function contextChoose(text: string, ...labels: string[]) {
  await act(async () => void fireEvent.contextMenu(subject(text), { clientX: 40, clientY: 50 }));
  for (const label of labels) {
    const item = [...document.querySelectorAll('.ctx-item')].find((e) => e.querySelector('.ctx-label')?.textContent === label)!;
    await click(item);
  }
}

export const switchAccount = () => click(within(document.querySelector('.sidebar')!).getByText('Home'));
export const switchFolder = () => click(within(document.querySelector('.sidebar')!).getByText('Projects'));

// The compose set-ups handed out: the account each was opened for and the
// subject of the message it answers.
export const composed = () => {
  const raw = sessionStorage.getItem('quorvane.composeWindows');
  const setups = raw ? (JSON.parse(raw).setups as [string, { account: { id: string }; request: { source?: { subject: string } } }][]) : [];
  return setups.map(([, s]) => ({ account: s.account.id, source: s.request.source?.subject ?? null }));
};
export const composeAccounts = () => composed().map((c) => c.account);

// The selection count the menu bar was last told.
export const menuSelection = (f: Fake) => {
  const states = f.calls('update_menu_state');
  return (states[states.length - 1]?.state as { selection: number } | undefined)?.selection;
};

export const toastText = () => document.querySelector('.toast')?.textContent ?? null;
