// HostBridge: one asynchronous wrapper per host command. Each sends a JSON
// object whose keys are the command's argument keys, in the table's order;
// it resolves with the answer or rejects with the host's text. No wrapper
// changes or checks an argument, except that `createFolder` sends `parentId`
// as null when none is given, and that `uidValidity` (the UIDVALIDITY the
// message ids were listed under, a page's `sync.uidValidity`) is sent only
// when it is a number: the host then acts only if the folder still reports
// it, and a caller without one keeps acting on the ids as they are.
import { invoke } from './core';
import type * as T from './types';

// The `sentFolderId` of a send whose window never learned the account's
// folders: the host files the copy in the folder whose role is Sent (no
// folder has an empty name). Null asks for no copy.
export const SENT_BY_ROLE = '';

// Left out of the JSON when not a number.
const listed = (uidValidity: number | null | undefined) => (typeof uidValidity === 'number' ? uidValidity : undefined);

export function makeHostBridge(call: <R>(cmd: string, args?: Record<string, unknown>) => Promise<R> = invoke) {
  return {
    listAccounts: () => call<T.AccountConfig[]>('list_accounts'),
    addPasswordAccount: (input: T.PasswordAccountInput) => call<T.AccountConfig>('add_password_account', { input }),
    builtinOAuthClients: () => call<T.ConfiguredClients>('builtin_oauth_clients'),
    addMicrosoftAccount: (clientId?: string | null, tenant?: string | null, name?: string | null) =>
      call<T.AccountConfig>('add_microsoft_account', { clientId, tenant, name }),
    addGoogleAccount: (clientId?: string | null, clientSecret?: string | null, name?: string | null) =>
      call<T.AccountConfig>('add_google_account', { clientId, clientSecret, name }),
    // null, or a notice: the account went but a secret of it stayed in the keyring.
    removeAccount: (accountId: string) => call<string | null>('remove_account', { accountId }),
    openComposeWindow: (id: string) => call<void>('open_compose_window', { id }),
    openSettingsWindow: (tab: string) => call<void>('open_settings_window', { tab }),
    focusComposeWindow: (id: string) => call<void>('focus_compose_window', { id }),
    updateAccount: (accountId: string, changes: Record<string, unknown>) =>
      call<T.AccountConfig>('update_account', { accountId, changes }),
    reauthorizeAccount: (accountId: string) => call<void>('reauthorize_account', { accountId }),
    findSendAddresses: (accountId: string) => call<T.EmailAddress[]>('find_send_addresses', { accountId }),
    listFolders: (accountId: string) => call<T.Folder[]>('list_folders', { accountId }),
    cachedFolders: (accountId: string) => call<T.Folder[] | null>('cached_folders', { accountId }),
    cachedMessages: (accountId: string, folderId: string) =>
      call<T.MessagePage | null>('cached_messages', { accountId, folderId }),
    listMessages: (accountId: string, folderId: string, offset: number, limit: number) =>
      call<T.MessagePage>('list_messages', { accountId, folderId, offset, limit }),
    searchMessages: (accountId: string, folderId: string, query: string) =>
      call<T.MessagePage>('search_messages', { accountId, folderId, query }),
    // `forEditing`: for a compose window reopening a draft, every inline
    // picture at each place it stands (the reader's copy may leave a picture
    // used over and over as a "cid:" reference past a bound).
    getMessage: (accountId: string, folderId: string, messageId: string, uidValidity?: number | null, forEditing?: boolean) =>
      call<T.MessageDetail>('get_message', { accountId, folderId, messageId, uidValidity: listed(uidValidity), forEditing: forEditing || undefined }),
    prefetchMessages: (accountId: string, folderId: string, messageIds: string[], uidValidity?: number | null) =>
      call<T.MessageDetail[]>('prefetch_messages', { accountId, folderId, messageIds, uidValidity: listed(uidValidity) }),
    rawMessage: (accountId: string, folderId: string, messageId: string, uidValidity?: number | null) =>
      call<string>('raw_message', { accountId, folderId, messageId, uidValidity: listed(uidValidity) }),
    setRead: (accountId: string, folderId: string, messageIds: string[], read: boolean, uidValidity?: number | null) =>
      call<void>('set_read', { accountId, folderId, messageIds, read, uidValidity: listed(uidValidity) }),
    setFlag: (
      accountId: string,
      folderId: string,
      messageIds: string[],
      color: T.FlagColor | null,
      uidValidity?: number | null,
    ) => call<void>('set_flag', { accountId, folderId, messageIds, color, uidValidity: listed(uidValidity) }),
    moveMessages: (
      accountId: string,
      folderId: string,
      messageIds: string[],
      destFolderId: string,
      uidValidity?: number | null,
    ) => call<void>('move_messages', { accountId, folderId, messageIds, destFolderId, uidValidity: listed(uidValidity) }),
    emptyFolder: (accountId: string, folderId: string) => call<void>('empty_folder', { accountId, folderId }),
    deleteMessages: (
      accountId: string,
      folderId: string,
      messageIds: string[],
      trashFolderId: string | null,
      uidValidity?: number | null,
    ) =>
      call<void>('delete_messages', { accountId, folderId, messageIds, trashFolderId, uidValidity: listed(uidValidity) }),
    senderLogo: (domain: string) => call<string | null>('sender_logo', { domain }),
    appInfo: () => call<T.AppInfo>('app_info'),
    getSignatures: () => call<T.SignatureSettings>('get_signatures'),
    saveSignatures: (settings: T.SignatureSettings) => call<void>('save_signatures', { settings }),
    getAiSettings: () => call<T.AiSettings>('get_ai_settings'),
    saveAiSettings: (settings: T.AiSettings) => call<void>('save_ai_settings', { settings }),
    aiHasKey: (provider: string) => call<boolean>('ai_has_key', { provider }),
    setAiKey: (provider: string, key: string) => call<void>('set_ai_key', { provider, key }),
    deleteAiKey: (provider: string) => call<void>('delete_ai_key', { provider }),
    detectAiTools: () => call<T.DetectedAiTool[]>('detect_ai_tools'),
    listAiModels: (provider: string, baseUrl: string, apiKey?: string | null) =>
      call<string[]>('list_ai_models', { provider, baseUrl, apiKey }),
    testAi: (settings?: T.AiSettings | null) => call<string>('test_ai', { settings }),
    aiComplete: (prompt: string, system?: string | null) => call<string>('ai_complete', { prompt, system }),
    createFolder: (accountId: string, name: string, parentId?: string | null) =>
      call<T.Folder>('create_folder', { accountId, name, parentId: parentId ?? null }),
    sendMessage: (accountId: string, message: T.OutgoingMessage, sentFolderId: string | null) =>
      call<void>('send_message', { accountId, message, sentFolderId }),
    saveDraft: (
      accountId: string,
      message: T.OutgoingMessage,
      draftsFolderId: string,
      replaceId: string | null,
      trashFolderId: string | null,
      uidValidity?: number | null,
    ) =>
      call<T.SavedDraft>('save_draft', {
        accountId,
        message,
        draftsFolderId,
        replaceId,
        trashFolderId,
        uidValidity: listed(uidValidity),
      }),
    deleteDraft: (
      accountId: string,
      draftsFolderId: string,
      draftId: string,
      trashFolderId: string | null,
      uidValidity?: number | null,
    ) => call<void>('delete_draft', { accountId, draftsFolderId, draftId, trashFolderId, uidValidity: listed(uidValidity) }),
    composeStepOutcome: (step: T.ComposeStepName) => call<T.ComposeStepOutcome | null>('compose_step_outcome', { step }),
    keepComposeState: (setup: unknown, form: unknown, fileKeys: string[]) =>
      call<T.KeptComposeAnswer>('keep_compose_state', { setup, form, fileKeys }),
    keepComposeFile: (key: string, data: string) => call<void>('keep_compose_file', { key, data }),
    composeState: () => call<T.KeptCompose | null>('compose_state'),
    composeWindows: () => call<T.ComposeWindowDraft[]>('compose_windows'),
    saveAttachment: (accountId: string, folderId: string, messageId: string, attachmentId: string, uidValidity?: number | null) =>
      call<string>('save_attachment', { accountId, folderId, messageId, attachmentId, uidValidity: listed(uidValidity) }),
    fileIcon: (extension: string) => call<string | null>('file_icon', { extension }),
    playSound: (name: string) => call<void>('play_sound', { name }),
    openAttachment: (accountId: string, folderId: string, messageId: string, attachmentId: string, uidValidity?: number | null) =>
      call<void>('open_attachment', { accountId, folderId, messageId, attachmentId, uidValidity: listed(uidValidity) }),
    calendarInvite: (accountId: string, folderId: string, messageId: string, attachmentId: string, uidValidity?: number | null) =>
      call<T.CalendarInvite | null>('calendar_invite', { accountId, folderId, messageId, attachmentId, uidValidity: listed(uidValidity) }),
    contactsStatus: () => call<string>('contacts_status'),
    requestContactsAccess: () => call<boolean>('request_contacts_access'),
    accountContacts: () => call<T.AccountContacts[]>('account_contacts'),
    connectAccountContacts: (accountId: string) => call<number>('connect_account_contacts', { accountId }),
    sentCopiesWaiting: () => call<T.WaitingSentCopy[]>('sent_copies_waiting'),
    disconnectAccountContacts: (accountId: string) => call<void>('disconnect_account_contacts', { accountId }),
    searchContacts: (query: string, limit?: number, sources?: T.ContactSources) =>
      call<T.ContactSuggestion[]>('search_contacts', { query, limit, sources }),
    openFileData: (name: string, data: string) => call<void>('open_file_data', { name, data }),
    attachmentData: (accountId: string, folderId: string, messageId: string, attachmentId: string, uidValidity?: number | null) =>
      call<T.AttachmentData>('attachment_data', { accountId, folderId, messageId, attachmentId, uidValidity: listed(uidValidity) }),
    // Several parts of one message, from one read of it.
    attachmentsData: (accountId: string, folderId: string, messageId: string, attachmentIds: string[], uidValidity?: number | null) =>
      call<T.AttachmentPart[]>('attachments_data', { accountId, folderId, messageId, attachmentIds, uidValidity: listed(uidValidity) }),
    openUrl: (url: string) => call<void>('plugin:opener|open_url', { url }),
  };
}

export type HostBridgeApi = ReturnType<typeof makeHostBridge>;
