import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { detail, msg } from '../../test/fixtures';
import type { ReaderProps } from './MessageReader';
import { MessageReader } from './MessageReader';

afterEach(cleanup);

function props(over: Partial<ReaderProps> = {}): ReaderProps {
  return {
    message: null, loading: false, conversation: null,
    selection: { count: 0, anyUnread: false, anyUnflagged: false, actionable: false },
    theme: 'dark', sentFolderId: 'Sent', currentFolderId: 'INBOX', vipEmails: new Set(), canArchive: false,
    slots: { avatar: () => null, body: (m, palette) => <div data-testid="body" data-palette={palette}>{m.text}</div> },
    welcome: <div>welcome</div>, selectionCard: <div>several</div>,
    loadMessage: vi.fn(), onCompose: () => {}, ...over,
  };
}

it('the white sheet is per message and comes back with it', () => {
  const a = detail(msg('a'));
  const b = detail(msg('b'));
  const one = { count: 1, anyUnread: false, anyUnflagged: true, actionable: true };
  const view = render(<MessageReader {...props({ message: a, selection: one })} />);
  fireEvent.click(screen.getByTitle('White Background for This Message'));
  expect(screen.getByTestId('body').dataset.palette).toBe('light');
  view.rerender(<MessageReader {...props({ message: b, selection: one })} />);
  expect(screen.getByTestId('body').dataset.palette).toBe('dark');
  view.rerender(<MessageReader {...props({ message: a, selection: one })} />);
  expect(screen.getByTestId('body').dataset.palette).toBe('light');
  view.rerender(<MessageReader {...props({ message: a, selection: one, theme: 'light' })} />);
  expect(screen.queryByTitle('Dark Background')).toBe(null);
});

it('a conversation whose newest entry is a Sent reply loads it without a click and tags it', async () => {
  const reply = msg('r', { folderId: 'Sent', from: { name: 'Mia', email: 'me@example.com' }, date: '2026-01-02T00:00:00Z' });
  const first = msg('a', { date: '2026-01-01T00:00:00Z' });
  const loadMessage = vi.fn(async (m: typeof reply) => detail(m, { text: `loaded ${m.id}` }));
  render(<MessageReader {...props({ message: detail(first), conversation: [reply, first], loadMessage, selection: { count: 1, anyUnread: false, anyUnflagged: true, actionable: true } })} />);
  await act(async () => {});
  expect(loadMessage).toHaveBeenCalledTimes(1);
  expect(loadMessage.mock.calls[0][0].id).toBe('r');
  expect(screen.getAllByTestId('body').map((e) => e.textContent)).toEqual(['loaded r', 'Body of a']);
  expect(screen.getByText('Sent').className).toBe('conv-tag');
});

it('a failed entry shows the host text and tries again when reopened', async () => {
  const first = msg('a');
  const other = msg('b');
  const loadMessage = vi.fn().mockRejectedValueOnce('Message not found').mockResolvedValueOnce(detail(other, { text: 'second try' }));
  render(<MessageReader {...props({ message: detail(first), conversation: [other, first], loadMessage, selection: { count: 1, anyUnread: false, anyUnflagged: true, actionable: true } })} />);
  await act(async () => {});
  expect(screen.getByText('Message not found')).toBeTruthy();
  const head = screen.getAllByRole('button', { expanded: true })[0];
  fireEvent.click(head);
  fireEvent.click(head);
  await act(async () => {});
  expect(screen.getAllByTestId('body')[0].textContent).toBe('second try');
});

it('two rows selected: reply is off, the selection card shows', () => {
  render(<MessageReader {...props({ selection: { count: 2, anyUnread: true, anyUnflagged: true, actionable: true }, onReply: () => {}, onDelete: () => {} })} />);
  expect(screen.getByText('several')).toBeTruthy();
  expect((screen.getByTitle('Reply (R)') as HTMLButtonElement).disabled).toBe(true);
  expect((screen.getByTitle('Delete') as HTMLButtonElement).disabled).toBe(false);
});

