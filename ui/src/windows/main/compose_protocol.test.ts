import { describe, expect, it, vi } from 'vitest';
import type { AccountConfig, Folder, MessageDetail } from '../../bridge/types';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import { SENT_RELOAD_DELAY_MS, make_compose_protocol, session_registry_keeper, type ComposeProtocolDeps } from './compose_protocol';

const account = { id: 'acc', kind: 'imap', name: 'W', email: 'me@x.test', displayName: 'Me' } as AccountConfig;
const folders: Folder[] = [
  { id: 'INBOX', name: 'Inbox', role: 'inbox', unread: 0, total: 0, depth: 0, selectable: true },
  { id: 'Sent', name: 'Sent', role: 'sent', unread: 0, total: 0, depth: 0, selectable: true },
  { id: 'Drafts', name: 'Drafts', role: 'drafts', unread: 0, total: 0, depth: 0, selectable: true },
];

function harness(over: Partial<ComposeProtocolDeps> = {}) {
  let n = 0;
  const emitted: [string, string, unknown][] = [];
  const timers: [() => void, number][] = [];
  const d: ComposeProtocolDeps = {
    selectedAccount: () => account,
    folders: () => folders,
    settings: () => DEFAULT_SETTINGS,
    readerTheme: () => 'dark',
    correspondents: () => new Set(['ann@y.test']),
    signatures: () => null,
    newId: () => `id${++n}`,
    openComposeWindow: vi.fn(async () => {}),
    focusComposeWindow: vi.fn(async () => {}),
    emitTo: vi.fn(async (label, event, payload) => void emitted.push([label, event, payload])),
    toastError: vi.fn(),
    openSettings: vi.fn(),
    addCorrespondents: vi.fn(),
    toast: vi.fn(),
    currentFolderId: () => 'Sent',
    loadListPageQuiet: vi.fn(),
    reloadSent: vi.fn(),
    selectedIds: () => ['d1'],
    opened: () => null,
    clearSelection: vi.fn(),
    refreshFolders: vi.fn(async () => {}),
    later: (fn, ms) => void timers.push([fn, ms]),
    ...over,
  };
  return { d, p: make_compose_protocol(d), emitted, timers };
}

describe('open_compose and the handshake', () => {
  it('stores the set-up and sends it when the window is ready, again on a reload', async () => {
    const { p, d, emitted } = harness();
    await p.open_compose({ mode: 'new' });
    expect(d.openComposeWindow).toHaveBeenCalledWith('id1');
    const setup = p.registry.setups.get('id1')!;
    expect(setup).toMatchObject({ sentFolderId: 'Sent', draftsFolderId: 'Drafts', trashFolderId: null, dark: true, knownAddresses: ['ann@y.test'] });
    p.handlers.ready('id1');
    p.handlers.ready('id1');
    p.handlers.ready('unknown');
    expect(emitted).toEqual([
      ['compose-id1', 'compose-init', setup],
      ['compose-id1', 'compose-init', setup],
    ]);
  });

  // The message a window answers or forwards is named by the UIDVALIDITY it
  // was listed under: a forward reads its attachments from that message only.
  it.each([
    ['a forward', { mode: 'forward', source: { id: '1', folderId: 'INBOX' } as MessageDetail }, { sourceUidValidity: 77 }],
    ['a reopened draft', { mode: 'new', draft: { id: '1', folderId: 'Drafts' } as MessageDetail }, { draftUidValidity: 77 }],
  ] as const)('keeps the UIDVALIDITY of %s', async (_name, request, want) => {
    const { p } = harness();
    await p.open_compose(request, 'acc', 77);
    const setup = p.registry.setups.get('id1')!;
    expect({ draftUidValidity: setup.draftUidValidity, sourceUidValidity: setup.sourceUidValidity }).toEqual({ draftUidValidity: undefined, sourceUidValidity: undefined, ...want });
  });

  it('does nothing without a selected account', async () => {
    const { p, d } = harness({ selectedAccount: () => null });
    await p.open_compose({ mode: 'new' });
    expect(d.openComposeWindow).not.toHaveBeenCalled();
  });

  it('a window that fails to open is forgotten and the failure shown', async () => {
    const { p, d } = harness({ openComposeWindow: vi.fn(async () => Promise.reject('Invalid compose window id')) });
    await p.open_compose({ mode: 'new', draft: { id: 'd1' } as MessageDetail });
    expect(d.toastError).toHaveBeenCalledWith('Invalid compose window id');
    expect(p.registry.setups.size + p.registry.drafts.size + p.registry.open.size).toBe(0);
  });

  it('opening the same draft twice focuses the first window; after it closed, a new one opens', async () => {
    const { p, d } = harness();
    const draft = { id: 'd1' } as MessageDetail;
    await p.open_compose({ mode: 'new', draft });
    await p.open_compose({ mode: 'new', draft });
    expect(d.openComposeWindow).toHaveBeenCalledTimes(1);
    expect(d.focusComposeWindow).toHaveBeenCalledWith('id1');
    p.handlers.closed('compose-id1');
    await p.open_compose({ mode: 'new', draft });
    expect(d.openComposeWindow).toHaveBeenCalledTimes(2);
  });

  it('a draft saved in a window moves the link to the new draft', async () => {
    const { p, d } = harness();
    await p.open_compose({ mode: 'new' });
    p.handlers.draft({ accountId: 'acc', composeId: 'id1', draftId: 'd9', replaced: null });
    await p.open_compose({ mode: 'new', draft: { id: 'd9' } as MessageDetail });
    expect(d.focusComposeWindow).toHaveBeenCalledWith('id1');
    p.handlers.draft({ accountId: 'acc', composeId: 'id1', draftId: null, replaced: 'd9' });
    expect(p.registry.drafts.has('id1')).toBe(false);
  });
});

