// Answers from the host: every one arrives with the ticket it was asked
// with (requests.ts), and counts only while its ticket still names what is
// shown, so late answers are never merged.
import type { MessagePage } from '../../bridge/types';
import { key_account, over_edits, without_settled_edits } from './local_changes';
import type { Channel, Ticket } from './requests';
import { is_newest, retire } from './requests';
import { list_key } from './pages';
import type { MainState } from './state';
import { current_folder_id, current_key, sent_key } from './state';

// What a channel's ticket must still name for its answer to count. Nothing
// shown ("") admits nothing: with no account, no list or no message being
// opened, every answer still on its way is late.
function subject(s: MainState, channel: Channel): string {
  switch (channel) {
    case 'list':
    case 'pageCache':
      return current_key(s);
    case 'folderCache':
      return s.accountId ?? '';
    case 'sentCache':
    case 'sent':
      return sent_key(s);
    case 'deep':
      return s.list.key;
    case 'open':
      return s.sel.openingKey ?? '';
    case 'pins':
      return list_key(s.accountId, current_folder_id(s), '');
  }
}

// Whether an answer asked with this ticket still counts.
export function admits(s: MainState, t: Ticket): boolean {
  if (!is_newest(s.requests, t)) return false;
  const want = subject(s, t.channel);
  return want !== '' && want === t.key;
}

// An answer ends its request: a newest ticket is retired (with any
// channels its answer makes moot) whether or not the answer still counts;
// `apply` runs only when it does.
export function answered(s: MainState, t: Ticket, apply: (s: MainState) => MainState, moot: Channel[] = []): MainState {
  if (!is_newest(s.requests, t)) return s;
  const counts = admits(s, t);
  const next = { ...s, requests: retire(s.requests, t.channel, ...moot) };
  return without_settled_edits(counts ? apply(next) : next);
}

// A page as the window keeps it: the read and flag changes its request
// came too early to see laid over it.
export function seen(s: MainState, key: string, page: MessagePage, asked: number): MessagePage {
  const messages = over_edits(s, key_account(key), page.messages, asked, page.sync?.uidValidity);
  return messages === page.messages ? page : { ...page, messages };
}
