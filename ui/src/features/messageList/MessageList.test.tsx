import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { msg } from '../../test/fixtures';
import type { MessageListProps } from './MessageList';
import { MessageList, first_row_at, near_end, row_window, same_row } from './MessageList';
import { EMPTY_FILTER, build_conversation_rows } from './rows';

afterEach(cleanup);

it.each([
  [0, 500, 900, true], // content shorter than 400 px past the view
  [0, 500, 901, false],
  [600, 500, 1500, true],
  [599, 500, 1500, false],
])('near the end: top %d view %d content %d -> %s', (top, view, content, want) => expect(near_end(top, view, content)).toBe(want));

function list(over: Partial<MessageListProps> = {}) {
  const rows = build_conversation_rows(
    [msg('a', { threadKey: 't', attachmentNames: ['a.pdf', 'b.png', 'invite.ICS', 'c.txt', 'd.txt'], subject: 'Canceled: sync' }), msg('b', { threadKey: 't' }), msg('c')],
    true, [], 'me@example.com',
  );
  const p: MessageListProps = {
    title: 'Inbox', search: null, total: 3, rows, previewLines: 2, markRelated: false, showLogos: false, selectedId: null, selectedIds: [],
    loading: false, hasMore: false, showRecipient: false, vipEmails: new Set(), filter: EMPTY_FILTER, onFilter: vi.fn(), query: '',
    onSelect: vi.fn(), onLoadMore: vi.fn(), expandedByDefault: false, expanded: new Set(), onToggleExpand: vi.fn(), openMessageKey: null,
    onOpenThreadMessage: vi.fn(), onOpenAttachment: vi.fn(), sentFolderId: 'Sent', ...over,
  };
  render(<MessageList {...p} />);
  return p;
}

it('the count button toggles the conversation without selecting the row', () => {
  const p = list();
  fireEvent.click(screen.getByTitle('Show 2 messages (→)'));
  expect(p.onToggleExpand).toHaveBeenCalledWith('t');
  expect(p.onSelect).not.toHaveBeenCalled();
});

it('chips: three, then "+" the rest; a cancelled invite opens on a single click, a file only on a double click', () => {
  const p = list();
  const chips = [...document.querySelectorAll('.msg-attachment')].map((e) => e.textContent);
  expect(chips).toEqual(['a.pdf', 'b.png', 'Cancelled Event', '+2']);
  fireEvent.click(screen.getByText('a.pdf'));
  expect(p.onOpenAttachment).not.toHaveBeenCalled();
  fireEvent.doubleClick(screen.getByText('a.pdf'));
  fireEvent.click(screen.getByText('Cancelled Event'));
  expect((p.onOpenAttachment as ReturnType<typeof vi.fn>).mock.calls.map((c) => c[1])).toEqual([0, 2]);
  expect(p.onSelect).not.toHaveBeenCalled();
});

it('Shift and Ctrl clicks are reported as range and toggle', () => {
  const p = list();
  fireEvent.click(screen.getByText('Subject c'), { shiftKey: true });
  fireEvent.click(screen.getByText('Subject c'), { ctrlKey: true });
  expect((p.onSelect as ReturnType<typeof vi.fn>).mock.calls.map((c) => c[1])).toEqual([{ range: true, toggle: false }, { range: false, toggle: true }]);
});

it('status and header texts', () => {
  list({ rows: [], query: 'zzz', total: 1 });
  expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Search Results');
  expect(screen.getByText('No results')).toBeTruthy();
  expect(screen.getByText('1 Message')).toBeTruthy();
});

it.each([
  ['rebuilt from the same messages', (m: ReturnType<typeof msg>[]) => m, true],
  ['a message replaced (read state changed)', (m: ReturnType<typeof msg>[]) => [{ ...m[0], unread: !m[0].unread }, ...m.slice(1)], false],
  ['a message added to the conversation', (m: ReturnType<typeof msg>[]) => [...m, msg('z', { threadKey: 't' })], false],
])('same_row: %s -> %s', (_, change, want) => {
  const messages = [msg('a', { threadKey: 't' }), msg('b', { threadKey: 't' })];
  const [before] = build_conversation_rows(messages, true, [], 'me@example.com');
  const [after] = build_conversation_rows(change(messages), true, [], 'me@example.com');
  expect(same_row(before, after)).toBe(want);
});

