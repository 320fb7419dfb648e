// The settings window's state as a pure model.
import type { AccountConfig, SignatureSettings } from '../../bridge';
import { change_settings, type InterfaceSettings } from '../../lib/settings';

export interface SettingsState {
  tab: string;
  settings: InterfaceSettings;
  // null until the host answered.
  accounts: AccountConfig[] | null;
  signatures: SignatureSettings | null;
}

export type SettingsAction =
  | { type: 'tab'; tab: string }
  | { type: 'changed'; changes: Partial<InterfaceSettings> }
  | { type: 'replaced'; settings: InterfaceSettings }
  | { type: 'accounts'; accounts: AccountConfig[] }
  | { type: 'signatures'; signatures: SignatureSettings }
  // An account as it is now (added or changed), or null once removed: from
  // this window's own answers and from the host's word to every window.
  | { type: 'accountChanged'; accountId: string; account: AccountConfig | null };

export function initial_settings_state(tab: string, settings: InterfaceSettings): SettingsState {
  return { tab, settings, accounts: null, signatures: null };
}

export function settings_reducer(state: SettingsState, action: SettingsAction): SettingsState {
  switch (action.type) {
    case 'tab':
      return { ...state, tab: action.tab };
    case 'changed':
      return { ...state, settings: change_settings(state.settings, action.changes) };
    case 'replaced':
      return { ...state, settings: action.settings };
    case 'accounts':
      return { ...state, accounts: action.accounts };
    case 'signatures':
      return { ...state, signatures: action.signatures };
    case 'accountChanged': {
      const list = state.accounts ?? [];
      const { accountId, account } = action;
      if (!account) return { ...state, accounts: list.filter((a) => a.id !== accountId) };
      if (list.some((a) => a.id === accountId)) return { ...state, accounts: list.map((a) => (a.id === accountId ? account : a)) };
      return { ...state, accounts: [...list, account] };
    }
  }
}
