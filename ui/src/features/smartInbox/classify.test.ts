import { describe, expect, it } from 'vitest';
import type { MessageSummary } from '../../bridge/types';
import type { SmartInboxContext, SmartRow } from './classify';
import { classify_smart_inbox, coverage_note, section_targets, shown_tab, sidebar_sections, smart_inbox_model, tab_summary, tab_title, visible_tabs } from './classify';

function msg(id: string, from: string | null, extra: Partial<MessageSummary> = {}): MessageSummary {
  return {
    id, folderId: 'INBOX', from: from ? { name: null, email: from } : null, to: [], subject: id, preview: '', date: null, unread: false,
    flagged: false, flagColor: null, hasAttachments: false, attachmentNames: [], attachmentPlaces: [], mailKind: null, mailKindReason: null, threadKey: null,
    logoDomain: null, ...extra,
  };
}

function row(m: MessageSummary, more: Partial<SmartRow> = {}): SmartRow {
  return { message: m, messages: [m], thread: [m], unread: m.unread, ...more };
}

const ctx: SmartInboxContext = {
  vips: new Set(['boss@corp.example']),
  correspondents: new Set(['friend@home.example']),
  repliedThreads: new Set(['t-replied']),
  senders: { 'placed@news.example': 'newsletters', 'boss2@corp.example': 'personal', 'odd@x.example': 'vip' as never },
  me: 'Me@Home.example',
};

describe('classify_smart_inbox', () => {
  const newsletter = { mailKind: 'newsletter' as const };
  const cases: [string, SmartRow, string, string][] = [
    ['a sender the user placed, even a VIP', row(msg('1', 'PLACED@news.example', newsletter)), 'newsletters', 'You put this sender here'],
    ['a placed VIP goes where placed', row(msg('1', 'boss2@corp.example')), 'personal', 'You put this sender here'],
    ['an unknown section in the store is not a placement', row(msg('1', 'odd@x.example')), 'personal', 'From a person'],
    ['a newsletter from a VIP is VIP', row(msg('1', 'Boss@Corp.example', newsletter)), 'vip', 'From a VIP'],
    ['any message of the row from a VIP', row(msg('1', 'a@b.example'), { messages: [msg('1', 'a@b.example'), msg('2', 'boss@corp.example')] }), 'vip', 'From a VIP'],
    [
      'a newsletter in a conversation I wrote in',
      row(msg('1', 'list@news.example', newsletter), { thread: [msg('1', 'list@news.example'), msg('s', 'me@home.example')] }),
      'personal',
      "A conversation you've replied in",
    ],
    ['a thread I replied in, by the Sent page', row(msg('1', 'list@news.example', { ...newsletter, threadKey: 't-replied' })), 'personal', "A conversation you've replied in"],
    ['someone I have written to', row(msg('1', 'FRIEND@home.example', { mailKind: 'notification' })), 'personal', "From someone you've written to"],
    ['a notification without a reason', row(msg('1', 'noreply@svc.example', { mailKind: 'notification' })), 'notifications', 'Sent automatically'],
    ['a notification with its reason', row(msg('1', 'noreply@svc.example', { mailKind: 'notification', mailKindReason: 'Auto-Submitted header' })), 'notifications', 'Auto-Submitted header'],
    ['a newsletter without a reason', row(msg('1', 'list@news.example', newsletter)), 'newsletters', 'Sent in bulk'],
    ['anyone else', row(msg('1', 'stranger@x.example')), 'personal', 'From a person'],
    ['no sender at all', row(msg('1', null)), 'personal', 'From a person'],
  ];
  it.each(cases)('%s', (_n, r, bucket, reason) => {
    expect(classify_smart_inbox(r, ctx)).toEqual({ bucket, reason });
  });

  it('without my address, only the Sent page counts as replied', () => {
    const r = row(msg('1', 'list@news.example', newsletter), { thread: [msg('1', 'list@news.example'), msg('s', '')] });
    expect(classify_smart_inbox(r, { ...ctx, me: '' }).bucket).toBe('newsletters');
  });
});

