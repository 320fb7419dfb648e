// The main window's root: it owns the mail state (model.ts, changed only by
// its reducer), runs the host calls and timers (effects.ts), and binds the
// panes: sidebar, message list and reader, with the brand bar, resizers and
// toast around them.
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { COMPOSE_MAILTO_EVENT, HostBridge, MAIL_CHANGED_EVENT, SETTINGS_EVENTS, in_host, setBadgeCount, subscribe } from '../../bridge';
import type { AccountConfig, MailChanged, MessageDetail, MessageSummary, SignatureSettings } from '../../bridge/types';
import { MessageBodyFrame } from '../../features/body';
import { BrandBar, Resizer, Toast, pane_columns } from '../../features/layout/Layout';
import { MessageList } from '../../features/messageList/MessageList';
import { SelectionCard, WelcomeCard } from '../../features/messageList/cards';
import { count_total, filter_active, is_expanded, is_vip_sender } from '../../features/messageList/rows';
import type { PinnedMessage } from '../../features/messageList/rows';
import { useReaderSummary } from '../../features/aiSummary/SummaryPanel';
import { MessageReader, reader_key } from '../../features/reader/MessageReader';
import { RawMessageDialog } from '../../features/rawSource/RawMessageDialog';
import { NewFolderDialog } from '../../features/actions/NewFolderDialog';
import { EmptyFolderButton } from '../../features/actions/EmptyFolderButton';
import type { Palette } from '../../features/reader/MessageReader';
import { SearchBox } from '../../features/sidebar/SearchBox';
import { Sidebar } from '../../features/sidebar/Sidebar';
import { Avatar } from '../../lib/avatar';
import { initials } from '../../lib/display';
import {
  DEFAULT_LAYOUT, PINS_KEY, clamp_list, quote_level_colors, clamp_sidebar, load_layout, load_settings, read_stored_json, reader_theme,
  save_layout,
} from '../../lib/settings';
import type { InterfaceSettings } from '../../lib/settings';
import { use_window_theme } from '../../lib/theme';
import { notify_desktop } from '../../lib/notify';
import { MainEffects } from './effects';
import { useComposeProtocol } from './use_compose_protocol';
import { overlay_props, settings_in_overlay, type SettingsOverlay } from './settings_overlay';
import { MainUpdates } from './updates';
import type { MainState } from './model';
import { account_folders, account_unread, current_account, current_folder, current_folder_id, current_view, folder_by_role, initial_state, is_loading, shown_list } from './model';
import { displayed_rows } from './rows';
import './main.css';
import { action_targets, is_multi, reader_conversation, selected_ids, step_row } from './selection';

export interface MainWindowProps {
  // The compose protocol (compose_protocol.ts) plugs in here: a request to
  // open a compose window, with the effects for its reactions (reloadSent,
  // loadListPage, refreshFolders, clearSelection, showToast).
  openCompose?: (request: { mode: 'new' }, fx: MainEffects) => void;
  effects?: MainEffects;
  // The settings frame for the modal (handed in by the page's root).
  settingsOverlay?: SettingsOverlay;
}

function create_effects(): MainEffects {
  const state = initial_state(
    load_settings(),
    load_layout(),
    read_stored_json<Record<string, PinnedMessage[]>>(PINS_KEY, {}),
    {},
  );
  return MainEffects.create(state, HostBridge, undefined, in_host ? (n) => setBadgeCount(n) : undefined, notify_desktop);
}

