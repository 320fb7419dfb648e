// The main window's one way to drop late answers. Every host request whose
// answer changes the state is asked with a ticket: the channel it belongs
// to, a number drawn by the reducer, and the key of what it was asked for.
// The state keeps the newest ticket of each channel; an answer counts only
// while its ticket is still the newest of its channel and its key still
// names what the window shows (the reducer's `admits`), so an answer that
// comes after the user moved on is dropped, never merged.

// list        list loads of the shown view, keyed by its list key (only the
//             newest counts, while its list is still the one shown)
// pageCache   the cached first page of a list, keyed by its list key
// folderCache the cached folder list, keyed by its account
// sentCache, sent   the Sent list's cached and live pages, keyed by the Sent list key
// deep        a Smart Inbox deep-load step, keyed by its list key
// open        the detail of a message being opened, keyed by its account,
//             folder and id (UIDs repeat across folders and accounts)
// pins        the state of the shown folder's pins below its loaded page,
//             keyed by the folder's list key
export type Channel = 'list' | 'pageCache' | 'folderCache' | 'sentCache' | 'sent' | 'deep' | 'open' | 'pins';

export interface Ticket {
  channel: Channel;
  seq: number;
  key: string;
}

export interface Requests {
  seq: number;
  newest: Partial<Record<Channel, Ticket>>;
}

export const NO_REQUESTS: Requests = { seq: 0, newest: {} };

export function issue(r: Requests, channel: Channel, key: string): Requests {
  const seq = r.seq + 1;
  return { seq, newest: { ...r.newest, [channel]: { channel, seq, key } } };
}

// The newest ticket of the channel, whatever its key names now.
export function is_newest(r: Requests, t: Ticket): boolean {
  return r.newest[t.channel]?.seq === t.seq;
}

// A channel whose answer came (or that a newer kind of answer made moot):
// nothing it still has in flight counts any more.
export function retire(r: Requests, ...channels: Channel[]): Requests {
  if (!channels.some((c) => r.newest[c])) return r;
  const newest = { ...r.newest };
  for (const c of channels) delete newest[c];
  return { ...r, newest };
}

// The ticket in flight on a channel for this key, if any.
export function in_flight(r: Requests, channel: Channel, key: string): Ticket | null {
  const t = r.newest[channel];
  return t && t.key === key ? t : null;
}
