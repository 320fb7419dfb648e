// What the list pane shows in place of its rows' status when the load of
// its list ended in failure: that it failed, the host's text, and how to
// try again (Refresh; Sign In Again when the account's grant was refused).
import { useState } from 'react';

export interface LoadFailureProps {
  text: string;
  search: boolean;
  // The account's folder list, not a folder's messages, failed to load.
  folders?: boolean;
  onRefresh: () => void;
  // Present when only a new sign-in helps; settles when it has ended.
  onSignIn?: () => Promise<void>;
}

export function LoadFailure(p: LoadFailureProps) {
  const [waiting, setWaiting] = useState(false);
  const signIn = p.onSignIn;
  return (
    <div className="list-failure" role="alert">
      <div className="list-failure-title">{p.folders ? "This account's folders could not be loaded." : p.search ? 'The search could not be finished.' : 'This folder could not be loaded.'}</div>
      <div className="list-failure-text">{p.text}</div>
      <div className="list-failure-actions">
        <button type="button" className="plain-btn" onClick={p.onRefresh}>
          Refresh
        </button>
        {signIn && (
          <button
            type="button"
            className="plain-btn"
            disabled={waiting}
            onClick={() => {
              setWaiting(true);
              void signIn().finally(() => setWaiting(false));
            }}
          >
            {waiting ? 'Waiting for browser…' : 'Sign In Again…'}
          </button>
        )}
      </div>
    </div>
  );
}
