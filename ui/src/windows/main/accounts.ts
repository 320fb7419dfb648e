// Accounts, settings and mail events: accounts added, changed or removed
// (as the host tells every window, whichever window asked), the settings record, the menu's mailbox jumps, the new-mail
// event with its notifications, and the unread badge.
import type { AccountChanged, AccountConfig, MailChanged, MessageSummary } from '../../bridge/types';
import { single_message_row } from '../../features/messageList/rows';
import { archive_folder } from '../../features/actions/logic';
import { classify_smart_inbox } from '../../features/smartInbox/classify';
import type { ClassifiedSection, SmartInboxContext } from '../../features/smartInbox/classify';
import { change_settings, load_correspondents, load_vips, save_settings } from '../../lib/settings';
import type { InterfaceSettings, SmartInboxSection } from '../../lib/settings';
import { update_badge } from './badge';
import type { MainContext } from './context';
import type { ListsController } from './lists';
import type { MainState } from './model';
import { account_folders, current_account, current_folder_id, current_view, folder_by_role } from './model';
import { unseen_new_messages } from './event_edits';
import { new_mail_notices } from './notices';
import { smart_context } from './smart';

export class AccountsController {
  // Where a changed settings record goes besides this window's store: the
  // settings window (the root binds it inside the host).
  private settingsSink: (record: InterfaceSettings) => void = () => {};

  constructor(
    private readonly cx: MainContext,
    private readonly lists: ListsController,
  ) {}

  private get state(): MainState {
    return this.cx.state;
  }

  // A new account is selected; one already heard of (the host's word came
  // before this window's own add answered) is only brought up to date.
  onAccountAdded(account: AccountConfig): void {
    if (this.state.accounts.some((a) => a.id === account.id)) return this.onAccountUpdated(account);
    this.cx.dispatch({ type: 'accountAdded', account });
    this.lists.selectAccount(account.id);
  }

  // Sign In Again, from a list whose load the account's refused grant
  // ended: the account signs in through the browser, and its lists load
  // again while it is still the one shown.
  async signInAgain(accountId: string): Promise<void> {
    try {
      await this.cx.host.reauthorizeAccount(accountId);
    } catch (e) {
      this.cx.toastError(e, { accountId }, 'Sign In Again');
      return;
    }
    if (this.state.accountId === accountId) this.lists.refreshNow();
  }

  onAccountUpdated(account: AccountConfig): void {
    this.cx.dispatch({ type: 'accountUpdated', account });
  }

  onAccountRemoved(accountId: string): void {
    if (!this.state.accounts.some((a) => a.id === accountId)) return;
    const wasSelected = this.state.accountId === accountId;
    this.cx.dispatch({ type: 'accountRemoved', accountId });
    if (wasSelected) this.lists.selectAccount(this.state.accounts[0]?.id ?? null);
  }

  // The host's word on an account, whichever window asked: applied whether
  // this window's own add or removal answered first or not.
  onAccountChanged({ accountId, account }: AccountChanged): void {
    if (account) this.onAccountAdded(account);
    else this.onAccountRemoved(accountId);
  }

  onSettings(settings: InterfaceSettings): void {
    this.cx.dispatch({ type: 'settings', settings });
  }

  // The settings window changed a VIP set: read the selected account's again.
  onVipsChanged(accountId: string): void {
    if (accountId === this.state.accountId) this.cx.dispatch({ type: 'vips', vips: [...load_vips(accountId)] });
  }

  setSettingsSink(sink: (record: InterfaceSettings) => void): void {
    this.settingsSink = sink;
  }

  // Merges the given top-level keys into the record, stores it and tells
  // the settings window.
  updateSettings(changes: Partial<InterfaceSettings>): void {
    const record = change_settings(this.state.settings, changes);
    save_settings(record);
    this.cx.dispatch({ type: 'settings', settings: record });
    this.settingsSink(record);
  }

