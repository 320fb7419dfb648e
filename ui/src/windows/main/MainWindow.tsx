// The main window's root: it owns the mail state (model.ts, changed only by
// its reducer), runs the host calls and timers (effects.ts), and binds the
// panes: sidebar, message list and reader, with the brand bar, resizers and
// toast around them.
import { Suspense, lazy, useCallback, useEffect, useLayoutEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { HostBridge } from '../../bridge';
import type { MessageSummary } from '../../bridge/types';
import { BrandBar, Resizer, Toast, pane_columns, useWindowWidth } from '../../features/layout/Layout';
import { MessageList } from '../../features/messageList/MessageList';
import { LoadFailure } from '../../features/messageList/LoadFailure';
import { SelectionCard, WelcomeCard } from '../../features/messageList/cards';
import { count_total, is_vip_sender } from '../../features/messageList/rows';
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
import { DEFAULT_LAYOUT, clamp_list, drawn_layout, quote_level_colors, clamp_sidebar, reader_theme, save_layout } from '../../lib/settings';
import { use_window_theme } from '../../lib/theme';
import { ContextMenu } from '../../features/contextMenu/ContextMenu';
import { context_menu_items } from '../../features/contextMenu/items';
import { coverage_note, section_targets, sidebar_sections } from '../../features/smartInbox/classify';
import type { SmartSection } from '../../features/smartInbox/classify';
import { SmartTabs } from '../../features/smartInbox/SmartTabs';
import { command_handlers, reply_to } from './commands';
import { all_rows, conversation_of, section_counts_of, welcome_counts } from './rows';
import { smart_model } from './smart';
import { useMainCommands } from './use_main_commands';
import type { MainEffects } from './effects';
import { create_main_effects } from './effects';
import { summary_target } from './summary_target';
import { useComposeProtocol } from './use_compose_protocol';
import { overlay_props, type SettingsOverlay } from './settings_overlay';
import { useMainEvents } from './use_main_events';
import { useSettingsOverlay } from './use_settings_overlay';
import { confirm_update_install, MainUpdates } from './updates';
import { SentCopiesWaiting } from './sent_copies';
import { AboutBox } from '../../features/about';
import type { MainState } from './model';
import {
  account_folders, account_unread, current_account, current_folder, current_folder_id, current_view, folder_by_role, is_loading, shown_list,
  smart_inbox_active, view_key,
} from './model';
import { displayed_rows } from './rows';
import { shown_failure, shown_toast } from './failure';
import { mark } from '../../lib/timing';
import './main.css';
import { is_multi, row_index, selected_ids, selected_rows } from './selection';
import { as_shown, targets_of } from './target';

// A message body (the sanitiser and the frame that shows it) is code the
// first screen never runs: it is a chunk of its own, fetched once the first
// rows are painted, so that it is in place before the first message opens.
const load_body = () => import('../../features/body').then((m) => ({ default: m.MessageBodyFrame }));
const MessageBodyFrame = lazy(load_body);

export interface MainWindowProps {
  // The compose protocol (compose_protocol.ts) plugs in here: a request to
  // open a compose window, with the effects for its reactions (reloadSent,
  // loadListPage, refreshFolders, clearSelection, showToast).
  openCompose?: (request: { mode: 'new' }, fx: MainEffects) => void;
  effects?: MainEffects;
  // The settings frame for the modal (handed in by the page's root).
  settingsOverlay?: SettingsOverlay;
}

export function MainWindow({ openCompose, effects, settingsOverlay }: MainWindowProps = {}) {
  const [fx] = useState(() => effects ?? create_main_effects());
  const s: MainState = useSyncExternalStore(fx.store.subscribe, fx.store.get);
  const theme = use_window_theme(s.settings.theme);
  const windowWidth = useWindowWidth();
  const [version, setVersion] = useState<string | null>(null);
  // Requests for a manual update check (the settings' "Check Now").
  const [updateChecks, setUpdateChecks] = useState(0);

  useEffect(() => {
    void fx.lists.start();
    void fx.frame.version().then((v) => {
      if (v !== null) setVersion(v);
    });
  }, [fx]);
  useMainEvents(fx, setUpdateChecks);
  useEffect(() => () => fx.dispose(), [fx]);
  // The window's first commit: its elements are in place, the first paint
  // still to come (a user-timing mark the start-up benchmark reads).
  useLayoutEffect(() => mark('qv-commit'), []);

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
  const failure = shown_failure(s);
  const toast = shown_toast(s);
  const multi = is_multi(s.sel);
  const readerPalette: Palette = reader_theme(theme, s.settings.lightReader);
  // What the toolbar, the keys and the menu act on (target.ts): the open
  // message's row while the list draws it, the message alone while its row
  // is in another Smart Inbox section.
  const targets = targets_of(s);
  // The rows drawn selected: those every command on the selection acts on,
  // and the selection card counts their messages.
  const drawnSelected = selected_rows(s.sel, rows);
  // The row the list's toolbar stands on: the focused one, whose message may
  // still be loading while the reader shows the one before it.
  const toolbarRow = s.sel.selectedId ? row_index(all_rows(s)).get(s.sel.selectedId) : undefined;

  // The settings window, or the modal while no account exists and outside
  // the host.
  const settings = useSettingsOverlay(fx, s);
  const openSettings = settings.open;

  const protocol = useComposeProtocol(fx);
  useEffect(() => {
    fx.cx.setComposer((request, accountId, draftValidity) => void protocol.open_compose(request, accountId, draftValidity));
    return () => fx.cx.setComposer(null);
  }, [fx, protocol]);
  const compose = useCallback(
    () => (openCompose ? openCompose({ mode: 'new' }, fx) : void protocol.open_compose({ mode: 'new' })),
    [openCompose, fx, protocol],
  );
  const opened = multi ? null : s.sel.opened;
  const answer = (mode: 'reply' | 'replyAll' | 'forward') =>
    opened ? () => void protocol.open_compose({ mode, source: opened }, s.sel.shown?.at.accountId, s.sel.shown?.at.uidValidity) : undefined;
  const conversation = multi ? null : conversation_of(s);
  // One function for the window's life: the reader's conversation entries
  // ask for their message again whenever it changes.
  const loadMessage = useCallback((m: MessageSummary) => fx.reading.loadDetail(m), [fx]);
  const summary = useReaderSummary(
    HostBridge,
    reader_key(s.accountId, opened, conversation, s.sel.shown?.at.uidValidity ?? null),
    () => (opened ? summary_target(fx.state, opened, conversation, (m, at) => fx.reading.loadDetail(m, at)) : null),
    () => openSettings('ai'),
  );

  // ---- menu, keys and context menu ----------------------------------------
  // The first-run settings modal and the open dialogs (raw source, New
  // Folder) hold the keys and the menu's message commands back.
  const blocked = settings.shownTab !== null || !!s.rawSource || !!s.newFolder;
  const [aboutShown, setAboutShown] = useState(false);
  const handlers = command_handlers(
    fx,
    {
      openCompose: (request, accountId, listed) =>
        openCompose && request.mode === 'new' && !request.draft ? openCompose({ mode: 'new' }, fx) : void protocol.open_compose(request, accountId, listed),
      openSettings: (tab) => openSettings(tab),
      toggleSidebar: () => fx.store.dispatch({ type: 'sidebar', shown: !fx.state.sidebarShown }),
      openAbout: () => setAboutShown(true),
      checkUpdatesNow: () => setUpdateChecks((n) => n + 1),
    },
  );
  const commands = useMainCommands(fx, handlers, blocked, theme);
  // The context menu stands while its rows are still those of the account
  // and folder shown; it closes when another is shown.
  const menuShown = commands.contextMenu;
  const menuHere = menuShown && menuShown.target.accountId === s.accountId && menuShown.target.folderId === folderId ? menuShown : null;
  const menu = menuHere && { ...menuHere, target: as_shown(s, menuHere.target) };
  const { closeContextMenu } = commands;
  useEffect(() => {
    if (menuShown && !menuHere) closeContextMenu();
  }, [menuShown, menuHere, closeContextMenu]);

  // The Smart Inbox over every row of the Inbox.
  const smart = smart_inbox_active(s) ? smart_model(s, all_rows(s)) : null;
  const inboxId = folder_by_role(folders, 'inbox')?.id ?? null;
  const smartSections = s.settings.smartInbox && inboxId && s.accountId ? sidebar_sections(section_counts_of(s)) : undefined;
  const sectionIds = (tab: SmartSection) => (smart && inboxId ? section_targets(smart.lists[tab], inboxId).map((m) => m.id) : []);


  // A user-timing mark when a new newest row is painted: the start-up
  // benchmarks read it (scripts/bench_reading.py).
  const newestId = rows[0]?.message.id;
  useEffect(() => {
    if (!newestId) return;
    const id = requestAnimationFrame(() => {
      performance.mark(`qv-rows-painted:${newestId}`);
      void load_body();
    });
    return () => cancelAnimationFrame(id);
  }, [newestId]);

  // Counted only where the count line shows it: a folder scrolled towards
  // its end holds thousands of messages.
  const vipLoaded = vipView && list ? list.messages.filter((m) => is_vip_sender(m, vipSet)).length : 0;
  const total = count_total(rows, s.filter, vipView, vipLoaded, list?.total ?? 0);
  const role = folder?.role ?? null;
  const drawn = drawn_layout(s.layout, s.sidebarShown, windowWidth);
  const sidebarWidth = s.sidebarShown ? drawn.sidebar : 0;

  const counts = welcome_counts(s);

  return (
    <div className="app">
      <BrandBar
        sidebarShown={s.sidebarShown}
        onShowSidebar={() => fx.store.dispatch({ type: 'sidebar', shown: true })}
        onRefresh={() => fx.lists.refreshNow()}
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
      <main className="panes" style={{ gridTemplateColumns: pane_columns(s.sidebarShown, drawn.sidebar, drawn.list) }}>
        {s.sidebarShown && (
          <Sidebar
            accounts={s.accounts}
            accountId={s.accountId}
            folders={folders}
            view={view}
            onSelectAccount={(id) => fx.lists.selectAccount(id)}
            accountUnread={account_unread(s)}
            onSelectView={(v) => {
              fx.lists.setQuery('');
              if (s.accountId) fx.lists.setView(s.accountId, v);
            }}
            onToggle={() => fx.store.dispatch({ type: 'sidebar', shown: false })}
            onOpenSettings={() => openSettings(null)}
            smartSections={smartSections}
            activeSection={smart ? smart.tab : undefined}
            onJumpToSection={(section) => fx.accounts.jumpToSection(section)}
            onNewFolder={() => fx.actions.openNewFolder()}
          />
        )}
        <MessageList
          view={view_key(s)}
          title={vipView ? 'VIP' : folder?.name ?? ''}
          search={<SearchBox query={s.query} onQuery={(q) => fx.lists.setQuery(q)} />}
          headerAction={
            folder && !s.query && view?.type === 'folder' ? (
              <EmptyFolderButton
                folder={folder}
                title={folder.name}
                loaded={list?.messages.length ?? 0}
                onEmpty={(question, okLabel) => void fx.actions.emptyCurrentFolder(question, okLabel)}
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
          selectedRows={drawnSelected}
          loading={loading}
          failure={
            failure && (
              <LoadFailure
                text={failure.text}
                search={failure.search}
                folders={failure.folders}
                onRefresh={() => fx.lists.refreshNow()}
                onSignIn={failure.signIn ? () => fx.accounts.signInAgain(failure.signIn!) : undefined}
              />
            )
          }
          hasMore={!!list?.hasMore && !s.query}
          showRecipient={role === 'sent' || role === 'drafts'}
          vipEmails={vipSet}
          filter={s.filter}
          onFilter={(f) => fx.store.dispatch({ type: 'setFilter', filter: f })}
          query={s.query}
          onSelect={(m, mods) => fx.reading.clickRow(m, mods.range, mods.toggle)}
          onLoadMore={() => fx.lists.loadMore()}
          onOpen={role === 'drafts' ? (m) => void fx.content.openDraft(m) : undefined}
          onOpenAttachment={(m, index) => void fx.content.openRowAttachment(m, index)}
          expandedByDefault={s.settings.threading && s.settings.expandConversations}
          expanded={expanded}
          onToggleExpand={(k) => fx.store.dispatch({ type: 'toggleExpand', key: k })}
          openMessageKey={s.sel.openConvKey}
          onOpenThreadMessage={(m: MessageSummary) => fx.reading.openMessage(m, true)}
          sentFolderId={sentFolderId}
          vipTab={smart?.tab === 'vip'}
          onContextMenu={commands.openContextMenu}
          rowActions={{
            onTogglePin: (row) => fx.actions.togglePin(fx.actions.rows(row.messages, row.message)),
            onArchive: (row) => void fx.actions.archiveTargets(fx.actions.rows(row.messages, row.message)),
            canArchive: fx.actions.canArchive(fx.actions.rows(toolbarRow?.messages ?? [])),
            onDelete: (row) => void fx.actions.deleteTargets(fx.actions.rows(row.messages, row.message)),
            onReply: (row) => void reply_to(fx, (r, a, l) => void protocol.open_compose(r, a, l), 'reply', row.message),
            onReplyAll: (row) => void reply_to(fx, (r, a, l) => void protocol.open_compose(r, a, l), 'replyAll', row.message),
          }}
          smartReasons={smart?.reasons}
          smartNote={smart && list ? coverage_note(list.messages.length, folder?.total ?? list.total) : null}
          smartBar={
            smart ? (
              <SmartTabs
                lists={smart.lists}
                tab={smart.tab}
                onTab={(tab) => fx.accounts.updateSettings({ smartInboxTab: tab })}
                onReadAll={() => void fx.actions.markSectionRead(smart.tab, sectionIds(smart.tab))}
                onArchiveAll={() => void fx.actions.archiveSection(smart.tab, sectionIds(smart.tab))}
                onDeleteAll={() => void fx.actions.deleteSection(smart.tab, sectionIds(smart.tab))}
              />
            ) : undefined
          }
        />
        <MessageReader
          accountId={s.accountId}
          message={multi ? null : s.sel.opened}
          onEditDraft={role === 'drafts' && !multi && s.sel.opened ? () => void fx.content.openDraft(s.sel.opened!) : undefined}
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
          canArchive={fx.actions.canArchive()}
          onArchive={() => void fx.actions.archiveSelected()}
          onDelete={() => void fx.actions.deleteSelected()}
          folders={folders}
          onMove={(id) => void fx.actions.moveSelected(id)}
          onMoveToNewFolder={() => fx.actions.openNewFolderForTargets()}
          onToggleFlag={() => void fx.actions.toggleFlag()}
          onToggleRead={() => void fx.actions.toggleRead()}
          pinned={fx.actions.isPinned()}
          onTogglePin={() => fx.actions.togglePin()}
          isVip={!!opened?.from && vipSet.has(opened.from.email.toLowerCase())}
          onToggleVip={opened?.from ? () => fx.actions.toggleVip(opened.from!.email) : undefined}
          onToggleVipFor={(address) => fx.actions.toggleVip(address)}
          onShowRaw={() => fx.content.showRawSource()}
          slots={{
            avatar: (who, logoDomain, large) => <Avatar who={who} logoDomain={logoDomain} showLogos={s.settings.showLogos} large={large} />,
            body: (m, palette) => (
              <Suspense key={m.id} fallback={null}>
                <MessageBodyFrame
                  message={m}
                  dark={palette === 'dark'}
                  font={s.settings.readingFont}
                  quoteColors={quote_level_colors(s.settings.quoteColors)}
                  onOpenLink={(href) => fx.content.openLink(href)}
                />
              </Suspense>
            ),
          }}
          welcome={
            <WelcomeCard
              empty={{ name: account?.displayName ?? null, mailboxName: folder ? (vipView ? 'VIP' : folder.name) : null, ...counts }}
              onCompose={compose}
            />
          }
          selectionCard={<SelectionCard count={targets.length} rows={drawnSelected.length} />}
          loadMessage={loadMessage}
          onCompose={compose}
          onSaveAttachment={(attachmentId, m) => fx.content.saveAttachment(attachmentId, m)}
          onOpenAttachment={(attachmentId, m) => fx.content.openAttachment(attachmentId, m)}
          onLoadInvite={(attachmentId, m) => fx.reading.loadInvite(attachmentId, m)}
        />
        {s.sidebarShown && (
          <Resizer
            left={drawn.sidebar}
            label="Resize sidebar"
            width={drawn.sidebar}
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
          left={sidebarWidth + drawn.list}
          label="Resize message list"
          width={drawn.list}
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
          uidValidity={s.rawSource.uidValidity}
          message={s.rawSource.message}
          onClose={() => fx.content.closeRawSource()}
        />
      )}
      {s.newFolder && (
        <NewFolderDialog
          folders={s.newFolder.accountId === s.accountId ? folders : []}
          moveCount={s.newFolder.moveIds.length}
          onCreate={(name, parentId) => {
            const d = fx.state.newFolder!;
            return fx.actions.createFolderAndMove(d.accountId, name, parentId, d.moveIds, d.folderId, d.uidValidity);
          }}
          onClose={() => fx.actions.closeNewFolder()}
        />
      )}
      {settings.shownTab !== null &&
        settingsOverlay?.(overlay_props(fx, settings.shownTab, settings.setTab, settings.close, () => setUpdateChecks((n) => n + 1)))}
      <SentCopiesWaiting accounts={s.accounts} onSignIn={(id) => void fx.accounts.signInAgain(id)} />
      <MainUpdates
        enabled={s.settings.checkForUpdates}
        checks={updateChecks}
        confirmInstall={() => confirm_update_install(protocol.registry.open.size, (m, ok) => fx.cx.confirm(m, ok)).catch(() => false)}
      />
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          items={context_menu_items({
            targets: menu.target.messages,
            selectionCount: menu.rows,
            vips: vipSet,
            smartInbox: smart !== null,
            senders: s.settings.smartInboxSenders,
            canArchive: fx.actions.canArchive(menu.target),
            allPinned: fx.actions.isPinned(menu.target),
            folders: s.folders[menu.target.accountId] ?? [],
            currentFolderId: menu.target.folderId,
          })}
          onChoose={(c) => commands.run({ ...c, at: menu.target })}
          onClose={commands.closeContextMenu}
        />
      )}
      {aboutShown && <AboutBox onClose={() => setAboutShown(false)} />}
      <Toast
        text={toast?.text ?? null}
        onDismiss={() => fx.store.dispatch({ type: 'toast', text: null })}
        action={toast?.signIn ? { label: 'Sign In Again…', run: () => void fx.accounts.signInAgain(toast.signIn!) } : undefined}
      />
    </div>
  );
}
