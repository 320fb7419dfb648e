// The unread count on the application's icon: start-up shows it when no
// account is chosen, and every change of accounts, folders or unread counts
// shows it anew.
import type { MainContext } from './context';
import { badge_count } from './model';

export function update_badge(cx: MainContext): void {
  const n = badge_count(cx.state);
  cx.badge(n > 0 ? n : null).catch(() => {});
}
