// The settings tabs, in display order.
export const SETTINGS_TABS = [
  { id: 'accounts', label: 'Accounts' },
  { id: 'appearance', label: 'Appearance' },
  { id: 'fonts', label: 'Fonts & Colors' },
  { id: 'signatures', label: 'Signatures' },
  { id: 'smart', label: 'Smart Inbox' },
  { id: 'notifications', label: 'Notifications' },
  { id: 'ai', label: 'AI' },
  { id: 'updates', label: 'Updates' },
] as const;

export type SettingsTabId = (typeof SETTINGS_TABS)[number]['id'];
