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
  | { type: 'accountAdded'; account: AccountConfig }
  | { type: 'accountUpdated'; account: AccountConfig }
  | { type: 'accountRemoved'; accountId: string };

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
    case 'accountAdded':
      return { ...state, accounts: [...(state.accounts ?? []), action.account] };
    case 'accountUpdated':
      return { ...state, accounts: (state.accounts ?? []).map((a) => (a.id === action.account.id ? action.account : a)) };
    case 'accountRemoved':
      return { ...state, accounts: (state.accounts ?? []).filter((a) => a.id !== action.accountId) };
  }
}
