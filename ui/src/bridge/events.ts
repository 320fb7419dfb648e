// The window events between the interface's windows. These strings are the
// window protocol and must not change.
export const SETTINGS_EVENTS = {
  settings: 'settings-changed',
  signatures: 'settings-signatures',
  accountAdded: 'settings-account-added',
  accountUpdated: 'settings-account-updated',
  accountRemoved: 'settings-account-removed',
  vips: 'settings-vips',
  checkUpdates: 'settings-check-updates',
  tab: 'settings-tab',
} as const;

export const COMPOSE_EVENTS = {
  ready: 'compose-ready',
  init: 'compose-init',
  sent: 'compose-sent',
  draft: 'compose-draft',
  openAiSettings: 'compose-open-ai-settings',
  closed: 'compose-closed',
  menu: 'compose-menu',
} as const;

// Sent by the host.
export const MENU_EVENT = 'menu';
// A menu item fired by its accelerator, apart from one chosen in the menu:
// for a message command it is a message key.
export const MENU_KEY_EVENT = 'menu-key';
export const MAIL_CHANGED_EVENT = 'mail-changed';
export const ACCOUNT_CHANGED_EVENT = 'account-changed';
export const COMPOSE_MAILTO_EVENT = 'compose-mailto';
// How many sent messages wait for their copy in Sent (the count).
export const SENT_COPIES_WAITING_EVENT = 'sent-copies-waiting';

export const SETTINGS_WINDOW_LABEL = 'settings';
export const MAIN_WINDOW_LABEL = 'main';

export function compose_window_label(id: string): string {
  return `compose-${id}`;
}