it('the Move menu lists the other selectable folders, indented by depth, and moves there', () => {
  const onMove = vi.fn();
  const folders = [
    { id: 'INBOX', name: 'Inbox', role: 'inbox' as const, unread: 0, total: 0, depth: 0, selectable: true },
    { id: 'Work', name: 'Work', role: null, unread: 0, total: 0, depth: 0, selectable: true },
    { id: 'Work/Q1', name: 'Q1', role: null, unread: 0, total: 0, depth: 1, selectable: true },
    { id: 'NoSelect', name: 'Parent', role: null, unread: 0, total: 0, depth: 0, selectable: false },
  ];
  const one = { count: 1, anyUnread: false, anyUnflagged: true, actionable: true };
  render(<MessageReader {...props({ message: detail(msg('a')), selection: one, folders, onMove })} />);
  fireEvent.click(screen.getByTitle('Move to…'));
  const items = screen.getAllByRole('menuitem');
  expect(items.map((i) => i.textContent)).toEqual(['Work', 'Q1', 'New Folder…']);
  expect((items[1] as HTMLElement).style.paddingLeft).toBe('24px');
  fireEvent.click(items[1]);
  expect(onMove).toHaveBeenCalledWith('Work/Q1');
  expect(screen.queryByRole('menu')).toBe(null);
});

it.each([
  ['one message', 1, ['Mark as Read', 'Unpin', 'Flag', 'Add Sender to VIP', 'Show Raw Message']],
  ['two rows: no VIP or raw source', 2, ['Mark as Read', 'Unpin', 'Flag']],
])('the More menu with %s', (_n, count, want) => {
  const sel = { count, anyUnread: true, anyUnflagged: true, actionable: true };
  const noop = () => {};
  render(
    <MessageReader
      {...props({ message: count === 1 ? detail(msg('a')) : null, selection: sel, pinned: true, onMove: noop, onToggleRead: noop, onTogglePin: noop, onToggleFlag: noop, onToggleVip: noop, onShowRaw: noop })}
    />,
  );
  fireEvent.click(screen.getByTitle('More'));
  expect(screen.getAllByRole('menuitem').map((i) => i.textContent)).toEqual(want);
  fireEvent.click(screen.getByTitle('Move to…'));
  expect(screen.getByRole('menu').getAttribute('aria-label')).toBe('Move to');
});

it.each([
  ['a draft shown with the action', true, true, true],
  ['no message shown', false, true, false],
  ['outside the Drafts folder (no action)', true, false, false],
])('Edit Draft: %s', (_n, shown, given, present) => {
  const onEditDraft = vi.fn();
  const one = { count: 1, anyUnread: false, anyUnflagged: true, actionable: true };
  render(<MessageReader {...props({ message: shown ? detail(msg('d')) : null, selection: one, onEditDraft: given ? onEditDraft : undefined })} />);
  const btn = document.querySelector<HTMLButtonElement>('.edit-draft-btn');
  expect(!!btn).toBe(present);
  if (!btn) return;
  expect(btn.title).toBe('Edit Draft');
  expect(btn.textContent).toBe(' Edit');
  fireEvent.click(btn);
  expect(onEditDraft).toHaveBeenCalledTimes(1);
});

it('names, subjects, previews and attachment names take their direction from their text', () => {
  const one = { count: 1, anyUnread: false, anyUnflagged: true, actionable: true };
  const m = detail(msg('a', { from: { name: 'مريم', email: 'm@x.test' }, subject: 'موعد الاجتماع' }), {
    attachments: [{ id: '1', place: '2', name: 'جدول.pdf', size: 3, mimeType: 'application/pdf' }],
  });
  const view = render(<MessageReader {...props({ message: m, selection: one })} />);
  const auto = (css: string) => document.querySelector(css)?.getAttribute('dir');
  expect(auto('.reader-subject')).toBe('auto');
  expect(auto('.reader-from > span')).toBe('auto');
  expect(auto('.reader-to > span')).toBe('auto');
  expect(auto('.att-name')).toBe('auto');
  const older = msg('b', { preview: 'مرحبا' });
  view.rerender(<MessageReader {...props({ message: m, conversation: [msg('a'), older], selection: one })} />);
  expect(auto('.conv-head .reader-subject')).toBe('auto');
  const closed = [...document.querySelectorAll('.conv-item')].find((e) => !e.classList.contains('open'))!;
  expect(closed.querySelector('.conv-item-sub > span')?.getAttribute('dir')).toBe('auto');
  expect(closed.querySelector('.conv-item-from > span')?.getAttribute('dir')).toBe('auto');
});
