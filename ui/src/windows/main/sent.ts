// The selected account's Sent list (conversations take in its messages,
// the Smart Inbox its replied threads) and the correspondents it feeds.
import { sent_recipients } from '../../features/smartInbox/classify';
import { add_correspondents, load_correspondents } from '../../lib/settings';
import type { MainContext } from './context';
import type { MainState } from './model';
import { account_folders, account_sent, folder_by_role, sent_key } from './model';
import { FIRST_PAGE_SIZE } from './pages';


export class SentController {
  constructor(private readonly cx: MainContext) {}

  // The page memory's copy at once, else the cached page; then always the
  // live first page. Answers that come after the need, the account or the
  // Sent folder changed are dropped (their tickets' key is the Sent key).
  private load(): void {
    const { cx } = this;
    const s = cx.state;
    const key = sent_key(s);
    if (!key || !s.accountId) return;
    const accountId = s.accountId;
    const sentId = folder_by_role(account_folders(s), 'sent')!.id;
    const memory = s.pageMemory[key];
    if (memory) cx.dispatch({ type: 'sentShown', key, messages: memory.messages });
    else {
      const ticket = cx.ask('sentCache', key);
      cx.host.cachedMessages(accountId, sentId).then(
        (page) => {
          if (page) cx.dispatch({ type: 'sentCached', ticket, messages: page.messages });
        },
        () => {},
      );
    }
    const ticket = cx.ask('sent', key);
    cx.host.listMessages(accountId, sentId, 0, FIRST_PAGE_SIZE).then(
      (page) => cx.dispatch({ type: 'sentLive', ticket, page }),
      () => {},
    );
  }

  // After a send (the compose protocol calls it 1.5 s later): the Sent list
  // loads again when it is the selected account's.
  reloadSent(accountId: string): void {
    if (this.cx.state.accountId === accountId) this.load();
  }

  // Recipients join an account's correspondents: the selected account's set
  // in memory and in storage, another account's stored set alone.
  addCorrespondents(accountId: string, recipients: string[]): void {
    const s = this.cx.state;
    const selected = s.accountId === accountId;
    const known = selected ? new Set(s.correspondents) : load_correspondents(accountId);
    const next = add_correspondents(accountId, known, recipients);
    if (next && selected) this.cx.dispatch({ type: 'correspondents', correspondents: [...next] });
  }

  changed(next: MainState, prev: MainState): void {
    if (sent_key(next) !== sent_key(prev)) this.load();
    // Every Sent list of the account counts, the remembered and the cached
    // one as much as the live one: the people written to are known before
    // the network answers.
    const sent = account_sent(next);
    if (sent.length && next.accountId && (sent !== account_sent(prev) || next.accountId !== prev.accountId)) this.addCorrespondents(next.accountId, sent_recipients(sent));
  }
}
