// The main window's side of updates: the updater lives here, its card shows
// at the bottom right, and its dialog opens when a check is asked for (by
// the settings' "Check Now", here or from the settings window).
import { useEffect, useState } from 'react';
import { UpdateCard, UpdateDialog, use_updater } from '../../features/about';
import { notify_desktop } from '../../lib/notify';

// Only while the window is in the background: the card shows either way.
export function notify_update_available(version: string): void {
  if (document.hasFocus()) return;
  void notify_desktop([{ title: 'Quorvane Update', body: `Quorvane ${version} is available. Open Quorvane to install it.` }]);
}

export const RESTART_WITH_COMPOSE_QUESTION =
  "You're writing a message that hasn't been sent. Restarting Quorvane to update will discard it.";

// Installing restarts the application, which takes every compose window
// with it: with one open the user is asked first, and Cancel changes nothing.
export async function confirm_update_install(
  openComposeWindows: number,
  confirm: (message: string, okLabel: string) => Promise<boolean>,
): Promise<boolean> {
  if (openComposeWindows === 0) return true;
  return confirm(RESTART_WITH_COMPOSE_QUESTION, 'Restart Anyway');
}

// `checks` counts the requests for a manual check: each new value opens the
// dialog and runs one. `confirmInstall` asks before an install when that
// would discard unsent mail.
export function MainUpdates({
  enabled, checks, confirmInstall = async () => true,
}: { enabled: boolean; checks: number; confirmInstall?: () => Promise<boolean> }) {
  const updater = use_updater(enabled, notify_update_available);
  const [dialog, setDialog] = useState(false);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [seen, setSeen] = useState(checks);
  const { check } = updater;
  if (checks !== seen) {
    setSeen(checks);
    setDialog(true);
  }
  useEffect(() => {
    if (checks > 0) void check(true);
  }, [checks, check]);
  const state = updater.state;
  const install = () => {
    void confirmInstall().then((ok) => (ok ? updater.install() : undefined));
  };
  const version = 'version' in state ? state.version : null;
  return (
    <>
      {!dialog && version !== dismissed && (
        <UpdateCard
          state={state}
          onLater={() => setDismissed(version)}
          onWhatsNew={() => setDialog(true)}
          onInstall={install}
          onTryAgain={() => void check(true).then(() => setDialog(true))}
        />
      )}
      {dialog && (
        <UpdateDialog state={state} onClose={() => setDialog(false)} onInstall={install} onTryAgain={() => void check(true)} />
      )}
    </>
  );
}