describe('smart_inbox_model', () => {
  const pinned = row(msg('p', 'boss@corp.example', { unread: true }), { pinned: true });
  const rows = [pinned, row(msg('n1', 'list@news.example', { mailKind: 'newsletter', unread: true })), row(msg('x', 'someone@x.example'))];

  it('pinned rows never join a classified section and carry no reason', () => {
    const m = smart_inbox_model(rows, ctx, 'personal');
    expect(m.lists.pinned.map((r) => r.message.id)).toEqual(['p']);
    expect(m.lists.vip).toEqual([]);
    expect(m.reasons.has('p')).toBe(false);
    expect(m.reasons.get('n1')).toBe('Sent in bulk');
    expect(m.display.map((r) => r.message.id)).toEqual(['x']);
  });

  const tabCases: [string, string, Record<string, number>, string][] = [
    ['the chosen tab with rows', 'newsletters', { newsletters: 1 }, 'newsletters'],
    ['an empty chosen tab gives the first with rows', 'notifications', { personal: 2, newsletters: 1 }, 'personal'],
    ['pinned comes first in the fallback', 'notifications', { pinned: 1, personal: 2 }, 'pinned'],
    ['a chosen empty VIP tab stays', 'vip', { personal: 2 }, 'vip'],
    ['all empty keeps the choice', 'newsletters', {}, 'newsletters'],
    ['an unknown choice counts as personal', 'bogus', { personal: 1 }, 'personal'],
  ];
  it.each(tabCases)('shown tab: %s', (_n, chosen, sizes, expected) => {
    const lists = { pinned: [], vip: [], personal: [], notifications: [], newsletters: [] } as Record<string, unknown[]>;
    for (const [k, n] of Object.entries(sizes)) lists[k] = Array.from({ length: n }, () => ({}));
    expect(shown_tab(chosen, lists as never)).toBe(expected);
  });

  it('draws VIP, the shown tab and every tab with rows; Pinned only with pinned rows or shown', () => {
    const lists = { pinned: [], vip: [], personal: [1], notifications: [], newsletters: [1] } as never;
    expect(visible_tabs(lists, 'personal')).toEqual(['vip', 'personal', 'newsletters']);
    expect(visible_tabs(lists, 'pinned')).toEqual(['pinned', 'vip', 'personal', 'newsletters']);
  });
});

describe('section texts, targets and counts', () => {
  it.each([
    [1, 0, 'Personal: 1 message', '1 message'],
    [3, 2, 'Personal: 3 messages, 2 unread', '3 messages · 2 unread'],
    [0, 0, 'Personal: 0 messages', '0 messages'],
  ])('%i rows, %i unread', (n, u, title, summary) => {
    expect(tab_title('Personal', n, u)).toBe(title);
    expect(tab_summary(n, u)).toBe(summary);
  });

  it('bulk targets are the section messages that live in the Inbox', () => {
    const r = row(msg('a', 'x@y'), { messages: [msg('a', 'x@y'), msg('b', 'x@y', { folderId: '' }), msg('c', 'x@y', { folderId: 'Sent' })] });
    expect(section_targets([r], 'INBOX').map((m) => m.id)).toEqual(['a', 'b']);
  });

  it.each([
    [250, 250, null],
    [1000, 5000, 'Sections cover the newest 1,000 of 5,000 messages.'],
    [800, 5000, null],
    [1000, 1000, null],
  ])('note with %i loaded of %i', (loaded, total, note) => {
    expect(coverage_note(loaded, total, 'en-US')).toBe(note);
  });

  it('sidebar rows: all four before counts are known, then VIP and the sections with rows', () => {
    expect(sidebar_sections(undefined).map((s) => s.key)).toEqual(['vip', 'personal', 'notifications', 'newsletters']);
    const counts = { vip: { rows: 0, unread: 0 }, personal: { rows: 3, unread: 1 }, notifications: { rows: 0, unread: 0 }, newsletters: { rows: 2, unread: 2 } };
    expect(sidebar_sections(counts)).toEqual([
      { key: 'vip', unread: 0 },
      { key: 'personal', unread: 1 },
      { key: 'newsletters', unread: 2 },
    ]);
  });
});