describe('after_send and after_draft', () => {
  it('a send records the recipients, tells the user and reloads Sent later', () => {
    const { p, d, timers } = harness();
    p.handlers.sent({ accountId: 'acc', recipients: ['bo@y.test'] });
    expect(d.addCorrespondents).toHaveBeenCalledWith('acc', ['bo@y.test']);
    expect(d.toast).toHaveBeenCalledWith('Message sent');
    expect(d.loadListPageQuiet).toHaveBeenCalledTimes(1);
    expect(timers.map((t) => t[1])).toEqual([SENT_RELOAD_DELAY_MS]);
    timers[0][0]();
    expect(d.reloadSent).toHaveBeenCalledWith('acc');
  });

  it.each([
    ['its draft was removed: the ordinary notice', undefined, 'Message sent'],
    [
      'its draft stayed: the notice says so and why',
      'More than one message in its folder has its Message-ID, so which one is meant can\'t be told',
      'Message sent. Its draft stayed in Drafts: More than one message in its folder has its Message-ID, so which one is meant can\'t be told',
    ],
  ])('a message that went, %s', (_n, draftKept, notice) => {
    const { p, d } = harness();
    p.handlers.sent({ accountId: 'acc', recipients: ['bo@y.test'], ...(draftKept === undefined ? {} : { draftKept }) });
    expect(vi.mocked(d.toast).mock.calls).toEqual([[notice]]);
    expect(d.addCorrespondents).toHaveBeenCalledWith('acc', ['bo@y.test']);
  });

  it('a draft that replaced the selected message clears the selection', () => {
    const { p, d } = harness({ currentFolderId: () => 'Drafts' });
    p.handlers.draft({ accountId: 'acc', composeId: 'c', draftId: 'd2', replaced: 'd1' });
    expect(d.clearSelection).toHaveBeenCalled();
    expect(d.loadListPageQuiet).toHaveBeenCalled();
    expect(d.refreshFolders).toHaveBeenCalled();
  });

  it('a draft of another account changes nothing but the draft link', () => {
    const { p, d } = harness();
    p.handlers.draft({ accountId: 'other', composeId: 'c', draftId: 'd2', replaced: 'd1' });
    expect(d.clearSelection).not.toHaveBeenCalled();
    expect(d.refreshFolders).not.toHaveBeenCalled();
    expect(p.registry.drafts.get('c')).toEqual({ accountId: 'other', draftId: 'd2' });
  });

  // IMAP draft ids are UIDs: the same number names other messages in other
  // folders and other accounts.
  it.each([
    ['the replaced draft selected in Drafts', 'acc', 'Drafts', ['d1'], null, true],
    ['the replaced draft opened in Drafts', 'acc', 'Drafts', [], { folderId: '', id: 'd1' }, true],
    ['the replaced draft opened from a conversation elsewhere', 'acc', 'INBOX', [], { folderId: 'Drafts', id: 'd1' }, true],
    ['an Inbox message with the same UID selected', 'acc', 'INBOX', ['d1'], null, false],
    ['an Inbox message with the same UID opened', 'acc', 'INBOX', ['d1'], { folderId: 'INBOX', id: 'd1' }, false],
    ['the same UID saved as a draft of another account', 'other', 'Drafts', ['d1'], { folderId: 'Drafts', id: 'd1' }, false],
  ])('after_draft: %s -> clears the selection: %s', (_name, accountId, current, selected, opened, clears) => {
    const { p, d } = harness({ currentFolderId: () => current, selectedIds: () => selected, opened: () => opened });
    p.handlers.draft({ accountId, composeId: 'c', draftId: 'd2', replaced: 'd1' });
    expect(vi.mocked(d.clearSelection).mock.calls.length > 0).toBe(clears);
  });

  it.each([
    ['the same draft of the same account', { accountId: 'acc', draftId: '7' }, '7', true],
    ['a draft of another account with the same UID', { accountId: 'other', draftId: '7' }, '7', false],
    ['another draft of the same account', { accountId: 'acc', draftId: '8' }, '7', false],
  ])('open_compose of a draft while a window edits %s: focuses it: %s', async (_name, link, opening, focuses) => {
    const { p, d } = harness();
    await p.open_compose({ mode: 'new' });
    p.handlers.draft({ ...link, composeId: 'id1', replaced: null });
    await p.open_compose({ mode: 'new', draft: { id: opening, folderId: 'Drafts' } as MessageDetail });
    expect(vi.mocked(d.focusComposeWindow).mock.calls.length > 0).toBe(focuses);
    expect(vi.mocked(d.openComposeWindow).mock.calls.length).toBe(focuses ? 1 : 2);
  });

  // Drafts re-created on the server: a new draft at an old UID is another
  // draft, under another UIDVALIDITY.
  it.each<[string, boolean, number | null, boolean]>([
    ['the same UID under the same UIDVALIDITY', false, 7, true],
    ['the same UID under the UIDVALIDITY of a re-created Drafts', false, 8, false],
    ['the same UID, its UIDVALIDITY unknown', false, null, true],
    ['a UID the window saved, under the same UIDVALIDITY', true, 7, true],
    ['a UID the window saved, under the UIDVALIDITY of a re-created Drafts', true, 8, false],
  ])('open_compose of a draft: %s: focuses the window: %s', async (_name, saved, validity, focuses) => {
    const { p, d } = harness();
    await p.open_compose({ mode: 'new', draft: { id: '5', folderId: 'Drafts' } as MessageDetail }, undefined, 7);
    if (saved) p.handlers.draft({ accountId: 'acc', composeId: 'id1', draftId: '9', replaced: '5' });
    await p.open_compose({ mode: 'new', draft: { id: saved ? '9' : '5', folderId: 'Drafts' } as MessageDetail }, undefined, validity);
    expect(vi.mocked(d.focusComposeWindow).mock.calls.length > 0).toBe(focuses);
    expect(vi.mocked(d.openComposeWindow).mock.calls.length).toBe(focuses ? 1 : 2);
  });

  // A new window saved its draft as UID 1; another client then made Drafts
  // again and stored its own draft, which got UID 1 too. The window's
  // notice names the UIDVALIDITY its save was given, so Edit on the other
  // draft opens it; the reopened draft's own is handed to its window.
  it.each<[string, number, boolean]>([
    ['the window\'s own draft', 7, true],
    ['another client\'s draft with the same UID in Drafts made again', 8, false],
  ])('open_compose after a new window saved: %s: focuses the window: %s', async (_name, validity, focuses) => {
    const { p, d } = harness();
    await p.open_compose({ mode: 'new' });
    p.handlers.draft({ accountId: 'acc', composeId: 'id1', draftId: '1', replaced: null, uidValidity: 7 });
    await p.open_compose({ mode: 'new', draft: { id: '1', folderId: 'Drafts' } as MessageDetail }, undefined, validity);
    expect(vi.mocked(d.focusComposeWindow).mock.calls.length > 0).toBe(focuses);
    if (!focuses) expect(p.registry.setups.get('id2')?.draftUidValidity).toBe(validity);
  });

  it('the AI settings request opens the settings on the AI tab', () => {
    const { p, d } = harness();
    p.handlers.openAiSettings();
    expect(d.openSettings).toHaveBeenCalledWith('ai');
  });
});