  // "go-inbox", "go-vip", … from the menu: the VIP view (or its Smart Inbox
  // section), else the folder with that role (for "archive" the folder the
  // Archive action moves to: All Mail on Gmail); nothing when it is missing.
  goToMailbox(target: string): void {
    const s = this.state;
    const accountId = s.accountId;
    if (!accountId) return;
    const folders = account_folders(s);
    if (target === 'vip') {
      if (s.settings.smartInbox && folder_by_role(folders, 'inbox')) this.jumpToSection('vip');
      else this.lists.setView(accountId, { type: 'vip' });
      return;
    }
    const folder = target === 'archive' ? archive_folder(folders, current_account(s)?.kind ?? null) : folder_by_role(folders, target);
    if (!folder) return;
    this.lists.setQuery('');
    this.lists.setView(accountId, { type: 'folder', id: folder.id });
  }

  jumpToSection(section: string): void {
    const s = this.state;
    const accountId = s.accountId;
    const inbox = folder_by_role(account_folders(s), 'inbox');
    if (!accountId || !inbox) return;
    this.lists.setQuery('');
    const view = current_view(s);
    if (view?.type !== 'folder' || view.id !== inbox.id) this.lists.setView(accountId, { type: 'folder', id: inbox.id });
    if (this.state.settings.smartInboxTab !== section) this.updateSettings({ smartInboxTab: section });
  }

  setSenderSection(address: string, section: SmartInboxSection | null): void {
    const a = address.toLowerCase();
    if (!a) return;
    const senders = { ...this.state.settings.smartInboxSenders };
    if (section) senders[a] = section;
    else delete senders[a];
    this.updateSettings({ smartInboxSenders: senders });
  }

  onMailChanged(event: MailChanged, focused = false): void {
    // Messages already read, deleted or moved here are not announced.
    const newMessages = unseen_new_messages(this.state, event);
    this.cx.dispatch({ type: 'mailChanged', event });
    const s = this.state;
    const notices = new_mail_notices({ ...event, newMessages }, {
      settings: s.settings.notifications,
      focused,
      selectedAccountId: s.accountId,
      currentFolderId: current_folder_id(s),
      query: s.query,
      accounts: s.accounts,
      vips: event.accountId === s.accountId ? new Set(s.vips) : load_vips(event.accountId),
      sectionOf: s.settings.smartInbox ? this.smartSectionOf(event.accountId) : null,
    });
    if (notices.length) this.cx.notify(notices, s.settings.notifications.sound).catch(() => {});
  }

  // The Smart Inbox section a new message of an account would land in, as
  // a one-message row: the current account's VIPs, correspondents and
  // replied threads from memory, another account's from its stores.
  private smartSectionOf(accountId: string): (m: MessageSummary) => ClassifiedSection {
    const s = this.state;
    const context: SmartInboxContext =
      accountId === s.accountId
        ? smart_context(s)
        : {
            vips: load_vips(accountId),
            correspondents: load_correspondents(accountId),
            repliedThreads: new Set(),
            senders: s.settings.smartInboxSenders,
            me: s.accounts.find((a) => a.id === accountId)?.email ?? '',
          };
    return (m) => classify_smart_inbox(single_message_row(m), context).bucket;
  }

  changed(next: MainState, prev: MainState): void {
    if (
      (next.accountId !== prev.accountId && !next.accountId) ||
      next.folders !== prev.folders ||
      next.unreadByAccount !== prev.unreadByAccount ||
      next.accounts !== prev.accounts
    )
      update_badge(this.cx);
    // Turning the Smart Inbox on while the VIP view is shown goes to the
    // Inbox: VIP is then a section of it.
    if (next.settings.smartInbox && !prev.settings.smartInbox && current_view(next)?.type === 'vip' && next.accountId) {
      const inbox = folder_by_role(account_folders(next), 'inbox');
      if (inbox) this.lists.setView(next.accountId, { type: 'folder', id: inbox.id });
    }
  }
}
