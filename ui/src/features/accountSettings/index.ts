// Account settings: the Accounts tab, the add-account forms, the account
// editor and the address-suggestion row.
export { AccountsPanel } from './AccountsPanel';
export { AddAccountForm, ServerRow, use_builtin_clients } from './AddAccountForm';
export { AccountEditor, AliasEditor } from './AccountEditor';
export { ContactSuggestionSetting, AccountContactsList } from './ContactSuggestionSetting';
export * from './model';