describe('the registry while the main window starts again', () => {
  it('a new page of the main window still answers and follows the windows opened before', async () => {
    sessionStorage.clear();
    const keep = session_registry_keeper(sessionStorage);
    const before = harness({ keep });
    const draft = { id: 'd1' } as MessageDetail;
    await before.p.open_compose({ mode: 'new', draft });
    await before.p.open_compose({ mode: 'new' });
    before.p.handlers.draft({ accountId: 'acc', composeId: 'id2', draftId: 'd7', replaced: null });
    before.p.handlers.closed('compose-id1');

    // The page starts again: a new protocol over the same storage.
    const after = harness({ keep: session_registry_keeper(sessionStorage) });
    after.p.handlers.ready('id2');
    expect(after.emitted).toEqual([['compose-id2', 'compose-init', before.p.registry.setups.get('id2')]]);
    expect([...after.p.registry.open]).toEqual(['id2']);
    // The draft the open window holds now is focused, not opened twice.
    await after.p.open_compose({ mode: 'new', draft: { id: 'd7' } as MessageDetail });
    expect(after.d.focusComposeWindow).toHaveBeenCalledWith('id2');
    expect(after.d.openComposeWindow).not.toHaveBeenCalled();
    sessionStorage.clear();
  });

  it('an unreadable registry starts empty; one too large keeps the links without the set-ups', () => {
    sessionStorage.setItem('quorvane.composeWindows', '{');
    expect(session_registry_keeper(sessionStorage).read()).toBeNull();
    sessionStorage.clear();
    // A storage without room for a set-up.
    const setItem = vi.fn((_k: string, v: string) => {
      if (v.includes('"request"')) throw new Error('full');
    });
    const storage = { getItem: () => null, setItem, removeItem: vi.fn() } as unknown as Storage;
    const { p } = harness({ keep: session_registry_keeper(storage) });
    return p.open_compose({ mode: 'new' }).then(() => {
      expect(JSON.parse(setItem.mock.calls.at(-1)![1])).toEqual({ setups: [], drafts: [], open: ['id1'] });
    });
  });
});

