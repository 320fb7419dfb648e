// The fake host of the tables on what the main window draws selected and
// what its keys act on: one account whose Inbox holds two persons'
// messages and three notifications, a listing a case can hold back or
// re-create on the server, and the window mounted over it with its effects.
import { act, fireEvent, render, waitFor } from '@testing-library/react';
import { expect, vi } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import type { Folder, MessageSummary } from '../../bridge/types';
import { ACCOUNT, detail, folder, msg } from '../../test/fixtures';
import { STALE_IDS_TEXT } from './context';
import type { MainEffects } from './effects';

export const FOLDERS = [folder('INBOX', 'inbox', { name: 'Inbox' }), folder('Trash', 'trash'), folder('Projects', null)];

export const person = (id: string, over: Partial<MessageSummary> = {}) => msg(id, { subject: `P${id}`, ...over });
export const notice = (id: string) => msg(id, { subject: `N${id}`, mailKind: 'notification', mailKindReason: 'Sent automatically' });

// Two persons' messages (1 opens a conversation) and three notifications.
export const INBOX = () => [person('1', { threadKey: 't' }), notice('2'), notice('3'), notice('4'), person('5')];

export interface World {
  h: FakeHost;
  inbox: MessageSummary[];
  validity: number;
  more: boolean;
  // The folder list the server gives now (by default the one cached), and
  // the messages of the other folders.
  liveFolders: Folder[] | null;
  others: Record<string, MessageSummary[]>;
  hold: (cmd: string, a: Record<string, unknown>) => boolean;
  held: { release: () => void }[];
  calls: (cmd: string) => Record<string, unknown>[];
}

export function world(): World {
  const w: World = {
    h: new FakeHost(),
    inbox: INBOX(),
    validity: 7,
    more: false,
    liveFolders: null,
    others: {},
    hold: () => false,
    held: [],
    calls: (cmd) => w.h.calls.filter((c) => c.cmd === cmd).map((c) => c.payload as Record<string, unknown>),
  };
  const now = (cmd: string, a: Record<string, unknown>): unknown => {
    const messages = a.folderId === 'INBOX' ? w.inbox : w.others[a.folderId as string] ?? [];
    if (a.uidValidity !== undefined && a.uidValidity !== null && a.uidValidity !== w.validity && cmd !== 'list_messages') throw STALE_IDS_TEXT;
    switch (cmd) {
      case 'list_accounts':
        return [ACCOUNT];
      case 'list_folders':
        return w.liveFolders ?? FOLDERS;
      case 'cached_folders':
        return FOLDERS;
      case 'cached_messages':
        return null;
      case 'list_messages': {
        const offset = (a.offset as number) ?? 0;
        const page = offset === 0 && w.more ? messages.slice(0, 3) : messages.slice(offset);
        return { messages: page, total: messages.length, hasMore: offset === 0 && w.more, sync: { uidValidity: w.validity, uidNext: 9 } };
      }
      case 'search_messages': {
        const hits = messages.filter((m) => m.subject.includes(a.query as string));
        return { messages: hits, total: hits.length, hasMore: false, sync: { uidValidity: w.validity, uidNext: 9 } };
      }
      case 'get_message':
        return detail(messages.find((m) => m.id === a.messageId) ?? msg(a.messageId as string));
      case 'prefetch_messages':
      case 'compose_windows':
        return [];
      case 'app_info':
        return { version: '1', build: 'x' };
      default:
        return null;
    }
  };
  w.h.answer = (cmd, a) => {
    if (!w.hold(cmd, a)) return now(cmd, a);
    return new Promise((resolve, reject) =>
      w.held.push({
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
  return w;
}

// The window mounted last: its effects and its rows module (of the same
// module tree).
export const live = {} as { fx: MainEffects; rowsOf: typeof import('./rows') };

export async function start(w: World, settings: Record<string, unknown>, pins?: string[], pinValidity: number | null = 7) {
  localStorage.setItem('quorvane.settings', JSON.stringify({ ...settings, markReadDelay: -1 }));
  if (pins) {
    const stored = pins.map((id) => ({ folderId: 'INBOX', id, uidValidity: pinValidity, summary: w.inbox.find((m) => m.id === id)! }));
    localStorage.setItem('quorvane.pins', JSON.stringify({ acc: stored }));
  }
  vi.resetModules();
  window.__QUORVANE__ = w.h;
  const effects = await import('./effects');
  live.rowsOf = await import('./rows');
  live.fx = effects.create_main_effects();
  const { MainWindow } = await import('./MainWindow');
  await act(async () => void render(<MainWindow effects={live.fx} />));
  await waitFor(() => expect(document.querySelectorAll('.msg').length).toBeGreaterThan(1));
}

export const rows = () => [...document.querySelectorAll<HTMLElement>('.msg')];
export const rowAt = (i: number) => rows()[i];
export const click = (el: Element, init = {}) => act(async () => void fireEvent.click(el, init));
export const key = (k: string, init = {}) => act(async () => void fireEvent.keyDown(window, { key: k, ...init }));
export const menu = (w: World, id: string) => act(async () => w.h.deliver('menu', id));
// An item fired by its accelerator.
export const menuKey = (w: World, id: string) => act(async () => w.h.deliver('menu-key', id));
export const button = (sel: string) => document.querySelector<HTMLButtonElement>(sel);
export const settle = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
