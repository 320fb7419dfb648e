// The settings window's state as a pure model.
import { change_settings, type InterfaceSettings } from '../../lib/settings';

export interface SettingsState {
  tab: string;
  settings: InterfaceSettings;
}

export type SettingsAction =
  | { type: 'tab'; tab: string }
  | { type: 'changed'; changes: Partial<InterfaceSettings> }
  | { type: 'replaced'; settings: InterfaceSettings };

export function settings_reducer(state: SettingsState, action: SettingsAction): SettingsState {
  switch (action.type) {
    case 'tab':
      return { ...state, tab: action.tab };
    case 'changed':
      return { ...state, settings: change_settings(state.settings, action.changes) };
    case 'replaced':
      return { ...state, settings: action.settings };
  }
}
