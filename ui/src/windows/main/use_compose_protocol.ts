// Binds the compose protocol to the main window's effects: the set-up comes
// from the window's latest state, and sends and draft saves reach its lists.
import { useEffect, useState } from 'react';
import { HostBridge, emitTo, in_host } from '../../bridge';
import { load_correspondents, reader_theme, resolve_theme } from '../../lib/settings';
import { listen_compose_events, make_compose_protocol, session_registry_keeper, type ComposeProtocol } from './compose_protocol';
import type { MainEffects } from './effects';
import { account_folders, current_account, current_folder_id } from './model';
import { selected_ids } from './selection';

export function compose_protocol_for(fx: MainEffects): ComposeProtocol {
  return make_compose_protocol({
    selectedAccount: () => current_account(fx.state),
    folders: () => account_folders(fx.state),
    account: (id) => fx.state.accounts.find((a) => a.id === id) ?? null,
    foldersOf: (id) => fx.state.folders[id] ?? [],
    settings: () => fx.state.settings,
    readerTheme: () => reader_theme(resolve_theme(fx.state.settings.theme), fx.state.settings.lightReader),
    // The selected account's in memory (its Sent list's recipients added),
    // another account's as stored.
    correspondents: (id) => (id === fx.state.accountId ? fx.state.correspondents : load_correspondents(id)),
    signatures: () => fx.cx.signatures,
    newId: () => crypto.randomUUID(),
    openComposeWindow: (id) => HostBridge.openComposeWindow(id),
    focusComposeWindow: (id) => HostBridge.focusComposeWindow(id),
    emitTo: (label, event, payload) => emitTo(label, event, payload),
    toastError: (text) => fx.cx.toastError(text),
    openSettings: (tab) => fx.frame.openSettingsWindow(tab ?? 'accounts'),
    addCorrespondents: (accountId, recipients) => fx.sent.addCorrespondents(accountId, recipients),
    toast: (text) => fx.cx.showToast(text),
    currentFolderId: () => current_folder_id(fx.state),
    loadListPageQuiet: () => void fx.lists.loadListPage(0, true),
    reloadSent: (accountId) => fx.sent.reloadSent(accountId),
    selectedIds: () => selected_ids(fx.state.sel),
    opened: () => fx.state.sel.opened,
    clearSelection: () => fx.reading.clearSelection(),
    refreshFolders: () => (fx.state.accountId ? fx.lists.refreshFolders(fx.state.accountId) : Promise.resolve()),
    keep: in_host && typeof sessionStorage !== 'undefined' ? session_registry_keeper(sessionStorage) : undefined,
  });
}

// One protocol per main window; its events are heard inside the host only.
export function useComposeProtocol(fx: MainEffects): ComposeProtocol {
  const [protocol] = useState(() => compose_protocol_for(fx));
  useEffect(() => {
    if (!in_host) return;
    const stop = listen_compose_events(protocol);
    // Heard first, then asked: nothing falls between the two.
    HostBridge.composeWindows().then(protocol.reconcile, () => {});
    return stop;
  }, [protocol]);
  return protocol;
}
