// The main window's effects over a host whose every answer the test
// releases: one account (Work) with its Inbox listed, optionally a second
// account (Home), timers stepped by hand and desktop notices collected.
import type { AccountConfig, Folder, MessagePage, MessageSummary } from '../bridge/types';
import { DEFAULT_SETTINGS } from '../lib/settings';
import type { InterfaceSettings } from '../lib/settings';
import type { DesktopNotice } from '../lib/notify';
import type { PinnedMessage } from '../features/messageList/rows';
import type { MainHost, Timers } from '../windows/main/effects';
import { MainEffects } from '../windows/main/effects';
import { initial_state } from '../windows/main/model';
import { fakeHost } from './fake_host';
import { ACCOUNT, FOLDERS } from './fixtures';

export const flush = () => new Promise((r) => setTimeout(r, 0));

export const HOME: AccountConfig = { ...ACCOUNT, id: 'home', name: 'Home', email: 'home@example.com' };

export const pageOf = (list: MessageSummary[], uidValidity: number | null = null): MessagePage => ({
  messages: list,
  total: list.length,
  hasMore: false,
  sync: { uidValidity, uidNext: null },
});

export function stepTimers() {
  let now = 0;
  const due = new Map<number, { at: number; fn: () => void }>();
  let next = 1;
  const timers: Timers = {
    set: (fn, ms) => (due.set(next, { at: now + ms, fn }), next++),
    clear: (h) => void due.delete(h as number),
    every: () => 0,
    clearEvery: () => {},
  };
  const advance = (ms: number) => {
    now += ms;
    for (const [id, d] of [...due].sort((a, b) => a[1].at - b[1].at)) {
      if (d.at > now || !due.has(id)) continue;
      due.delete(id);
      d.fn();
    }
  };
  return { timers, advance };
}

export interface Started {
  h: ReturnType<typeof fakeHost<MainHost>>;
  t: ReturnType<typeof stepTimers>;
  fx: MainEffects;
  notices: DesktopNotice[];
}

// Started with `list` as the Inbox's first page; `pins` as stored;
// `cached` as the cached first page, and with `liveHeld` the live list
// left unanswered (the test answers it).
export async function started(
  list: MessageSummary[],
  o: {
    settings?: Partial<InterfaceSettings>;
    accounts?: AccountConfig[];
    folders?: Folder[];
    pins?: Record<string, PinnedMessage[]>;
    uidValidity?: number | null;
    cached?: MessageSummary[];
    liveHeld?: boolean;
  } = {},
): Promise<Started> {
  localStorage.clear();
  const h = fakeHost<MainHost>();
  const t = stepTimers();
  const notices: DesktopNotice[] = [];
  const state = initial_state({ ...DEFAULT_SETTINGS, ...o.settings }, { sidebar: 250, list: 420 }, o.pins ?? {}, {});
  const fx = MainEffects.create(state, h.host, t.timers, undefined, async (items) => void notices.push(...items));
  fx.cx.confirm = async () => true;
  void fx.lists.start();
  h.take('listAccounts').resolve(o.accounts ?? [ACCOUNT]);
  await flush();
  h.take('listFolders').resolve(o.folders ?? FOLDERS);
  h.take('cachedFolders').resolve(o.folders ?? FOLDERS);
  await flush();
  h.take('cachedMessages').resolve(o.cached ? pageOf(o.cached) : null);
  await flush();
  if (o.liveHeld) return { h, t, fx, notices };
  h.take('listMessages').resolve(pageOf(list, o.uidValidity ?? null));
  await flush();
  return { h, t, fx, notices };
}
