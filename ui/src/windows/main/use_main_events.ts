// The host's events for the main window, heard inside the host only: mail
// and account changes, what the settings window changed, and a mailto link
// followed anywhere. Each goes to the controller of its concern.
import { useEffect } from 'react';
import { ACCOUNT_CHANGED_EVENT, COMPOSE_MAILTO_EVENT, MAIL_CHANGED_EVENT, SETTINGS_EVENTS, in_host, subscribe } from '../../bridge';
import type { AccountChanged, MailChanged, SignatureSettings } from '../../bridge/types';
import type { InterfaceSettings } from '../../lib/settings';
import type { MainEffects } from './effects';

// `setUpdateChecks`: counts the settings window's "Check Now" requests.
export function useMainEvents(fx: MainEffects, setUpdateChecks: (next: (n: number) => number) => void): void {
  useEffect(() => {
    if (!in_host) return;
    const stops = [
      subscribe<MailChanged>(MAIL_CHANGED_EVENT, (e) => fx.accounts.onMailChanged(e.payload, document.hasFocus())),
      subscribe<InterfaceSettings>(SETTINGS_EVENTS.settings, (e) => fx.accounts.onSettings(e.payload)),
      // Accounts added, changed or removed by any window, as the host tells them.
      subscribe<AccountChanged>(ACCOUNT_CHANGED_EVENT, (e) => fx.accounts.onAccountChanged(e.payload)),
      subscribe<string>(SETTINGS_EVENTS.vips, (e) => fx.accounts.onVipsChanged(e.payload)),
      // A mailto link followed anywhere takes the reader's link path.
      subscribe<string>(COMPOSE_MAILTO_EVENT, (e) => fx.content.openLink(e.payload)),
      subscribe<SignatureSettings>(SETTINGS_EVENTS.signatures, (e) => (fx.cx.signatures = e.payload)),
      subscribe(SETTINGS_EVENTS.checkUpdates, () => setUpdateChecks((n) => n + 1)),
    ];
    return () => stops.forEach((stop) => stop());
  }, [fx, setUpdateChecks]);
}
