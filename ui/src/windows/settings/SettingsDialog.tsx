// The settings as a modal over the main window: used while no account
// exists (it opens on the add-account form) and whenever the page runs
// outside the host. The main window supplies the callbacks, acting on its
// own state; the library is saved 400 ms after the last change.
import { useEffect, useState } from 'react';
import { HostBridge, type SignatureSettings } from '../../bridge';
import { debounced } from '../../lib/debounce';
import type { SettingsOverlayProps } from '../../lib/settings_overlay';
import { SIGNATURE_SAVE_DELAY_MS } from './effects';
import { SettingsFrame } from './SettingsFrame';

export type SettingsDialogProps = SettingsOverlayProps;

export function SettingsDialog(p: SettingsDialogProps) {
  const [lib, setLib] = useState(p.signatures);
  const [saver] = useState(() =>
    debounced<SignatureSettings>(
      (v) => HostBridge.saveSignatures(v).catch((e) => p.onSignatureSaveFailed(`Couldn't save signatures: ${String(e)}`)),
      SIGNATURE_SAVE_DELAY_MS,
    ),
  );
  // Closing the dialog does not drop a pending save.
  useEffect(() => () => saver.flush(), [saver]);
  return (
    <SettingsFrame
      windowed={false}
      tab={p.tab}
      onTab={p.onTab}
      accounts={p.accounts}
      settings={p.settings}
      onSettings={p.onSettings}
      signatures={lib ?? p.signatures}
      onSignatures={(v) => {
        setLib(v);
        p.onSignatures(v);
        saver.push(v);
      }}
      onAccountAdded={(a) => {
        p.onAccountAdded(a);
        p.onClose();
      }}
      onAccountUpdated={p.onAccountUpdated}
      onAccountRemoved={p.onAccountRemoved}
      onVipsChanged={p.onVipsChanged}
      onCheckUpdates={p.onCheckUpdates}
      onClose={p.onClose}
    />
  );
}
