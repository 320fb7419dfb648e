// The settings shown as a modal over the main window (no account yet, or
// outside the host). The frame itself comes from the settings window's
// folder through the page's root; this file supplies the main window's side
// of its callbacks, acting on the main window's own state.
import type { ReactNode } from 'react';
import { SETTINGS_EVENTS, SETTINGS_WINDOW_LABEL, emitTo, in_host } from '../../bridge';
import { change_settings, save_settings } from '../../lib/settings';
import type { SettingsOverlayProps } from '../../lib/settings_overlay';
import type { MainEffects } from './effects';

export type { SettingsOverlayProps };

export type SettingsOverlay = (p: SettingsOverlayProps) => ReactNode;

// The modal is used while no account exists and whenever the page runs
// outside the host; otherwise the settings window.
export function settings_in_overlay(accountCount: number): boolean {
  return !in_host || accountCount === 0;
}

export function overlay_props(
  fx: MainEffects,
  tab: string,
  setTab: (tab: string) => void,
  close: () => void,
  checkUpdates: () => void,
): SettingsOverlayProps {
  const s = fx.state;
  return {
    tab,
    accounts: s.accounts,
    settings: s.settings,
    onSettings: (changes) => {
      const next = change_settings(fx.state.settings, changes);
      fx.accounts.onSettings(next);
      save_settings(next);
      if (in_host) emitTo(SETTINGS_WINDOW_LABEL, SETTINGS_EVENTS.settings, next).catch(() => {});
    },
    signatures: fx.cx.signatures,
    onSignatures: (lib) => (fx.cx.signatures = lib),
    onSignatureSaveFailed: (text) => fx.cx.showToast(text),
    onAccountAdded: (a) => fx.accounts.onAccountAdded(a),
    onAccountUpdated: (a) => fx.accounts.onAccountUpdated(a),
    onAccountRemoved: (id) => fx.accounts.onAccountRemoved(id),
    onVipsChanged: (id) => fx.accounts.onVipsChanged(id),
    onCheckUpdates: checkUpdates,
    onTab: setTab,
    onClose: close,
  };
}

