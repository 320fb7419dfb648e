// The settings window's root; its tabs arrive with the settings features.
import { useReducer } from 'react';
import { load_settings } from '../../lib/settings';
import { use_window_theme } from '../../lib/theme';
import { settings_reducer } from './model';

export function SettingsWindowRoot({ tab }: { tab: string }) {
  const [state] = useReducer(settings_reducer, undefined, () => ({ tab, settings: load_settings() }));
  use_window_theme(state.settings.theme);
  return <main className="settings-window" data-tab={state.tab} />;
}
