// The general settings tabs.
export { AppearanceTab } from './AppearanceTab';
export { FontPicker, FontsColorsTab, QuoteColorSetting } from './FontsColorsTab';
export { NotificationsTab } from './NotificationsTab';
export { SmartInboxTab } from './SmartInboxTab';
export * from './tables';