// Events sent while the main window's page loaded went nowhere: once it
// starts, the host's word on the open windows replaces what was written down.
describe('the host\'s word on the open compose windows', () => {
  type W = { id: string; known: boolean; accountId: string | null; draftId: string | null; uidValidity?: number };
  // The window id1 was opened on draft d1 (listed under UIDVALIDITY 7);
  // `draft`, listed under `listed`, is opened afterwards.
  it.each<[string, W[], string, number | null, string[], string[]]>([
    ['a window closed while the page loaded is forgotten: its draft opens in a new window', [], 'd1', 7, [], ['id2']],
    ['a window that saved a newer draft meanwhile is focused for it', [{ id: 'id1', known: true, accountId: 'acc', draftId: 'd5' }], 'd5', null, ['id1'], []],
    ['a window whose draft went meanwhile no longer holds it', [{ id: 'id1', known: true, accountId: 'acc', draftId: null }], 'd1', 7, [], ['id2']],
    ['a window the host knows nothing of yet keeps its link', [{ id: 'id1', known: false, accountId: null, draftId: null }], 'd1', 7, ['id1'], []],
    ['a window still on the draft it opened is focused for it', [{ id: 'id1', known: true, accountId: 'acc', draftId: 'd1', uidValidity: 7 }], 'd1', 7, ['id1'], []],
    ['a window that saved a newer draft is focused for it, listed under the UIDVALIDITY it was saved under', [{ id: 'id1', known: true, accountId: 'acc', draftId: 'd5', uidValidity: 8 }], 'd5', 8, ['id1'], []],
    ['another client\'s draft that got the UID in a folder made again opens in a new window', [{ id: 'id1', known: true, accountId: 'acc', draftId: 'd5', uidValidity: 8 }], 'd5', 9, [], ['id2']],
    ['another client\'s draft that got the opened draft\'s UID opens in a new window', [{ id: 'id1', known: true, accountId: 'acc', draftId: 'd1', uidValidity: 7 }], 'd1', 9, [], ['id2']],
  ])('%s', async (_name, windows, draft, listed, focused, opened) => {
    const { d, p } = harness();
    await p.open_compose({ mode: 'new', draft: { id: 'd1' } as MessageDetail }, undefined, 7);
    p.reconcile(windows);
    await p.open_compose({ mode: 'new', draft: { id: draft } as MessageDetail }, undefined, listed);
    const calls = (f: unknown) => (f as ReturnType<typeof vi.fn>).mock.calls.map((c) => c[0]);
    expect([calls(d.focusComposeWindow), calls(d.openComposeWindow).slice(1)]).toEqual([focused, opened]);
  });
});
