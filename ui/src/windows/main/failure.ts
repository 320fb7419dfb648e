// What the main window says of a failure, in one place: the list pane's
// failed load, and the toast of a failed action or load. A failure is about
// one account and one thing: when the window shows another account, its
// sentence names the account and what failed; it offers what mends it
// (Sign In Again when only a new sign-in helps); and it goes when its cause
// goes (a load that brings the list, the toast's time, the account gone).
import type { AccountConfig } from '../../bridge/types';
import { uses_oauth } from '../../features/accountSettings/model';
import { in_sentence } from '../../lib/display';
import type { MainState } from './state';
import { current_account, folders_failure, list_failure } from './state';

// How the host's text of a refused token refresh begins: the grant is gone
// (expired or revoked at the provider), and only a new sign-in helps. The
// host sends it as an authentication failure, with that kind's prefix.
export const SIGN_IN_EXPIRED = 'Authentication failed: Your sign-in has expired or was revoked.';
// How the host's text of a Graph request answered 401 begins: Microsoft
// refused the account's sign-in, and only a new one helps.
export const GRAPH_REFUSED = 'Microsoft Graph (401 ';

// The account to sign in again when that is what mends the failure `text`
// of `account`; null when a new sign-in would not help.
export function sign_in_mends(text: string, account: AccountConfig | null | undefined): string | null {
  if (!account || !uses_oauth(account)) return null;
  return text.startsWith(SIGN_IN_EXPIRED) || text.startsWith(GRAPH_REFUSED) ? account.id : null;
}

export interface ShownFailure {
  text: string;
  search: boolean;
  // The account's folder list failed: no folder of it can be shown yet.
  folders: boolean;
  // The account to sign in again, when that is what helps.
  signIn: string | null;
}

export function shown_failure(s: MainState): ShownFailure | null {
  const listText = list_failure(s);
  const text = listText ?? folders_failure(s);
  if (text === null) return null;
  const signIn = sign_in_mends(text, current_account(s));
  const folders = listText === null;
  return { text, search: !folders && s.query !== '', folders, signIn };
}

// What a toast's failure was about: the account whose command failed and
// the action, as its button or menu item names it ("Delete").
export interface FailureAbout {
  accountId: string;
  what?: string;
}

export interface ShownToast {
  text: string;
  signIn: string | null;
}

// The toast as drawn now: a failure of an account the window does not show
// names that account (and what failed); one of an account that is gone
// goes with it.
export function shown_toast(s: MainState): ShownToast | null {
  const t = s.toast;
  if (!t) return null;
  if (!t.about) return { text: t.text, signIn: null };
  const account = s.accounts.find((a) => a.id === t.about!.accountId);
  if (!account) return null;
  const signIn = sign_in_mends(t.text, account);
  if (t.about.accountId === s.accountId) return { text: t.text, signIn };
  const name = in_sentence(account.name || account.email);
  const what = t.about.what;
  return { text: what ? `${what} in ${name} failed: ${t.text}` : `${name}: ${t.text}`, signIn };
}