it('a row that is not drawn again still reports to the latest handlers', () => {
  const [a, b] = [msg('a'), msg('b')];
  const rows = build_conversation_rows([a, b], false, [], 'me@example.com');
  const base: MessageListProps = {
    title: 'Inbox', search: null, total: 2, rows, previewLines: 2, markRelated: false, showLogos: false, selectedId: null, selectedIds: [],
    loading: false, hasMore: false, showRecipient: false, vipEmails: new Set(), filter: EMPTY_FILTER, onFilter: vi.fn(), query: '',
    onSelect: vi.fn(), onLoadMore: vi.fn(), expandedByDefault: false, expanded: new Set(), onToggleExpand: vi.fn(), openMessageKey: null,
    onOpenThreadMessage: vi.fn(), sentFolderId: null,
  };
  const { rerender, container } = render(<MessageList {...base} />);
  const later = { ...base, rows: build_conversation_rows([a, b, msg('c')], false, [], 'me@example.com'), onSelect: vi.fn() };
  rerender(<MessageList {...later} />);
  fireEvent.click(container.querySelector('.msg[data-id="a"]')!);
  expect(later.onSelect).toHaveBeenCalledTimes(1);
  expect(base.onSelect).not.toHaveBeenCalled();
});

it.each([
  // count, first visible, visible rows -> drawn range
  [99, 50, 10, 0, 99], // a short list is drawn whole
  [200, 0, 10, 0, 16], // a first page is not
  [1000, 0, 10, 0, 16],
  [1000, 500, 10, 494, 516],
  [1000, 995, 10, 984, 1000], // at the end: the last rows and the overscan above
])('row_window(%d rows, first %d, %d visible) -> %d..%d', (count, first, visible, start, end) =>
  expect(row_window(count, first, visible)).toEqual({ start, end }));

it.each([
  [0, 100, 0],
  [299, 100, 0],
  [599, 100, 3],
  [600, 100, 6],
  [1250, 100, 12],
  [-50, 100, 0],
])('first_row_at(%d px, rows of %d px) -> %d', (top, height, want) => expect(first_row_at(top, height)).toBe(want));

// A long folder scrolled to its end, then another view, then the long one
// again: it opens at its top with its first rows drawn, whatever lay
// between (a short list draws whole and moves no range).
it.each([
  ['a short folder between', 20],
  ['another long folder between', 300],
])('a new view starts at the top: %s', (_n, between) => {
  const rowsOf = (n: number, prefix: string) => build_conversation_rows(Array.from({ length: n }, (_, i) => msg(`${prefix}${i}`)), false, [], 'me@example.com');
  const long = rowsOf(260, 'm');
  const base: MessageListProps = {
    title: 'Inbox', search: null, total: 260, rows: long, previewLines: 2, markRelated: false, showLogos: false, selectedId: null, selectedIds: [],
    loading: false, hasMore: false, showRecipient: false, vipEmails: new Set(), filter: EMPTY_FILTER, onFilter: vi.fn(), query: '',
    onSelect: vi.fn(), onLoadMore: vi.fn(), expandedByDefault: false, expanded: new Set(), onToggleExpand: vi.fn(), openMessageKey: null,
    onOpenThreadMessage: vi.fn(), sentFolderId: null, view: 'acc|INBOX#7',
  };
  const { container, rerender } = render(<MessageList {...base} />);
  const scroller = container.querySelector<HTMLElement>('.list-rows')!;
  const drawn = () => [...container.querySelectorAll<HTMLElement>('.msg')].map((e) => e.dataset.id);
  scroller.scrollTop = 259 * 100;
  fireEvent.scroll(scroller);
  expect(drawn()).toContain('m259');
  rerender(<MessageList {...base} rows={rowsOf(between, 'o')} view="acc|Other#9" />);
  rerender(<MessageList {...base} />);
  expect(scroller.scrollTop).toBe(0);
  expect(drawn()[0]).toBe('m0');
});

