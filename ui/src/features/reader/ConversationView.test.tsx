import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import type { MessageSummary } from '../../bridge/types';
import { detail, msg } from '../../test/fixtures';
import type { ReaderProps } from './MessageReader';
import { ENTRY_SLICE } from './ConversationView';
import { MessageReader } from './MessageReader';

afterEach(cleanup);

// Counts how often entries draw their heads: each drawn head draws the
// avatar the slot gave it.
let drawn: string[] = [];
function CountedAvatar({ who }: { who: { email: string } | null }) {
  drawn.push(who?.email ?? '');
  return <i className="avatar" />;
}

const ONE = { count: 1, anyUnread: false, anyUnflagged: true, actionable: true };
const SIZE = 60;

// What the main window hands the reader after each refresh of its list:
// new summary objects, new slots, new callbacks.
function props(conversation: MessageSummary[], over: Partial<ReaderProps> = {}): ReaderProps {
  const copies = conversation.map((m) => structuredClone(m));
  return {
    message: shown, loading: false, conversation: copies, selection: ONE,
    theme: 'dark', sentFolderId: 'Sent', currentFolderId: 'INBOX', vipEmails: new Set(['s5@example.com']), canArchive: false,
    slots: {
      avatar: (who, logoDomain, large) => <CountedAvatar who={who} key={logoDomain ?? ''} {...(large ? { large } : {})} />,
      body: (m, palette) => <div data-testid="body" data-palette={palette}>{m.text}</div>,
    },
    welcome: null, selectionCard: null, loadMessage, onCompose: () => {}, onToggleVipFor: () => {}, ...over,
  };
}
const loadMessage = vi.fn(async (m: MessageSummary) => detail(m));

const thread = Array.from({ length: SIZE }, (_, i) => msg(String(i), { date: new Date(Date.UTC(2026, 0, 1, 0, SIZE - i)).toISOString() }));
// The opened message keeps its detail across refreshes.
const shown = detail(thread[0]);

it.each<[string, (t: MessageSummary[]) => [MessageSummary[], Partial<ReaderProps>], string[]]>([
  ['a refresh with the same values draws no entry again', (t) => [t, {}], []],
  ['a changed preview draws that entry alone', (t) => [t.map((m, i) => (i === 7 ? { ...m, preview: 'edited' } : m)), {}], ['s7@example.com']],
  ['a sender made a VIP draws that sender’s entries', (t) => [t, { vipEmails: new Set(['s5@example.com', 's9@example.com']) }], ['s9@example.com']],
  ['a new logo domain draws that entry', (t) => [t.map((m, i) => (i === 3 ? { ...m, logoDomain: 'x.example' } : m)), {}], ['s3@example.com']],
  ['another palette draws them all', (t) => [t, { theme: 'light' }], thread.map((m) => m.from!.email)],
])('%s', { timeout: 30_000 }, async (_n, change, want) => {
  const view = render(<MessageReader {...props(thread)} />);
  await act(async () => {});
  expect(document.querySelectorAll('.conv-item').length).toBe(SIZE);
  drawn = [];
  const [next, over] = change(thread);
  view.rerender(<MessageReader {...props(next, over)} />);
  await act(async () => {});
  expect(drawn.sort()).toEqual([...want].sort());
});

it('a conversation longer than a slice is drawn whole, in order, the shown message open', { timeout: 30_000 }, async () => {
  const long = Array.from({ length: ENTRY_SLICE * 2 + 5 }, (_, i) => msg(`m${i}`));
  const opened = detail(long[ENTRY_SLICE + 3]);
  render(<MessageReader {...props(long, { message: opened })} />);
  await vi.waitFor(() => expect(document.querySelectorAll('.conv-item').length).toBe(long.length), { timeout: 20_000 });
  expect(screen.getByText('Preview m1')).toBeTruthy();
  const items = [...document.querySelectorAll('.conv-item')];
  expect(items.map((e, i) => (e.classList.contains('open') ? i : -1)).filter((i) => i >= 0)).toEqual([0, ENTRY_SLICE + 3]);
});

it('an entry that was not drawn again acts with the newest callbacks and shows the newest body slot', { timeout: 30_000 }, async () => {
  const first = vi.fn();
  const view = render(<MessageReader {...props(thread, { onToggleVipFor: first })} />);
  await act(async () => {});
  const second = vi.fn();
  const body = (m: { text: string | null }) => <div data-testid="body">new {m.text}</div>;
  view.rerender(<MessageReader {...props(thread, { onToggleVipFor: second, slots: { avatar: () => null, body } })} />);
  await act(async () => {});
  fireEvent.click(screen.getAllByTitle('Add Sender to VIP')[0]);
  expect(first).not.toHaveBeenCalled();
  expect(second).toHaveBeenCalledWith('s0@example.com');
  expect(screen.getAllByTestId('body')[0].textContent).toBe('new Body of 0');
});
