// The left pane: accounts, the mailboxes by role in a fixed order, the VIP
// row, the other folders as an indented tree, and the account's address.
import type { ReactNode } from 'react';
import type { AccountConfig, Folder } from '../../bridge/types';
import {
  ArchiveIcon, BellIcon, DocumentIcon, EnvelopeIcon, FlagIcon, FolderIcon, InboxIcon, JunkIcon, NewspaperIcon, PaperPlaneIcon, PersonIcon,
  PlusIcon, SettingsIcon, SidebarIcon, StarIcon, TrashIcon,
} from '../../lib/icons';
import { DRAG_REGION } from '../../bridge/drag_region';
import { OWN_KEYS_PANE } from '../../lib/edit_menu';
import './sidebar.css';

export type SidebarView = { type: 'folder'; id: string } | { type: 'vip' };

export const MAILBOXES: { role: NonNullable<Folder['role']>; label: string; icon: ReactNode; count: 'unread' | 'total' | null }[] = [
  { role: 'inbox', label: 'Inbox', icon: <InboxIcon size={18} />, count: 'unread' },
  { role: 'drafts', label: 'Drafts', icon: <DocumentIcon size={18} />, count: 'total' },
  { role: 'sent', label: 'Sent', icon: <PaperPlaneIcon size={18} />, count: 'unread' },
  { role: 'junk', label: 'Junk', icon: <JunkIcon size={18} />, count: 'total' },
  { role: 'trash', label: 'Trash', icon: <TrashIcon size={18} />, count: 'total' },
  { role: 'archive', label: 'Archive', icon: <ArchiveIcon size={18} />, count: 'total' },
  { role: 'all', label: 'All Mail', icon: <ArchiveIcon size={18} />, count: null },
  { role: 'flagged', label: 'Flagged', icon: <FlagIcon size={18} />, count: 'total' },
];

// When several folders carry one role, the last of them stands for it.
export function mailbox_rows(folders: Folder[]) {
  const out: { folder: Folder; label: string; icon: ReactNode; count: number | null | undefined }[] = [];
  for (const box of MAILBOXES) {
    let f: Folder | null = null;
    for (const x of folders) if (x.role === box.role) f = x;
    if (f) out.push({ folder: f, label: box.label, icon: box.icon, count: box.count ? f[box.count] : undefined });
  }
  return out;
}

// `count`: none shows nothing, as does 0; null is a count the server did not
// give, shown as a dash.
export function SidebarRow({ icon, label, count, active, depth = 0, onClick, disabled }: {
  icon: ReactNode; label: string; count?: number | null; active: boolean; depth?: number; onClick: () => void; disabled?: boolean;
}) {
  return (
    <button
      type="button"
      className={`side-row${active ? ' active' : ''}`}
      style={{ paddingLeft: 14 + 16 * depth }}
      onClick={onClick}
      disabled={disabled}
      aria-current={active ? 'true' : undefined}
    >
      <span className="side-icon">{icon}</span>
      <span className="side-label">{label}</span>
      {typeof count === 'number' && count !== 0 && <span className="side-count">{count.toLocaleString()}</span>}
      {count === null && (
        <span className="side-count unknown" title="Count not known">
          —
        </span>
      )}
    </button>
  );
}

// The Smart Inbox's section rows under the Inbox.
const SECTION_ROWS: Record<string, { label: string; icon: ReactNode }> = {
  vip: { label: 'VIP', icon: <StarIcon className="vip-star" filled size={18} /> },
  personal: { label: 'Personal', icon: <PersonIcon size={18} /> },
  notifications: { label: 'Notifications', icon: <BellIcon size={18} /> },
  newsletters: { label: 'Newsletters', icon: <NewspaperIcon size={18} /> },
};

