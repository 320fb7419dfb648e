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

// `checks` counts the requests for a manual check: each new value opens the
// dialog and runs one.
export function MainUpdates({ enabled, checks }: { enabled: boolean; checks: number }) {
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
  const version = 'version' in state ? state.version : null;
  return (
    <>
      {!dialog && version !== dismissed && (
        <UpdateCard
          state={state}
          onLater={() => setDismissed(version)}
          onWhatsNew={() => setDialog(true)}
          onInstall={() => void updater.install()}
          onTryAgain={() => void check(true).then(() => setDialog(true))}
        />
      )}
      {dialog && (
        <UpdateDialog state={state} onClose={() => setDialog(false)} onInstall={() => void updater.install()} onTryAgain={() => void check(true)} />
      )}
    </>
  );
}

