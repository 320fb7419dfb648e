// The Smart Inbox deep load: while the Smart Inbox applies, the Inbox list
// grows by about 200 messages at a time up to 1000, so that its sections
// cover more than the first page. A failed step is not tried again for that
// list in this window's life.
import type { MainContext } from './context';
import type { MainState } from './model';
import { current_account, current_folder_id, current_key, smart_inbox_active } from './model';
import { PAGE_OVERLAP, joined_page, next_offset } from './pages';
import { in_flight, is_newest } from './requests';

export const DEEP_LOAD_STEP = 200;
export const DEEP_LOAD_CAP = 1000;

export class DeepLoad {
  constructor(private readonly cx: MainContext) {}

  private consider(): void {
    const { cx } = this;
    const s = cx.state;
    if (!smart_inbox_active(s) || !s.accountId) return;
    const key = current_key(s);
    if (s.list.key !== key) return;
    const held = s.list.messages.length;
    // The newest messages of the folder the list covers: rows held that
    // the server expunged since do not count, arrivals above do.
    const covered = held + (s.list.shift ?? 0);
    const cap = Math.min(s.list.total, DEEP_LOAD_CAP);
    if (covered >= cap || in_flight(s.requests, 'deep', key) || s.deepFinished.includes(key)) return;
    const wanted = Math.min(cap, covered + DEEP_LOAD_STEP);
    const accountId = s.accountId;
    const folderId = current_folder_id(s)!;
    // A Microsoft list is asked for what follows, as a later page that
    // joins the rows held (pages.ts); any other from the top again, merged
    // like a refreshed first page.
    const ticket = cx.ask('deep', key);
    if (current_account(s)?.kind !== 'microsoft') {
      cx.host.listMessages(accountId, folderId, 0, wanted).then(
        (page) => cx.dispatch({ type: 'deepLoaded', ticket, page, held, append: null }),
        () => cx.dispatch({ type: 'deepFailed', ticket }),
      );
      return;
    }
    const limit = wanted - covered + PAGE_OVERLAP;
    joined_page(
      (at) => (is_newest(cx.state.requests, ticket) ? cx.host.listMessages(accountId, folderId, at, limit) : Promise.reject(new Error('overtaken'))),
      () => (cx.state.list.key === key ? cx.state.list : null),
      next_offset(s.list),
      limit,
    ).then(
      (joined) => cx.dispatch(joined === 'restart' ? { type: 'deepFailed', ticket } : { type: 'deepLoaded', ticket, page: joined.page, held, append: { offset: joined.offset, limit } }),
      () => cx.dispatch({ type: 'deepFailed', ticket }),
    );
  }

  // Considered whenever the Smart Inbox starts to apply and whenever the
  // list changes its length or total (each answer starts the next step).
  changed(next: MainState, prev: MainState): void {
    if (!smart_inbox_active(next)) return;
    if (!smart_inbox_active(prev) || next.list.messages.length !== prev.list.messages.length || next.list.total !== prev.list.total) this.consider();
  }
}
