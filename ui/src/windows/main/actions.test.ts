// The message actions of the main window against a host whose answers the
// test releases: optimistic removal with its 30 s hide, the way back when
// the server refuses, local patches of exactly the named copies, and the
// Smart Inbox deep load.
import { beforeEach, describe, expect, it } from 'vitest';
import type { AccountConfig, Folder, MessagePage, MessageSummary } from '../../bridge/types';
import { ACCOUNT, detail, folder, ids, msg } from '../../test/fixtures';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import type { MainHost, Timers } from './effects';
import { MainEffects } from './effects';
import { HIDE_MS } from './optimistic';
import { initial_state, shown_list } from './model';

interface Call { cmd: string; args: unknown[]; resolve: (v: unknown) => void; reject: (e: unknown) => void }

function fakeHost() {
  const calls: Call[] = [];
  const make = (cmd: string) => (...args: unknown[]) => new Promise((resolve, reject) => calls.push({ cmd, args, resolve, reject }));
  const host = new Proxy({}, { get: (_, cmd: string) => make(cmd) }) as unknown as MainHost;
  const take = (cmd: string, match?: (args: unknown[]) => boolean): Call => {
    const at = calls.findIndex((c) => c.cmd === cmd && (!match || match(c.args)));
    if (at < 0) throw new Error(`no pending ${cmd} among ${calls.map((c) => c.cmd).join(', ')}`);
    return calls.splice(at, 1)[0];
  };
  const pending = (cmd: string) => calls.filter((c) => c.cmd === cmd);
  return { host, take, pending };
}