export function MainWindow({ openCompose, effects, settingsOverlay }: MainWindowProps = {}) {
  const [fx] = useState(() => effects ?? create_effects());
  const s: MainState = useSyncExternalStore(fx.store.subscribe, fx.store.get);
  const theme = use_window_theme(s.settings.theme);
  const [version, setVersion] = useState<string | null>(null);
  // The modal's tab while it is open; with no account it opens by itself.
  const [overlayTab, setOverlayTab] = useState<string | null>(null);
  const [lastOverlayTab, setLastOverlayTab] = useState('accounts');
  // Requests for a manual update check (the settings' "Check Now").
  const [updateChecks, setUpdateChecks] = useState(0);

  useEffect(() => {
    void fx.start();
    HostBridge.appInfo().then(
      (i) => setVersion(i.version),
      () => {},
    );
    if (!in_host) return;
    const stops = [
      subscribe<MailChanged>(MAIL_CHANGED_EVENT, (e) => fx.onMailChanged(e.payload, document.hasFocus())),
      subscribe<InterfaceSettings>(SETTINGS_EVENTS.settings, (e) => fx.onSettings(e.payload)),
      subscribe<AccountConfig>(SETTINGS_EVENTS.accountAdded, (e) => fx.onAccountAdded(e.payload)),
      subscribe<AccountConfig>(SETTINGS_EVENTS.accountUpdated, (e) => fx.onAccountUpdated(e.payload)),
      subscribe<string>(SETTINGS_EVENTS.accountRemoved, (e) => fx.onAccountRemoved(e.payload)),
      subscribe<string>(SETTINGS_EVENTS.vips, (e) => fx.onVipsChanged(e.payload)),
      // A mailto link followed anywhere takes the reader's link path.
      subscribe<string>(COMPOSE_MAILTO_EVENT, (e) => fx.openLink(e.payload)),
      subscribe<SignatureSettings>(SETTINGS_EVENTS.signatures, (e) => (fx.signatures = e.payload)),
      subscribe(SETTINGS_EVENTS.checkUpdates, () => setUpdateChecks((n) => n + 1)),
    ];
    return () => stops.forEach((stop) => stop());
  }, [fx]);
  useEffect(() => () => fx.dispose(), [fx]);

  const rows = displayed_rows(s);
  const list = shown_list(s);
  const folder = current_folder(s);
  const folderId = current_folder_id(s);
  const view = current_view(s);
  const account = current_account(s);
  const folders = account_folders(s);
  const vipView = view?.type === 'vip';
  const vipSet = useMemo(() => new Set(s.vips), [s.vips]);
  const expanded = useMemo(() => new Set(s.expanded), [s.expanded]);
  const sentFolderId = folder_by_role(folders, 'sent')?.id ?? null;
  const loading = is_loading(s);
  const multi = is_multi(s.sel);
  const readerPalette: Palette = reader_theme(theme, s.settings.lightReader);
  const targets = action_targets(s.sel, rows);

  // The settings window, or the modal while no account exists and outside
  // the host (on the tab asked for, else the one it showed last).
  const openSettings = (tab: string | null) => {
    if (settings_in_overlay(fx.state.accounts.length)) {
      setOverlayTab(tab ?? lastOverlayTab);
      return;
    }
    HostBridge.openSettingsWindow(tab ?? '').catch((e) => fx.toastError(e));
  };
  const firstRun = s.accountsLoaded && s.accounts.length === 0;
  const shownOverlayTab = overlayTab ?? (firstRun ? 'accounts' : null);
  const closeOverlay = () => {
    if (shownOverlayTab) setLastOverlayTab(shownOverlayTab);
    setOverlayTab(null);
  };

  const protocol = useComposeProtocol(fx);
  useEffect(() => {
    fx.setComposer((request) => void protocol.open_compose(request));
    return () => fx.setComposer(null);
  }, [fx, protocol]);
  const compose = useCallback(
    () => (openCompose ? openCompose({ mode: 'new' }, fx) : void protocol.open_compose({ mode: 'new' })),
    [openCompose, fx, protocol],
  );
  const opened = multi ? null : s.sel.opened;
  const answer = (mode: 'reply' | 'replyAll' | 'forward') =>
    opened ? () => void protocol.open_compose({ mode, source: opened }) : undefined;
  const conversation = multi ? null : reader_conversation(s.sel, rows, s.settings.readingPane, s.settings.threading);
  const summary = useReaderSummary(
    HostBridge,
    reader_key(opened, conversation),
    () => (opened ? { message: opened, conversation, loadMessage: (m) => fx.loadDetail(m) } : null),
    () => openSettings('ai'),
  );

  // Browsing: the arrow keys (and j / k) open the next or previous row,
  // Shift extends the range; Right and Left expand and collapse the focused
  // conversation; Escape leaves a multi-selection; Ctrl+A selects all rows.
  useEffect(() => {
    const down = (e: KeyboardEvent) => {
      const el = e.target as HTMLElement | null;
      if (el && (el.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(el.tagName))) return;
      const st = fx.state;
      if (st.rawSource || st.newFolder) return; // an open dialog has the keys
      const rows = displayed_rows(st);
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === 'a') {
        e.preventDefault();
        fx.selectAll();
        return;
      }
      if (e.ctrlKey || e.metaKey || e.altKey) return;
      if (e.key === 'Escape' && is_multi(st.sel)) {
        const row = rows.find((r) => r.message.id === st.sel.selectedId);
        if (row) fx.openMessage(row.message);
        return;
      }
      if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
        const row = is_multi(st.sel) ? undefined : rows.find((r) => r.message.id === st.sel.selectedId);
        if (!row || row.thread.length < 2) return;
        const open = is_expanded(row, new Set(st.expanded), st.settings.threading && st.settings.expandConversations);
        if (open !== (e.key === 'ArrowRight')) fx.store.dispatch({ type: 'toggleExpand', key: row.key });
        e.preventDefault();
        return;
      }
      const delta = e.key === 'ArrowDown' || e.key === 'j' ? 1 : e.key === 'ArrowUp' || e.key === 'k' ? -1 : 0;
      if (!delta) return;
      const next = step_row(rows, st.sel.selectedId, delta);
      if (!next) return;
      e.preventDefault();
      if (e.shiftKey) fx.clickRow(next, true, false);
      else fx.openMessage(next);
    };
    window.addEventListener('keydown', down);
    return () => window.removeEventListener('keydown', down);
  }, [fx]);

  // A user-timing mark when a new newest row is painted: the start-up
  // benchmarks read it (scripts/bench_reading.py).
  const newestId = rows[0]?.message.id;
  useEffect(() => {
    if (!newestId) return;
    const id = requestAnimationFrame(() => performance.mark(`qv-rows-painted:${newestId}`));
    return () => cancelAnimationFrame(id);
  }, [newestId]);

  const vipLoaded = list ? list.messages.filter((m) => is_vip_sender(m, vipSet)).length : 0;
  const total = count_total(rows, s.filter, vipView, vipLoaded, list?.total ?? 0);
  const role = folder?.role ?? null;
  const sidebarWidth = s.sidebarShown ? s.layout.sidebar : 0;

  const emptyCounts = () => {
    if (vipView || filter_active(s.filter)) {
      const msgs = rows.flatMap((r) => r.messages);
      return { unread: msgs.filter((m) => m.unread).length, total: msgs.length };
    }
    return folder ? { unread: folder.unread, total: folder.total } : { unread: 0, total: list?.total ?? 0 };
  };
  const counts = emptyCounts();

  const saveAttachment = (attachmentId: string, m: MessageDetail) => {
    if (!s.accountId) return;
    HostBridge.saveAttachment(s.accountId, m.folderId || folderId || '', m.id, attachmentId).then(
      (path) => fx.showToast(`Saved to ${path}`),
      (e) => fx.toastError(e),
    );
  };
  const openAttachment = (attachmentId: string, m: MessageDetail) => {
    if (!s.accountId) return;
    HostBridge.openAttachment(s.accountId, m.folderId || folderId || '', m.id, attachmentId).catch((e) => fx.toastError(e));
  };

  return (
    <div className="app">
      <BrandBar
        sidebarShown={s.sidebarShown}
        onShowSidebar={() => fx.store.dispatch({ type: 'sidebar', shown: true })}
        onRefresh={() => fx.refreshNow()}
        onCompose={compose}
        canCompose={account !== null}
        accountTitle={account ? account.email : 'Accounts'}
        accountInitials={account ? initials({ name: account.displayName, email: account.email }) : '+'}
        onAccount={() => openSettings('accounts')}
        byline={
          <span className="brand-by" data-testid={version ? 'version' : undefined}>
            {version ? `Version ${version}` : ''}
          </span>
        }
      />
      <main className="panes" style={{ gridTemplateColumns: pane_columns(s.sidebarShown, s.layout.sidebar, s.layout.list) }}>
        {s.sidebarShown && (
          <Sidebar
            accounts={s.accounts}
            accountId={s.accountId}
            folders={folders}
            view={view}
            onSelectAccount={(id) => fx.selectAccount(id)}
            accountUnread={account_unread(s)}
            onSelectView={(v) => {
              fx.setQuery('');
              if (s.accountId) fx.setView(s.accountId, v);
            }}
            onToggle={() => fx.store.dispatch({ type: 'sidebar', shown: false })}
            onOpenSettings={() => openSettings(null)}
            onNewFolder={() => fx.openNewFolder()}
          />
        )}
        <MessageList
          title={vipView ? 'VIP' : folder?.name ?? ''}
          search={<SearchBox query={s.query} onQuery={(q) => fx.setQuery(q)} />}
          headerAction={
            folder && !s.query && view?.type === 'folder' ? (
              <EmptyFolderButton
                folder={folder}
                title={folder.name}
                loaded={list?.messages.length ?? 0}
                onEmpty={(question, okLabel) => void fx.emptyCurrentFolder(question, okLabel)}
              />
            ) : undefined
          }
          total={total}
          rows={rows}
          previewLines={s.settings.previewLines}
          markRelated={!s.settings.threading}
          showLogos={s.settings.showLogos}
          selectedId={s.sel.selectedId}
          selectedIds={selected_ids(s.sel)}
          loading={loading}
          hasMore={!!list?.hasMore && !s.query}
          showRecipient={role === 'sent' || role === 'drafts'}
          vipEmails={vipSet}
          filter={s.filter}
          onFilter={(f) => fx.store.dispatch({ type: 'setFilter', filter: f })}
          query={s.query}
          onSelect={(m, mods) => fx.clickRow(m, mods.range, mods.toggle)}
          onLoadMore={() => fx.loadMore()}
          onOpen={role === 'drafts' ? (m) => void fx.openDraft(m) : undefined}
          onOpenAttachment={(m, index) => void fx.openRowAttachment(m, index)}
          expandedByDefault={s.settings.threading && s.settings.expandConversations}
          expanded={expanded}
          onToggleExpand={(k) => fx.store.dispatch({ type: 'toggleExpand', key: k })}
          openMessageKey={s.sel.openConvKey}
          onOpenThreadMessage={(m: MessageSummary) => fx.openMessage(m, true)}
          sentFolderId={sentFolderId}
        />
        <MessageReader
          message={multi ? null : s.sel.opened}
          onReply={answer('reply')}
          onReplyAll={answer('replyAll')}
          onForward={answer('forward')}
          loading={s.sel.readerLoading}
          conversation={conversation}
          summary={summary}
          selection={{
            count: selected_ids(s.sel).length,
            anyUnread: targets.some((m) => m.unread),
            anyUnflagged: targets.some((m) => !m.flagged),
            actionable: targets.length > 0,
          }}
          theme={readerPalette}
          sentFolderId={sentFolderId}
          currentFolderId={folderId}
          vipEmails={vipSet}
          canArchive={fx.canArchive()}
          onArchive={() => void fx.archiveSelected()}
          onDelete={() => void fx.deleteSelected()}
          folders={folders}
          onMove={(id) => void fx.moveSelected(id)}
          onMoveToNewFolder={() => fx.openNewFolderForTargets()}
          onToggleFlag={() => void fx.toggleFlag()}
          onToggleRead={() => void fx.toggleRead()}
          pinned={fx.isPinned()}
          onTogglePin={() => fx.togglePin()}
          isVip={!!opened?.from && vipSet.has(opened.from.email.toLowerCase())}
          onToggleVip={opened?.from ? () => fx.toggleVip(opened.from!.email) : undefined}
          onToggleVipFor={(address) => fx.toggleVip(address)}
          onShowRaw={() => fx.showRawSource()}
          slots={{
            avatar: (who, logoDomain, large) => <Avatar who={who} logoDomain={logoDomain} showLogos={s.settings.showLogos} large={large} />,
            body: (m, palette) => (
              <MessageBodyFrame
                key={m.id}
                message={m}
                dark={palette === 'dark'}
                font={s.settings.readingFont}
                quoteColors={quote_level_colors(s.settings.quoteColors)}
                onOpenLink={(href) => fx.openLink(href)}
              />
            ),
          }}
          welcome={
            <WelcomeCard
              empty={{ name: account?.displayName ?? null, mailboxName: folder ? (vipView ? 'VIP' : folder.name) : null, ...counts }}
              onCompose={compose}
            />
          }
          selectionCard={<SelectionCard count={selected_ids(s.sel).length} rows={selected_ids(s.sel).length} />}
          loadMessage={(m) => fx.loadDetail(m)}
          onCompose={compose}
          onSaveAttachment={saveAttachment}
          onOpenAttachment={openAttachment}
          onLoadInvite={(attachmentId, m) => fx.loadInvite(attachmentId, m)}
        />
        {s.sidebarShown && (
          <Resizer
            left={s.layout.sidebar}
            label="Resize sidebar"
            width={s.layout.sidebar}
            clamp={clamp_sidebar}
            onWidth={(w) => fx.store.dispatch({ type: 'layout', layout: { ...fx.state.layout, sidebar: w } })}
            onDone={() => save_layout(fx.state.layout)}
            onReset={() => {
              fx.store.dispatch({ type: 'layout', layout: { ...fx.state.layout, sidebar: DEFAULT_LAYOUT.sidebar } });
              save_layout(fx.state.layout);
            }}
          />
        )}
        <Resizer
          left={sidebarWidth + s.layout.list}
          label="Resize message list"
          width={s.layout.list}
          clamp={(w) => clamp_list(w, window.innerWidth, fx.state.sidebarShown ? fx.state.layout.sidebar : 0)}
          onWidth={(w) => fx.store.dispatch({ type: 'layout', layout: { ...fx.state.layout, list: w } })}
          onDone={() => save_layout(fx.state.layout)}
          onReset={() => {
            fx.store.dispatch({ type: 'layout', layout: { ...fx.state.layout, list: DEFAULT_LAYOUT.list } });
            save_layout(fx.state.layout);
          }}
        />
      </main>
      {s.rawSource && (
        <RawMessageDialog
          key={`${s.rawSource.accountId}|${s.rawSource.message.folderId}|${s.rawSource.message.id}`}
          accountId={s.rawSource.accountId}
          message={s.rawSource.message}
          onClose={() => fx.closeRawSource()}
        />
      )}
      {s.newFolder && (
        <NewFolderDialog
          folders={s.newFolder.accountId === s.accountId ? folders : []}
          moveCount={s.newFolder.moveIds.length}
          onCreate={(name, parentId) => {
            const d = fx.state.newFolder!;
            return fx.createFolderAndMove(d.accountId, name, parentId, d.moveIds, d.folderId);
          }}
          onClose={() => fx.closeNewFolder()}
        />
      )}
      {shownOverlayTab !== null &&
        settingsOverlay?.(overlay_props(fx, shownOverlayTab, setOverlayTab, closeOverlay, () => setUpdateChecks((n) => n + 1)))}
      <MainUpdates enabled={s.settings.checkForUpdates} checks={updateChecks} />
      <Toast text={s.toast?.text ?? null} onDismiss={() => fx.store.dispatch({ type: 'toast', text: null })} />
    </div>
  );
}