it('a long list draws the rows around the visible part, and brings a focused row into them', () => {
  const messages = Array.from({ length: 1000 }, (_, i) => msg(`m${i}`));
  const rows = build_conversation_rows(messages, false, [], 'me@example.com');
  const base: MessageListProps = {
    title: 'Inbox', search: null, total: 1000, rows, previewLines: 2, markRelated: false, showLogos: false, selectedId: null, selectedIds: [],
    loading: false, hasMore: false, showRecipient: false, vipEmails: new Set(), filter: EMPTY_FILTER, onFilter: vi.fn(), query: '',
    onSelect: vi.fn(), onLoadMore: vi.fn(), expandedByDefault: false, expanded: new Set(), onToggleExpand: vi.fn(), openMessageKey: null,
    onOpenThreadMessage: vi.fn(), sentFolderId: null,
  };
  const { container, rerender } = render(<MessageList {...base} />);
  const drawn = () => [...container.querySelectorAll<HTMLElement>('.msg')].map((e) => e.dataset.id);
  expect(drawn().length).toBeLessThan(100);
  expect(drawn()[0]).toBe('m0');
  expect(container.querySelectorAll('.list-spacer')).toHaveLength(2);
  rerender(<MessageList {...base} selectedId="m700" selectedIds={['m700']} />);
  expect(drawn()).toContain('m700');
  expect(container.querySelector('.msg.focused')?.getAttribute('data-id')).toBe('m700');
});

it.each([
  // selected id, selected ids, message open inside a conversation -> the row with the toolbar
  ['c', ['c'], null, 'c'],
  ['a', ['a'], null, 'a'],
  ['a', ['a', 'c'], null, null], // several selected: none
  ['a', ['a'], 'INBOX|b', null], // a message of the focused conversation open inside it: none
  [null, [], null, null],
])('row toolbar: focused %s, selected %j, open inside %s -> on %s', (selectedId, selectedIds, openKey, want) => {
  list({ selectedId, selectedIds, openMessageKey: openKey, rowActions: actions() });
  const bars = document.querySelectorAll('.msg-actions');
  expect(bars.length).toBe(want ? 1 : 0);
  if (want) expect(bars[0].closest<HTMLElement>('.msg')!.dataset.id).toBe(want);
});

function actions(over = {}) {
  return { onTogglePin: vi.fn(), onArchive: vi.fn(), canArchive: true, onDelete: vi.fn(), onReply: vi.fn(), onReplyAll: vi.fn(), ...over };
}

it('row toolbar: each button calls its action; clicks and double-clicks never reach the row', () => {
  const a = actions({ canArchive: false });
  const p = list({ selectedId: 'c', selectedIds: ['c'], rowActions: a, onOpen: vi.fn() });
  const bar = screen.getByRole('toolbar', { name: 'Message actions' });
  for (const label of ['Pin to Top', 'Archive', 'Delete', 'Reply', 'Reply All']) {
    const button = screen.getByRole('button', { name: label });
    expect(bar.contains(button) && button.title).toBe(label);
    fireEvent.click(button);
    fireEvent.doubleClick(button);
  }
  expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Archive' }).disabled).toBe(true);
  expect([a.onTogglePin, a.onDelete, a.onReply, a.onReplyAll].map((f) => f.mock.calls.length)).toEqual([1, 1, 1, 1]);
  // Each acts on the row it stands on, whatever the reader shows.
  expect([a.onTogglePin, a.onDelete, a.onReply, a.onReplyAll].map((f) => f.mock.calls[0][0].message.id)).toEqual(['c', 'c', 'c', 'c']);
  expect(a.onArchive).not.toHaveBeenCalled();
  expect(p.onSelect).not.toHaveBeenCalled();
  expect(p.onOpen).not.toHaveBeenCalled();
});

it('a pinned row offers Unpin; names, subjects and previews take the direction of their own text', () => {
  const m = msg('p', { subject: 'שלום', preview: 'مرحبا' });
  list({ rows: [{ ...build_conversation_rows([m], false, [], 'me@example.com')[0], pinned: true }], selectedId: 'p', selectedIds: ['p'], rowActions: actions() });
  expect(screen.getByRole('button', { name: 'Unpin' }).title).toBe('Unpin');
  for (const cls of ['.msg-sender', '.msg-subject', '.msg-preview']) expect(document.querySelector(cls)!.getAttribute('dir')).toBe('auto');
});