export interface SidebarProps {
  accounts: AccountConfig[];
  accountId: string | null;
  folders: Folder[];
  view: SidebarView | null;
  onSelectAccount: (id: string) => void;
  accountUnread: Record<string, number>;
  onSelectView: (v: SidebarView) => void;
  onToggle: () => void;
  onOpenSettings: () => void;
  onNewFolder?: () => void;
  smartSections?: { key: string; unread: number }[];
  activeSection?: string;
  onJumpToSection?: (section: string) => void;
}

export function Sidebar(p: SidebarProps) {
  const account = p.accounts.find((a) => a.id === p.accountId) ?? null;
  const isView = (id: string) => p.view?.type === 'folder' && p.view.id === id;
  const boxes = mailbox_rows(p.folders);
  const plain = p.folders.filter((f) => !f.role);
  return (
    <nav className="sidebar" aria-label="Mailboxes" {...OWN_KEYS_PANE}>
      <div className="side-top" {...DRAG_REGION}>
        <button type="button" className="icon-btn" title="Hide sidebar" aria-label="Hide sidebar" onClick={p.onToggle}>
          <SidebarIcon size={20} />
        </button>
        <button type="button" className="icon-btn" title="Accounts & settings" aria-label="Accounts & settings" onClick={p.onOpenSettings}>
          <SettingsIcon size={20} />
        </button>
      </div>
      <div className="side-scroll">
        {p.accounts.length > 1 && (
          <>
            <div className="side-heading">Accounts</div>
            {p.accounts.map((a) => (
              <SidebarRow key={a.id} icon={<EnvelopeIcon size={18} />} label={a.name} count={p.accountUnread[a.id] ?? 0} active={a.id === p.accountId} onClick={() => p.onSelectAccount(a.id)} />
            ))}
            <div className="side-sep" />
          </>
        )}
        {p.folders.length > 0 && (
          <>
            <div className="side-heading">Mailboxes</div>
            {boxes.map((b) => (
              <div key={b.folder.id} className="side-group">
                <SidebarRow
                  icon={b.icon}
                  label={b.label}
                  count={b.count}
                  active={isView(b.folder.id) && !(b.folder.role === 'inbox' && p.activeSection && p.activeSection !== 'pinned')}
                  onClick={() => p.onSelectView({ type: 'folder', id: b.folder.id })}
                />
                {b.folder.role === 'inbox' &&
                  p.smartSections?.map((sec) => (
                    <SidebarRow
                      key={sec.key}
                      icon={<span className={`smart-card-icon ${sec.key}`}>{SECTION_ROWS[sec.key]?.icon}</span>}
                      label={SECTION_ROWS[sec.key]?.label ?? sec.key}
                      count={sec.unread}
                      depth={1}
                      active={p.activeSection === sec.key}
                      onClick={() => p.onJumpToSection?.(sec.key)}
                    />
                  ))}
                {b.folder.role === 'inbox' && !p.smartSections && (
                  <SidebarRow
                    icon={<StarIcon className="vip-star" size={18} />}
                    label="VIP"
                    depth={1}
                    active={p.view?.type === 'vip'}
                    onClick={() => p.onSelectView({ type: 'vip' })}
                  />
                )}
              </div>
            ))}
            <div className="side-heading with-button">
              Folders
              {p.onNewFolder && (
                <button type="button" className="side-add" title="New Folder…" aria-label="New Folder" onClick={p.onNewFolder}>
                  <PlusIcon size={15} />
                </button>
              )}
            </div>
            {plain.map((f) => (
              <SidebarRow
                key={f.id}
                icon={<FolderIcon size={18} />}
                label={f.name}
                count={f.unread}
                depth={f.depth}
                active={isView(f.id)}
                disabled={!f.selectable}
                onClick={() => p.onSelectView({ type: 'folder', id: f.id })}
              />
            ))}
          </>
        )}
      </div>
      <div className="side-foot">
        <button type="button" onClick={p.onOpenSettings}>
          <EnvelopeIcon size={16} />
          <span>{account ? account.email : 'Add an account'}</span>
        </button>
      </div>
    </nav>
  );
}
