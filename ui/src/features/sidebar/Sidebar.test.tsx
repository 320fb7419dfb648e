import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AccountConfig, Folder, FolderRole } from '../../bridge/types';
import { Sidebar, type SidebarProps } from './Sidebar';

afterEach(cleanup);

const folder = (id: string, role: FolderRole | null, unread: number | null = 0, total: number | null = 0, extra: Partial<Folder> = {}): Folder => ({
  id, name: id, role, unread, total, depth: 0, selectable: true, ...extra,
});
const account = (id: string): AccountConfig => ({ id, kind: 'imap', name: `Name ${id}`, email: `${id}@example.org`, displayName: id });

function show(props: Partial<SidebarProps>) {
  const p: SidebarProps = {
    accounts: [account('a')], accountId: 'a', folders: [], view: null, accountUnread: {},
    onSelectAccount: vi.fn(), onSelectView: vi.fn(), onToggle: vi.fn(), onOpenSettings: vi.fn(), ...props,
  };
  render(<Sidebar {...p} />);
  return p;
}
const rows = () =>
  [...document.querySelectorAll('.side-row')].map((r) => [r.querySelector('.side-label')!.textContent, r.querySelector('.side-count')?.textContent ?? null]);

describe('mailboxes', () => {
  it('show in the fixed role order under their own labels, whatever the server calls or orders them', () => {
    show({
      folders: [
        folder('Papierkorb', 'trash'), folder('Projects', null), folder('[Gmail]/Alle', 'all'), folder('Gesendet', 'sent'),
        folder('Starred', 'flagged'), folder('INBOX', 'inbox'), folder('Spam', 'junk'), folder('Entwürfe', 'drafts'), folder('Ablage', 'archive'),
      ],
    });
    expect(rows().map((r) => r[0])).toEqual(['Inbox', 'VIP', 'Drafts', 'Sent', 'Junk', 'Trash', 'Archive', 'All Mail', 'Flagged', 'Projects']);
  });

  it.each<[string, FolderRole | null, number | null, number | null, string | null]>([
    ['Inbox counts unread', 'inbox', 3, 40, '3'],
    ['Sent counts unread too', 'sent', 2, 40, '2'],
    ['Drafts counts all', 'drafts', 0, 5, '5'],
    ['Junk counts all', 'junk', 1, 9, '9'],
    ['Trash counts all', 'trash', 0, 1234, '1,234'],
    ['Archive counts all', 'archive', 7, 70, '70'],
    ['All Mail never shows one', 'all', 5, 500, null],
    ['Flagged counts all', 'flagged', 0, 4, '4'],
    ['a count of 0 shows none', 'inbox', 0, 40, null],
    ['a plain folder counts unread', null, 6, 60, '6'],
    // Counts the server did not give show as a dash, never as nothing or 0.
    ['Inbox without counts', 'inbox', null, null, '—'],
    ['Trash without counts', 'trash', null, null, '—'],
    ['a plain folder without counts', null, null, null, '—'],
    ['All Mail without counts shows none', 'all', null, null, null],
  ])('%s', (_name, role, unread, total, shown) => {
    show({ folders: [folder('f', role, unread, total)] });
    expect(rows()[0][1]).toBe(shown);
  });

  it('with several folders of one role the last in the list stands for it', () => {
    const p = show({ folders: [folder('Sent Items', 'sent', 1), folder('Sent Messages', 'sent', 4)] });
    expect(rows().filter((r) => r[0] === 'Sent')).toEqual([['Sent', '4']]);
    fireEvent.click(screen.getByText('Sent'));
    expect(p.onSelectView).toHaveBeenCalledWith({ type: 'folder', id: 'Sent Messages' });
  });
});

describe('accounts', () => {
  it('one account: no Accounts heading and no separator', () => {
    show({ folders: [folder('INBOX', 'inbox')] });
    expect(screen.queryByText('Accounts')).toBeNull();
    expect(document.querySelector('.side-sep')).toBeNull();
  });

  it('several: the heading, one row each with its unread count, the current one active, then a separator', () => {
    const p = show({ accounts: [account('a'), account('b')], accountId: 'b', accountUnread: { a: 2 }, folders: [folder('INBOX', 'inbox')] });
    expect(screen.getByText('Accounts').className).toBe('side-heading');
    expect(rows().slice(0, 2)).toEqual([['Name a', '2'], ['Name b', null]]);
    expect(document.querySelector('.side-row.active')?.textContent).toBe('Name b');
    expect(document.querySelector('.side-sep')?.nextElementSibling?.textContent).toBe('Mailboxes');
    fireEvent.click(screen.getByText('Name a'));
    expect(p.onSelectAccount).toHaveBeenCalledWith('a');
  });
});
