// Every road to Forward names the message by the UIDVALIDITY it was listed
// under: the compose window reads the forwarded attachments from that
// message only, so a folder made again never lends another message's bytes.
import { act, waitFor } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import type { Fake } from './gesture_host';
import { click, contextChoose, host, key, menu, open, relist, started } from './gesture_host';
import { unmount } from './main_test_mount';

afterEach(() => {
  unmount();
  sessionStorage.clear();
});

// The UIDVALIDITY of each compose window's source, as its set-up holds it.
const sources = () => {
  const raw = sessionStorage.getItem('quorvane.composeWindows');
  const setups = raw ? (JSON.parse(raw).setups as [string, { sourceUidValidity?: number }][]) : [];
  return setups.map(([, s]) => s.sourceUidValidity ?? null);
};

const ROADS: [string, (f: Fake) => Promise<void>][] = [
  ['the F key', async () => key('f')],
  ['the menu bar', async (f) => menu(f, 'forward')],
  ["the reader's Forward", async () => click(document.querySelector('.reader-toolbar button[title="Forward"]')!)],
  ['the context menu', async () => contextChoose(OPENED, 'Forward')],
];
let OPENED = 'A in INBOX';

// Each road, with the Inbox as first listed (UIDVALIDITY 7) and once made
// again on the server and listed anew (8).
it.each(ROADS.flatMap(([name, road]) => [[name, road, false] as const, [`${name}, Inbox made again`, road, true] as const]))(
  '%s',
  { timeout: 30000 },
  async (_name, road, relisted) => {
    const f = host();
    await started(f);
    if (relisted) await relist(f);
    OPENED = relisted ? 'Z in INBOX' : 'A in INBOX';
    await open(OPENED);
    await act(async () => road(f));
    await waitFor(() => expect(f.calls('open_compose_window')).toHaveLength(1));
    expect(sources()).toEqual([relisted ? 8 : 7]);
  },
);
