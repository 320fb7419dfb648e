// The general settings tabs.
export { AppearanceTab, FontsColorsTab, SmartInboxTab, NotificationsTab, FontPicker, QuoteColorSetting } from './GeneralTabs';
export * from './tables';
