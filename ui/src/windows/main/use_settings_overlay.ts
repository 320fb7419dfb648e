// Where "settings" goes from the main window: the settings window, or the
// modal over the window while no account exists and outside the host. The
// modal's tab is the window's own state: it opens by itself on the first
// run, and opened again without a tab shows the one it showed last.
import { useState } from 'react';
import type { MainEffects } from './effects';
import type { MainState } from './model';
import { settings_in_overlay } from './settings_overlay';

export interface SettingsOpener {
  // The modal's tab while it is shown, else null.
  shownTab: string | null;
  open: (tab: string | null) => void;
  setTab: (tab: string) => void;
  close: () => void;
}

export function useSettingsOverlay(fx: MainEffects, s: MainState): SettingsOpener {
  const [overlayTab, setOverlayTab] = useState<string | null>(null);
  const [lastOverlayTab, setLastOverlayTab] = useState('accounts');
  const firstRun = s.accountsLoaded && s.accounts.length === 0;
  const shownTab = overlayTab ?? (firstRun ? 'accounts' : null);
  const open = (tab: string | null) => {
    if (settings_in_overlay(fx.state.accounts.length)) {
      // Without a tab: the one shown now, else the one it showed last.
      setOverlayTab(tab ?? overlayTab ?? (firstRun ? 'accounts' : lastOverlayTab));
      return;
    }
    fx.frame.openSettingsWindow(tab ?? '');
  };
  const close = () => {
    if (shownTab) setLastOverlayTab(shownTab);
    setOverlayTab(null);
  };
  return { shownTab, open, setTab: setOverlayTab, close };
}