function fakeTimers() {
  let now = 0;
  let next = 1;
  const due: { at: number; fn: () => void; id: number }[] = [];
  const timers: Timers = {
    set: (fn, ms) => (due.push({ at: now + ms, fn, id: next }), next++),
    clear: (h) => { const i = due.findIndex((d) => d.id === h); if (i >= 0) due.splice(i, 1); },
    every: () => 0,
    clearEvery: () => {},
  };
  const advance = (ms: number) => {
    now += ms;
    for (;;) {
      due.sort((a, b) => a.at - b.at);
      if (!due[0] || due[0].at > now) break;
      due.shift()!.fn();
    }
  };
  return { timers, advance };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const pageOf = (list: MessageSummary[], total = list.length, hasMore = false): MessagePage => ({ messages: list, total, hasMore });

const FOLDERS: Folder[] = [
  folder('INBOX', 'inbox', { name: 'Inbox', unread: 3, total: 4 }),
  folder('Trash', 'trash'),
  folder('Archive', 'archive'),
  folder('Work', null),
];

let h: ReturnType<typeof fakeHost>;
let t: ReturnType<typeof fakeTimers>;
let fx: MainEffects;
let asked: string[];
let badges: (number | null)[];
let notices: { items: { title: string; body: string }[]; sound: string }[];

async function started(list: MessageSummary[], folders: readonly Folder[] = FOLDERS, account: AccountConfig = ACCOUNT, settings = {}) {
  localStorage.clear();
  h = fakeHost();
  t = fakeTimers();
  asked = [];
  badges = [];
  notices = [];
  fx = MainEffects.create(
    initial_state({ ...DEFAULT_SETTINGS, markReadDelay: -1, ...settings }, { sidebar: 250, list: 420 }, {}, {}),
    h.host,
    t.timers,
    async (n) => void badges.push(n),
    async (items, sound) => void notices.push({ items: [...items], sound }),
  );
  fx.cx.confirm = async (q) => (asked.push(q), true);
  void fx.lists.start();
  h.take('listAccounts').resolve([account]);
  await flush();
  h.take('listFolders').resolve(folders);
  await flush();
  h.take('cachedFolders').resolve(null);
  h.take('cachedMessages', (a) => a[1] === 'INBOX').resolve(null);
  await flush();
  h.take('listMessages', (a) => a[1] === 'INBOX').resolve(pageOf(list, list.length));
  await flush();
}

function open(id: string) {
  const m = fx.state.list.messages.find((x) => x.id === id)!;
  fx.reading.openMessage(m);
  for (const c of h.pending('getMessage')) if (c.args[2] === id) h.take('getMessage', (a) => a[2] === id).resolve(detail(m));
}

const shown = () => ids(shown_list(fx.state)!.messages);

describe('removal: hidden at once, for 30 s after success, back on refusal', () => {
  beforeEach(() => started([msg('1'), msg('2'), msg('3'), msg('4')]));

  it('a move removes the row at once and opens the next message', async () => {
    open('2');
    await flush();
    void fx.actions.moveSelected('Work');
    expect(shown()).toEqual(['1', '3', '4']);
    expect(fx.state.list.total).toBe(3);
    expect(fx.state.sel.selectedId).toBe('3');
    expect(h.take('moveMessages').args).toEqual(['acc', 'INBOX', ['2'], 'Work', null]);
  });

  it('within 30 s of success a refresh that still lists it does not show it; after 30 s it shows again', async () => {
    open('2');
    void fx.actions.moveSelected('Work');
    h.take('moveMessages').resolve(null);
    await flush();
    h.take('listFolders').resolve(FOLDERS);
    void fx.lists.loadListPage(0, true);
    h.take('listMessages').resolve(pageOf([msg('1'), msg('2'), msg('3'), msg('4')], 4));
    await flush();
    expect(shown()).toEqual(['1', '3', '4']);
    t.advance(HIDE_MS - 1);
    void fx.lists.loadListPage(0, true);
    h.take('listMessages').resolve(pageOf([msg('1'), msg('2'), msg('3'), msg('4')], 4));
    await flush();
    expect(shown()).toEqual(['1', '3', '4']);
    t.advance(1);
    void fx.lists.loadListPage(0, true);
    h.take('listMessages').resolve(pageOf([msg('1'), msg('2'), msg('3'), msg('4')], 4));
    await flush();
    expect(shown()).toEqual(['1', '2', '3', '4']);
  });

  it('a refused move shows the host text, unhides at once and reloads quietly, which brings the row back', async () => {
    open('2');
    void fx.actions.moveSelected('Work');
    h.take('moveMessages').reject('Moving refused');
    await flush();
    expect(fx.state.toast?.text).toBe('Moving refused');
    expect(fx.state.hidden['acc|INBOX|-']).toBeUndefined();
    const reload = h.take('listMessages');
    expect(reload.args).toEqual(['acc', 'INBOX', 0, 200]);
    expect(fx.state.loadingSeq).toBe(null); // quiet
    reload.resolve(pageOf([msg('1'), msg('2'), msg('3'), msg('4')], 4));
    await flush();
    expect(shown()).toEqual(['1', '2', '3', '4']);
  });

  it('overlapping removals keep each other hidden', async () => {
    fx.reading.selectMessages(['1', '2'], '1');
    void fx.actions.moveSelected('Work');
    const first = h.take('moveMessages');
    open('3');
    void fx.actions.moveSelected('Work');
    const second = h.take('moveMessages');
    first.resolve(null);
    second.reject('No');
    await flush();
    expect(fx.state.hidden['acc|INBOX|-']).toEqual(['1', '2']);
  });

  it('delete with a Trash folder from the Inbox asks nothing and goes to Trash', async () => {
    open('4');
    void fx.actions.deleteSelected();
    await flush();
    expect(asked).toEqual([]);
    expect(h.take('deleteMessages').args).toEqual(['acc', 'INBOX', ['4'], 'Trash', null]);
    expect(fx.state.sel.selectedId).toBe('3'); // the last row: the one above opens
  });

  it('the timer of a removal runs after the folder was left', async () => {
    open('1');
    void fx.actions.moveSelected('Work');
    h.take('moveMessages').resolve(null);
    await flush();
    fx.lists.setView('acc', { type: 'folder', id: 'Work' });
    t.advance(HIDE_MS);
    expect(fx.state.hidden['acc|INBOX|-']).toBeUndefined();
  });
});

describe('delete asks before deleting for good', () => {
  it.each([
    ['inside Trash', 'Trash', FOLDERS, 'Trash'],
    ['without a Trash folder', 'INBOX', [folder('INBOX', 'inbox')], null],
  ] as const)('%s', async (_n, where, folders, trashId) => {
    await started([msg('1', { folderId: where })], folders);
    if (where !== 'INBOX') {
      fx.lists.setView('acc', { type: 'folder', id: where });
      h.take('cachedMessages', (a) => a[1] === where).resolve(pageOf([msg('1', { folderId: where })]));
      await flush();
    }
    open('1');
    const done = fx.actions.deleteSelected();
    await flush();
    expect(asked).toEqual(['Permanently delete this message?']);
    expect(h.take('deleteMessages').args).toEqual(['acc', where, ['1'], trashId, null]);
    void done;
  });

  it('a cancelled question deletes nothing', async () => {
    await started([msg('1')], [folder('INBOX', 'inbox')]);
    fx.cx.confirm = async () => false;
    open('1');
    await fx.actions.deleteSelected();
    expect(h.pending('deleteMessages')).toEqual([]);
    expect(shown()).toEqual(['1']);
  });
});

describe('archive', () => {
  it('without an archive folder: "Archive" is created, folders refreshed, then the move', async () => {
    await started([msg('1'), msg('2')], [folder('INBOX', 'inbox'), folder('Trash', 'trash')]);
    open('1');
    const done = fx.actions.archiveSelected();
    const create = h.take('createFolder');
    expect(create.args).toEqual(['acc', 'Archive', null]);
    create.resolve(folder('Archive', 'archive'));
    await flush();
    h.take('listFolders').resolve([...FOLDERS]);
    await flush();
    expect(h.take('moveMessages').args).toEqual(['acc', 'INBOX', ['1'], 'Archive', null]);
    void done;
  });

  it('a failed creation stops the archive with its message', async () => {
    await started([msg('1')], [folder('INBOX', 'inbox')]);
    open('1');
    const done = fx.actions.archiveSelected();
    h.take('createFolder').reject('Cannot create');
    await done;
    expect(fx.state.toast?.text).toBe('Cannot create');
    expect(h.pending('moveMessages')).toEqual([]);
    expect(shown()).toEqual(['1']);
  });

  it('a Gmail account without role archive moves to All Mail', async () => {
    await started([msg('1')], [folder('INBOX', 'inbox'), folder('[Gmail]/All Mail', 'all')], { ...ACCOUNT, kind: 'gmail' });
    open('1');
    void fx.actions.archiveSelected();
    expect(h.take('moveMessages').args[3]).toBe('[Gmail]/All Mail');
  });

  it('in the archive folder itself archive is unavailable', async () => {
    await started([msg('1')]);
    fx.lists.setView('acc', { type: 'folder', id: 'Archive' });
    h.take('cachedMessages', (a) => a[1] === 'Archive').resolve(pageOf([msg('a1', { folderId: 'Archive' })]));
    await flush();
    open('a1');
    expect(fx.actions.canArchive()).toBe(false);
    await fx.actions.archiveSelected();
    expect(h.pending('moveMessages')).toEqual([]);
  });
});

describe('flag, read and pin change every local copy of exactly that message', () => {
  beforeEach(() => started([msg('1', { unread: true }), msg('2'), msg('3', { flagged: true, flagColor: 'red' })]));

  it('toggle flag on a flagged and an unflagged target makes both red; again clears both', async () => {
    fx.reading.selectMessages(['2', '3'], '2');
    void fx.actions.toggleFlag();
    expect(h.take('setFlag').args).toEqual(['acc', 'INBOX', ['2', '3'], 'red', null]);
    expect(fx.state.list.messages.map((m) => m.flagColor)).toEqual([null, 'red', 'red']);
    void fx.actions.toggleFlag();
    expect(h.take('setFlag').args[3]).toBe(null);
    expect(fx.state.list.messages.map((m) => m.flagged)).toEqual([false, false, false]);
  });

  it('a refused flag change is shown and not rolled back', async () => {
    open('2');
    void fx.actions.toggleFlag();
    h.take('setFlag').reject('Flag refused');
    await flush();
    expect(fx.state.toast?.text).toBe('Flag refused');
    expect(fx.state.list.messages[1].flagged).toBe(true);
  });

  it('toggle read with one unread target marks only it and lowers the unread count by 1', async () => {
    fx.reading.selectMessages(['1', '2'], '1');
    void fx.actions.toggleRead();
    expect(h.take('setRead').args).toEqual(['acc', 'INBOX', ['1'], true, null]);
    expect(fx.state.folders.acc.find((f) => f.id === 'INBOX')!.unread).toBe(2);
    expect(fx.state.list.messages[0].unread).toBe(false);
  });

  it('the same UID in another account or folder is left alone (cache, remembered pages, pins)', async () => {
    const other = detail(msg('1', { unread: true }));
    fx.cx.cache.putOpened('acc|Work|-|1', { ...other, folderId: 'Work' });
    fx.cx.cache.putOpened('acc2|INBOX|-|1', other);
    fx.cx.cache.putOpened('acc|INBOX|-|1', other);
    fx.store.dispatch({ type: 'pins', accountId: 'acc2', pins: [{ folderId: 'INBOX', id: '1', summary: msg('1', { unread: true }) }] });
    for (let i = 0; i < 2; i++) {
      fx.store.dispatch({ type: 'ask', channel: 'pageCache', key: 'acc|INBOX' });
      fx.store.dispatch({ type: 'pageShown', ticket: fx.state.requests.newest.pageCache!, page: fx.state.list });
    }
    const before = fx.state.pageMemory['acc|INBOX'];
    fx.store.dispatch({ type: 'localEdit', edit: { n: 0, accountId: 'acc2', folderId: 'INBOX', ids: ['1'], changes: { unread: false }, unread: -1 } });
    expect(fx.state.pageMemory['acc|INBOX']).toBe(before);
    expect(fx.state.pins.acc2[0].summary.unread).toBe(false); // its own copy
    fx.store.dispatch({ type: 'pins', accountId: 'acc2', pins: [{ folderId: 'INBOX', id: '1', summary: msg('1', { unread: true }) }] });
    fx.reading.selectMessages(['1', '2'], '1');
    void fx.actions.markRead(true);
    expect(fx.cx.cache.get('acc|INBOX|-|1')!.unread).toBe(false);
    expect(fx.cx.cache.get('acc|Work|-|1')!.unread).toBe(true);
    expect(fx.cx.cache.get('acc2|INBOX|-|1')!.unread).toBe(true);
    expect(fx.state.pins.acc2[0].summary.unread).toBe(true);
  });

  it('pin toggle pins a mix in front and stores the pins', async () => {
    fx.reading.selectMessages(['1', '2'], '1');
    fx.actions.togglePin();
    expect(fx.state.pins.acc.map((p) => p.id)).toEqual(['1', '2']);
    expect(JSON.parse(localStorage.getItem('quorvane.pins')!).acc.length).toBe(2);
    expect(fx.actions.isPinned()).toBe(true);
    fx.actions.togglePin();
    expect(fx.state.pins.acc).toEqual([]);
  });
});

describe('raw source and links', () => {
  beforeEach(() => started([msg('1'), msg('2')]));

  it('the raw source opens for exactly one selected message', async () => {
    fx.reading.selectMessages(['1', '2'], '1');
    fx.content.showRawSource();
    expect(fx.state.rawSource).toBe(null);
    open('2');
    await flush();
    fx.content.showRawSource();
    expect(fx.state.rawSource?.message.id).toBe('2');
    fx.content.closeRawSource();
    expect(fx.state.rawSource).toBe(null);
  });

  it.each([
    ['mailto:a%zz@example.test', { mode: 'new', to: 'a%zz@example.test' }, null],
    ['https://example.test/', null, 'https://example.test/'],
    ['javascript:void(0)', null, null],
  ] as const)('link %s', (url, compose, opened) => {
    const requests: unknown[] = [];
    fx.cx.composer = (r) => requests.push(r);
    fx.content.openLink(url);
    expect(requests).toEqual(compose ? [compose] : []);
    expect(h.pending('openUrl').map((c) => c.args[0])).toEqual(opened ? [opened] : []);
  });
});

describe('new folder', () => {
  it('create and move: the folder, the folder list, then the targets of the folder it was opened in', async () => {
    await started([msg('1'), msg('2')]);
    fx.reading.selectMessages(['1', '2'], '1');
    fx.actions.openNewFolderForTargets();
    expect(fx.state.newFolder).toEqual({ accountId: 'acc', folderId: 'INBOX', uidValidity: null, moveIds: ['1', '2'] });
    const d = fx.state.newFolder!;
    const done = fx.actions.createFolderAndMove(d.accountId, 'Receipts', null, d.moveIds, d.folderId);
    h.take('createFolder').resolve(folder('Receipts', null));
    await flush();
    h.take('listFolders').resolve([...FOLDERS, folder('Receipts', null)]);
    await done;
    expect(h.take('moveMessages').args).toEqual(['acc', 'INBOX', ['1', '2'], 'Receipts', null]);
  });

  it('a failed creation rejects for the dialog and moves nothing', async () => {
    await started([msg('1')]);
    const done = fx.actions.createFolderAndMove('acc', 'X', null, ['1'], 'INBOX');
    h.take('createFolder').reject('No room');
    await expect(done).rejects.toBe('No room');
    expect(h.pending('moveMessages')).toEqual([]);
  });
});

describe('row attachment chips', () => {
  // The reader's attachments: [id, place, name].
  type File = readonly [string, string, string];
  const AB: File[] = [['0', '2', 'a.pdf'], ['1', '3', 'b.pdf']];
  // Two attached messages whose subjects differ only in spacing, named alike.
  const BUDGETS: File[] = [['0', '2', 'Budget Q3 final.eml'], ['1', '3', 'Budget Q3 final.eml']];
  // A picture no body shows comes first in the reader's list, not on the row.
  const SHOWN: File[] = [['0', '1.2', 'attachment'], ['1', '2', 'Budget.eml'], ['2', '3', 'scan.pdf']];
  const GRAPH: File[] = [['AAMk=1', 'AAMk=1', 'scan.pdf'], ['AAMk=2', 'AAMk=2', 'scan.pdf']];
  const open = async (names: readonly string[], places: readonly string[], index: number, files: readonly File[]) => {
    await started([msg('1', { hasAttachments: true, attachmentNames: [...names], attachmentPlaces: [...places] })]);
    const m = fx.state.list.messages[0];
    const done = fx.content.openRowAttachment(m, index);
    const attachments = files.map(([id, place, name]) => ({ id, place, name, size: 1, mimeType: 'application/pdf' }));
    h.take('getMessage').resolve(detail(m, { attachments }));
    await flush();
    return { done };
  };
  it.each([
    ['the ordinary case', ['b.pdf'], ['3'], 0, AB, '1'],
    ['the first of two alike', ['Budget Q3 final.eml', 'Budget Q3 final.eml'], ['2', '3'], 0, BUDGETS, '0'],
    ['the second of two alike', ['Budget Q3 final.eml', 'Budget Q3 final.eml'], ['2', '3'], 1, BUDGETS, '1'],
    ['whatever the reader calls it', ['Budget Q3 final.eml'], ['2'], 0, [['0', '2', 'Budget  Q3\tfinal.eml'], BUDGETS[1]], '0'],
    ['past a part the row does not show', ['Budget.eml', 'scan.pdf'], ['2', '3'], 1, SHOWN, '2'],
    ['a provider id as its place', ['scan.pdf', 'scan.pdf'], ['AAMk=1', 'AAMk=2'], 1, GRAPH, 'AAMk=2'],
  ] as const)('opens the part at its place: %s', async (_n, names, places, index, files, want) => {
    await open(names, places, index, files);
    expect(h.take('openAttachment').args).toEqual(['acc', 'INBOX', '1', want, null]);
  });

  it.each([
    ['another part has its name', ['b.pdf'], ['4'], 0, AB],
    ['a row kept from before places were listed', ['b.pdf'], [], 0, AB],
    ['the message has no attachment', ['x.pdf'], ['2'], 0, []],
  ] as const)('a place no attachment has opens nothing: %s', async (_n, names, places, index, files) => {
    await (await open(names, places, index, files)).done;
    expect(h.pending('openAttachment')).toEqual([]);
    expect(fx.state.toast?.text).toBe(`Error: Couldn't find ${names[index]} in the message`);
  });
});

describe('badge and new-mail notifications', () => {
  const changed = (n: number, over = {}) => ({
    accountId: 'acc', folderId: 'INBOX', page: pageOf([]), total: 10, unread: 7,
    newMessages: Array.from({ length: n }, (_, i) => msg(`new${i}`, { subject: `<b>New</b> ${i}` })), ...over,
  });

  it('the badge is the Inbox unread of every account, and a local read change lowers it', async () => {
    await started([msg('1', { unread: true })]);
    expect(badges.at(-1)).toBe(3);
    fx.accounts.onMailChanged(changed(0, { page: pageOf([msg('1', { unread: true })], 10) }), true);
    expect(badges.at(-1)).toBe(7);
    open('1');
    void fx.actions.markRead(true);
    expect(badges.at(-1)).toBe(6);
  });

  it.each([
    ['more than 3 give one notification', 4, 1, 'Work'],
    ['3 give one each, as plain text', 3, 3, 'Sender new0'],
  ] as const)('%s', async (_n, count, want, firstTitle) => {
    await started([msg('1')]);
    fx.accounts.onMailChanged(changed(count), false);
    await flush();
    expect(notices.length).toBe(1);
    expect(notices[0].items.length).toBe(want);
    expect(notices[0].items[0].title).toBe(firstTitle);
    if (want === 3) expect(notices[0].items[0].body).toBe('<b>New</b> 0');
  });

  it('nothing while the window shows that folder', async () => {
    await started([msg('1')]);
    fx.accounts.onMailChanged(changed(2), true);
    expect(notices).toEqual([]);
  });
});

describe('emptying Trash', () => {
  it('removes the listed messages at once, empties the folder on the server, then reloads quietly', async () => {
    await started([msg('1')]);
    fx.lists.setView('acc', { type: 'folder', id: 'Trash' });
    h.take('cachedMessages', (a) => a[1] === 'Trash').resolve(pageOf([msg('t1', { folderId: 'Trash' }), msg('t2', { folderId: 'Trash' })], 1234, true));
    await flush();
    h.take('listMessages', (a) => a[1] === 'Trash');
    const done = fx.actions.emptyCurrentFolder('Empty?', 'Empty Trash');
    await flush();
    expect(asked).toEqual(['Empty?']);
    expect(shown()).toEqual([]);
    h.take('emptyFolder').resolve(null);
    await done;
    expect(h.pending('listMessages').map((c) => c.args)).toEqual([['acc', 'Trash', 0, 200]]);
  });
});

describe('drafts', () => {
  it('a draft opened in the Drafts folder goes to a compose window; elsewhere nothing', async () => {
    await started([msg('1')], [...FOLDERS, folder('Drafts', 'drafts')]);
    const requests: unknown[] = [];
    fx.cx.setComposer((r) => requests.push(r));
    await fx.content.openDraft(msg('1'));
    expect(requests).toEqual([]);
    fx.lists.setView('acc', { type: 'folder', id: 'Drafts' });
    h.take('cachedMessages', (a) => a[1] === 'Drafts').resolve(pageOf([msg('d1', { folderId: 'Drafts' })]));
    await flush();
    const d = msg('d1', { folderId: 'Drafts' });
    const done = fx.content.openDraft(d);
    h.take('getMessage', (a) => a[2] === 'd1').resolve(detail(d));
    await done;
    expect(requests).toEqual([{ mode: 'new', draft: detail(d) }]);
  });
});

// The reader's copy of a draft may leave a picture used over and over as a
// "cid:" reference past its bound: that bound is for reading, and a draft
// reopened for editing comes from the host with every picture in place.
describe('a draft reopened for editing keeps every picture', () => {
  const PIC = '<img src="data:image/png;base64,AAAA">';
  // The reader's copy of the draft's HTML (undefined: not read first), and
  // whether the host is asked for the draft for editing.
  it.each<[string, string | null | undefined, boolean]>([
    ['read first, a picture used once', `<div>${PIC}</div>`, false],
    ['read first, a plain draft', null, false],
    ['read first, a picture used twelve times, past the reader\'s bound', `<div>${PIC.repeat(4)}${'<img src="cid:p1@h">'.repeat(8)}</div>`, true],
    ['not read first', undefined, true],
  ])('%s', async (_n, readerHtml, asksForEditing) => {
    await started([msg('1')], [...FOLDERS, folder('Drafts', 'drafts')]);
    const requests: unknown[] = [];
    fx.cx.setComposer((r) => requests.push(r));
    fx.lists.setView('acc', { type: 'folder', id: 'Drafts' });
    const d = msg('d1', { folderId: 'Drafts' });
    h.take('cachedMessages', (a) => a[1] === 'Drafts').resolve(pageOf([d]));
    await flush();
    if (readerHtml !== undefined) {
      fx.reading.openMessage(fx.state.list.messages[0]);
      h.take('getMessage', (a) => a[2] === 'd1').resolve(detail(d, { html: readerHtml }));
      await flush();
    }
    const editing = detail(d, { html: `<div>${PIC.repeat(12)}</div>` });
    const done = fx.content.openDraft(fx.state.list.messages[0]);
    await flush();
    const asked = h.pending('getMessage').map((c) => c.args);
    expect(asked).toEqual(asksForEditing ? [['acc', 'Drafts', 'd1', null, true]] : []);
    if (asksForEditing) h.take('getMessage').resolve(editing);
    await done;
    expect(requests).toEqual([{ mode: 'new', draft: asksForEditing ? editing : detail(d, { html: readerHtml ?? null }) }]);
  });
});

describe('Smart Inbox section links', () => {
  beforeEach(() => started([msg('n1', { unread: true }), msg('n2'), msg('p1', { unread: true })]));

  it('Mark All Read marks only the unread ones of the section, without a question', async () => {
    void fx.actions.markSectionRead('notifications', ['n1', 'n2']);
    expect(asked).toEqual([]);
    expect(h.take('setRead').args).toEqual(['acc', 'INBOX', ['n1'], true, null]);
  });

  it('Delete All asks even when the messages go to Trash, then removes them', async () => {
    void fx.actions.deleteSection('newsletters', ['n1', 'n2']);
    await flush();
    expect(asked).toEqual(['Delete 2 newsletters?']);
    expect(h.take('deleteMessages').args).toEqual(['acc', 'INBOX', ['n1', 'n2'], 'Trash', null]);
    expect(shown()).toEqual(['p1']);
  });

  // A section's removal takes the open message along only when it is one of
  // the section's: the message read from another section stays open.
  it.each<[string, (ids: string[]) => Promise<void>, string[], (id: string | null) => boolean]>([
    ['Delete All of another section', (x) => fx.actions.deleteSection('newsletters', x), ['n1', 'n2'], (id) => id === 'p2'],
    ['Archive All of another section', (x) => fx.actions.archiveSection('notifications', x), ['n1', 'n2'], (id) => id === 'p2'],
    ["Delete All of the open message's section", (x) => fx.actions.deleteSection('newsletters', x), ['n1', 'p2'], (id) => id === 'p1'],
  ])('%s: the reader shows what it should after', async (_n, run, section, expected) => {
    await started([msg('n1'), msg('n2'), msg('p1'), msg('p2')]);
    open('p2');
    await flush();
    void run(section);
    await flush();
    expect(fx.state.sel.selectedId, String(fx.state.sel.selectedId)).toSatisfy(expected);
  });

  it('Archive All asks, then moves to the archive folder', async () => {
    void fx.actions.archiveSection('notifications', ['n2']);
    await flush();
    expect(asked).toEqual(['Archive 1 notifications?']);
    expect(h.take('moveMessages').args).toEqual(['acc', 'INBOX', ['n2'], 'Archive', null]);
  });
});

describe('Smart Inbox deep load', () => {
  const many = (n: number, from = 0) => Array.from({ length: n }, (_, i) => msg(`m${from + i}`));

  it('grows the Inbox list in steps of 200 up to 1000, then stops', async () => {
    await started(many(200), FOLDERS, ACCOUNT, { smartInbox: true });
    // the first page of 200 said the folder holds 2500
    fx.store.dispatch({ type: 'ask', channel: 'list', key: 'acc|INBOX' });
    fx.store.dispatch({ type: 'loadDone', ticket: fx.state.requests.newest.list!, offset: 0, page: pageOf(many(200), 2500, true) });
    for (const wanted of [400, 600, 800, 1000]) {
      const step = h.take('listMessages', (a) => a[2] === 0 && a[3] === wanted);
      step.resolve(pageOf(many(wanted), 2500, true));
      await flush();
    }
    expect(fx.state.list.messages.length).toBe(1000);
    expect(h.pending('listMessages')).toEqual([]);
  });

  it('an Inbox whose first page holds all its messages asks nothing more', async () => {
    await started(many(150), FOLDERS, ACCOUNT, { smartInbox: true });
    expect(h.pending('listMessages')).toEqual([]);
  });

  it('a failed step is not tried again', async () => {
    await started(many(200), FOLDERS, ACCOUNT, { smartInbox: true });
    fx.store.dispatch({ type: 'ask', channel: 'list', key: 'acc|INBOX' });
    fx.store.dispatch({ type: 'loadDone', ticket: fx.state.requests.newest.list!, offset: 0, page: pageOf(many(200), 900, true) });
    h.take('listMessages', (a) => a[3] === 400).reject('down');
    await flush();
    fx.store.dispatch({ type: 'ask', channel: 'list', key: 'acc|INBOX' });
    fx.store.dispatch({ type: 'loadDone', ticket: fx.state.requests.newest.list!, offset: 0, page: pageOf(many(200), 901, true) });
    expect(h.pending('listMessages')).toEqual([]);
  });
});

describe('Go to Archive takes the folder the Archive action moves to', () => {
  const GMAIL: AccountConfig = { ...ACCOUNT, kind: 'gmail' };
  const base = [folder('INBOX', 'inbox'), folder('Trash', 'trash')];
  it.each([
    ['Gmail without an archive folder: All Mail', GMAIL, [...base, folder('[Gmail]/All Mail', 'all')], '[Gmail]/All Mail'],
    ['Gmail with an archive folder: that one', GMAIL, [...base, folder('[Gmail]/All Mail', 'all'), folder('Archive', 'archive')], 'Archive'],
    ['IMAP with an archive folder', ACCOUNT, [...base, folder('Archive', 'archive')], 'Archive'],
    ['IMAP with only All Mail: nowhere', ACCOUNT, [...base, folder('All', 'all')], 'INBOX'],
  ])('%s', async (_name, account, folders, shownId) => {
    await started([msg('1')], folders, account);
    fx.accounts.goToMailbox('archive');
    expect(fx.state.views.acc).toEqual({ type: 'folder', id: shownId });
  });
});
