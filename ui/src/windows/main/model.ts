// The main window's state as a pure model: the state, the reducer that is the
// only way to change it, and selectors. No DOM, no host: effects.ts makes the
// host calls and dispatches their answers here.
import { load_settings, type InterfaceSettings } from '../../lib/settings';

export interface MainState {
  settings: InterfaceSettings;
  version: string | null;
  error: string | null;
}

export type MainAction =
  | { type: 'app-info'; version: string }
  | { type: 'failed'; error: string }
  | { type: 'settings-replaced'; settings: InterfaceSettings };

export function initial_main_state(settings: InterfaceSettings = load_settings()): MainState {
  return { settings, version: null, error: null };
}

export function main_reducer(state: MainState, action: MainAction): MainState {
  switch (action.type) {
    case 'app-info':
      return { ...state, version: action.version, error: null };
    case 'failed':
      return { ...state, error: action.error };
    case 'settings-replaced':
      return { ...state, settings: action.settings };
  }
}

export const select_version_text = (s: MainState): string | null => (s.version === null ? null : `Version ${s.version}`);
export const select_theme_choice = (s: MainState) => s.settings.theme;
