// What the list pane offers once the load of its list, or of the folder
// list its view waits for, ended in failure.
import { uses_oauth } from '../../features/accountSettings/model';
import type { MainState } from './state';
import { current_account, folders_failure, list_failure } from './state';

// How the host's text of a refused token refresh begins: the grant is gone
// (expired or revoked at the provider), and only a new sign-in helps.
export const SIGN_IN_EXPIRED = 'Your sign-in has expired or was revoked.';
// How the host's text of a Graph request answered 401 begins: Microsoft
// refused the account's sign-in, and only a new one helps.
export const GRAPH_REFUSED = 'Microsoft Graph (401 ';

function sign_in_refused(text: string): boolean {
  return text.startsWith(SIGN_IN_EXPIRED) || text.startsWith(GRAPH_REFUSED);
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
  const account = current_account(s);
  const signIn = account && uses_oauth(account) && sign_in_refused(text) ? account.id : null;
  const folders = listText === null;
  return { text, search: !folders && s.query !== '', folders, signIn };
}
