// What the main window hands the settings when they show as a modal over it
// (no account yet, or outside the host): the state they show and the
// callbacks that act on the main window's own state. Both windows' sides
// name this one contract.
import type { AccountConfig, SignatureSettings } from '../bridge/types';
import type { InterfaceSettings } from './settings';

export interface SettingsOverlayProps {
  tab: string;
  accounts: AccountConfig[];
  settings: InterfaceSettings;
  onSettings: (changes: Partial<InterfaceSettings>) => void;
  signatures: SignatureSettings | null;
  onSignatures: (lib: SignatureSettings) => void;
  onSignatureSaveFailed: (text: string) => void;
  onAccountAdded: (a: AccountConfig) => void;
  onAccountUpdated: (a: AccountConfig) => void;
  onAccountRemoved: (id: string) => void;
  onVipsChanged: (accountId: string) => void;
  onCheckUpdates: () => void;
  onTab: (tab: string) => void;
  onClose: () => void;
}
