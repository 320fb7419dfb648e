// Files the user attaches: picked files become chips in one go or not at
// all, the row totals them, and the bytes reach send_message as picked.
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import texts from '../../bridge/host_texts.json';
import type { AccountConfig } from '../../bridge/types';
import type { ComposeSetup } from '../../features/compose/types';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import { flush, mount, type, unmount } from './compose_test_mount';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
vi.setConfig({ testTimeout: 30_000 });

afterEach(() => {
  unmount();
  vi.restoreAllMocks();
});

const account: AccountConfig = { id: 'acc', kind: 'imap', name: 'W', email: 'me@x.test', displayName: 'Me' };
const setup = (): ComposeSetup => ({
  request: { mode: 'new' }, account, sentFolderId: 'Sent', draftsFolderId: null, trashFolderId: 'Trash',
  font: DEFAULT_SETTINGS.writingFont, quoteColors: null, dark: false, alwaysShowBcc: false, alwaysShowFrom: false,
  composeFormat: 'html', contactSuggestions: false, contactSources: DEFAULT_SETTINGS.contactSources,
  knownAddresses: [], signatures: null,
});

// A file whose read fails the way the engine fails it (the file vanished or
// may not be read).
const UNREADABLE = 'locked.bin';
function fail_unreadable_reads() {
  const read = FileReader.prototype.readAsDataURL;
  vi.spyOn(FileReader.prototype, 'readAsDataURL').mockImplementation(function (this: FileReader, blob: Blob) {
    if ((blob as File).name !== UNREADABLE) return read.call(this, blob);
    Object.defineProperty(this, 'error', { value: new Error('Permission denied') });
    setTimeout(() => this.onerror?.(new ProgressEvent('error') as ProgressEvent<FileReader>));
  });
}

async function pick(el: HTMLElement, files: File[]) {
  const input = el.querySelector<HTMLInputElement>('input[type="file"]')!;
  Object.defineProperty(input, 'files', { value: files, configurable: true });
  await act(async () => input.dispatchEvent(new Event('change', { bubbles: true })));
  await flush();
}
const chips = (el: HTMLElement) =>
  [...el.querySelectorAll('.attachment-chip')].map((c) => `${c.querySelector('.attachment-name')!.textContent} ${c.querySelector('.attachment-size')!.textContent}`);
const error = (el: HTMLElement) => el.querySelector('.compose-error')?.textContent ?? null;
const total = (el: HTMLElement) => el.querySelector('.attachment-total')?.textContent ?? null;

describe('attaching files', () => {
  it('picked files are added together at the end, with their type or a generic one, and the row totals them', async () => {
    fail_unreadable_reads();
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup());
    expect(el.querySelector('.compose-attachments')).toBeNull();
    await pick(el, [new File(['x'.repeat(1500)], 'notes.txt', { type: 'text/plain' })]);
    expect(chips(el)).toEqual(['notes.txt 1 KB']);
    expect(total(el)).toBeNull();
    await pick(el, [new File([new Uint8Array(2048)], 'data.bin'), new File(['a'], 'a.txt', { type: 'text/plain' })]);
    expect(chips(el)).toEqual(['notes.txt 1 KB', 'data.bin 2 KB', 'a.txt 1 B']);
    expect(total(el)).toBe('3 KB in all');
    expect(el.querySelector('.attachment-chip')!.getAttribute('title')).toBe('Double-click to open notes.txt');

    type(el.querySelector<HTMLInputElement>('input[aria-label="To"]')!, 'ann@y.test');
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    const sent = host.calls.find((c) => c.cmd === 'send_message')!.payload as { message: { attachments: { name: string; mimeType: string; data: string }[] } };
    expect(sent.message.attachments.map((a) => [a.name, a.mimeType, atob(a.data).length])).toEqual([
      ['notes.txt', 'text/plain', 1500],
      ['data.bin', 'application/octet-stream', 2048],
      ['a.txt', 'text/plain', 1],
    ]);
    expect(atob(sent.message.attachments[2].data)).toBe('a');
  });

  it('when one of the picked files cannot be read, none is added and the error says why', async () => {
    fail_unreadable_reads();
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup());
    await pick(el, [new File(['1'], 'kept.txt')]);
    await pick(el, [new File(['2'], 'fine.txt'), new File(['3'], UNREADABLE), new File(['4'], 'also-fine.txt')]);
    expect(error(el)).toBe("Couldn't read the file: Permission denied");
    expect(chips(el)).toEqual(['kept.txt 1 B']);
    await pick(el, [new File(['5'], 'later.txt')]);
    expect(chips(el)).toEqual(['kept.txt 1 B', 'later.txt 1 B']);
  });

  it('removing a chip takes it out of the row and the total', async () => {
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup());
    await pick(el, [new File(['ab'], 'one.txt'), new File(['cd'], 'two.txt')]);
    expect(total(el)).toBe('4 B in all');
    await act(async () => el.querySelector<HTMLButtonElement>('button[title="Remove one.txt"]')!.click());
    expect(chips(el)).toEqual(['two.txt 2 B']);
    expect(total(el)).toBeNull();
  });
});

// A reopened draft's attachments are read from the draft it was listed as,
// or not at all: once another client made the Drafts folder again, the UID
// names another message, whose bytes never go under our file's name.
describe('the attachments of a reopened draft', () => {
  const draft = {
    id: '1', folderId: 'Drafts', from: null, to: [{ name: null, email: 'ann@y.test' }], cc: [], bcc: [], replyTo: [],
    subject: 'Mine to send', html: null, text: 'x', references: [], messageIdHeader: '<mine-1@example.test>',
    attachments: [{ id: '0', name: 'ours.txt', size: 4, mimeType: 'text/plain' }],
  };
  const opened = (): ComposeSetup => ({ ...setup(), draftsFolderId: 'Drafts', request: { mode: 'new', draft: draft as never }, draftUidValidity: 41 });

  it.each<[string, string | null, string | null]>([
    ['the draft is still there: its bytes go', null, null],
    ['its message is gone: the window names the attachment and sends nothing', 'Message not found', "Couldn't read the attachment ours.txt: Message not found"],
  ])('%s', async (_name, failure, shown) => {
    const host = new FakeHost('compose-c1');
    host.answer = (cmd) => {
      if (cmd !== 'attachments_data') return null;
      if (failure) throw failure;
      return [{ name: 'ours.txt', mimeType: 'text/plain', data: btoa('OURS'), error: null }];
    };
    const el = await mount(host, opened());
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    const asked = host.calls.filter((c) => c.cmd === 'attachments_data').map((c) => c.payload);
    expect(asked).toEqual([{ accountId: 'acc', folderId: 'Drafts', messageId: '1', attachmentIds: ['0'], uidValidity: 41 }]);
    expect(error(el)).toBe(shown);
    const sent = host.calls.filter((c) => c.cmd === 'send_message').map((c) => (c.payload as { message: { attachments: { data: string }[] } }).message.attachments);
    expect(sent).toEqual(failure ? [] : [[{ name: 'ours.txt', mimeType: 'text/plain', data: btoa('OURS') }]]);
    if (!failure) return;
    // Without the chip, the message goes.
    await act(async () => el.querySelector<HTMLButtonElement>('button[title="Remove ours.txt"]')!.click());
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    expect(host.calls.filter((c) => c.cmd === 'send_message')).toHaveLength(1);
  });

  it('an autosave that cannot read one names it and saves nothing', async () => {
    const host = new FakeHost('compose-c1');
    host.answer = (cmd) => {
      if (cmd === 'attachments_data') throw 'Message not found';
      return null;
    };
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const el = await mount(host, opened());
      type(el.querySelector<HTMLInputElement>('input[aria-label="Subject"]')!, 'Mine, edited');
      await act(async () => void vi.advanceTimersByTime(4_500));
      await flush();
      expect(error(el)).toBe("Couldn't read the attachment ours.txt: Message not found");
      expect(el.querySelector('.draft-state')?.textContent).toBe('Draft not saved');
      expect(host.calls.filter((c) => c.cmd === 'save_draft')).toHaveLength(0);
    } finally {
      vi.useRealTimers();
    }
  });
});

// The size message speaks of the attachments: it stays while they are over
// the limit, or until the next change of the list after a refused pick, and
// goes once they are back under it.
describe('the attachments-too-large message follows the attachments', () => {
  const big = (name: string, size: number) => {
    const f = new File(['x'], name);
    Object.defineProperty(f, 'size', { value: size });
    return f;
  };
  const TOO_LARGE = /^Attachments total 28\.6 MB; most mail servers accept up to 25\.0 MB\.$/;

  it.each<[string, (el: HTMLElement) => Promise<void>, boolean]>([
    ['a small file added after a refused one: it goes', (el) => pick(el, [new File(['notes'], 'notes.txt')]), false],
    ['typing after a refused file: it stays', async (el) => type(el.querySelector<HTMLInputElement>('input[aria-label="Subject"]')!, 'Hi'), true],
  ])('%s', async (_name, then, stays) => {
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup());
    await pick(el, [big('video.mp4', 30_000_000)]);
    expect(error(el)).toMatch(TOO_LARGE);
    expect(chips(el)).toEqual([]);
    await then(el);
    await flush();
    if (stays) expect(error(el)).toMatch(TOO_LARGE);
    else expect(error(el)).toBeNull();
  });

  it('a forwarded file over the limit: Send says so until it is removed', async () => {
    const host = new FakeHost('compose-c1');
    const source = {
      id: '9', folderId: 'INBOX', from: { name: 'Ann', email: 'ann@y.test' }, to: [], cc: [], bcc: [], replyTo: [],
      subject: 'Video', html: null, text: 'x', references: [], messageIdHeader: null,
      attachments: [{ id: '0', name: 'video.mp4', size: 30_000_000, mimeType: 'video/mp4' }],
    };
    const el = await mount(host, { ...setup(), request: { mode: 'forward', source: source as never } });
    type(el.querySelector<HTMLInputElement>('input[aria-label="To"]')!, 'bob@y.test');
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    expect(error(el)).toMatch(TOO_LARGE);
    await pick(el, [new File(['notes'], 'notes.txt')]);
    expect(error(el)).toMatch(/^Attachments total 28\.6 MB;/);
    await act(async () => el.querySelector<HTMLButtonElement>('button[title="Remove video.mp4"]')!.click());
    expect(error(el)).toBeNull();
  });

  it('another error is not taken away by a change of the attachments', async () => {
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup());
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    expect(error(el)).toBe('Add at least one recipient.');
    await pick(el, [new File(['notes'], 'notes.txt')]);
    expect(error(el)).toBe('Add at least one recipient.');
  });
});

// A forward reads the attachments it carries as it opens, all parts of its
// message in one call, under the UIDVALIDITY the message was listed with:
// once the person (or another client) moved the message, nothing changes
// of what goes; when it was gone already, the window names the file and
// sends nothing in its place.
describe('the attachments of a forward', () => {
  const source = {
    id: '1', folderId: 'INBOX', from: { name: null, email: 'ann@y.test' }, to: [], cc: [], bcc: [], replyTo: [],
    subject: 'Design review notes + mockups', html: null, text: 'x', references: [], messageIdHeader: '<design@example.test>',
    attachments: [
      { id: '0', name: 'mockup-list.png', size: 4, mimeType: 'image/png' },
      { id: '1', name: 'mockup-reading-pane.png', size: 4, mimeType: 'image/png' },
    ],
  };
  const forward = (): ComposeSetup => ({ ...setup(), request: { mode: 'forward', source: source as never }, sourceUidValidity: 77 });

  it.each<[string, string | null, string | null]>([
    ['the message moves after the window opened: what was read goes', null, null],
    ['the message was gone as the window opened: the file is named, nothing sent', 'Message not found', "Couldn't read the attachment mockup-list.png: Message not found"],
  ])('%s', async (_name, failure, shown) => {
    const host = new FakeHost('compose-c1');
    let gone = failure;
    host.answer = (cmd, args) => {
      if (cmd !== 'attachments_data') return null;
      if (gone) throw gone;
      return (args.attachmentIds as string[]).map((id) => ({ name: 'x', mimeType: 'image/png', data: btoa(`PNG${id}`), error: null }));
    };
    const el = await mount(host, forward());
    await flush();
    const asked = () => host.calls.filter((c) => c.cmd === 'attachments_data').map((c) => c.payload);
    // Read as the window opens, before anything is typed.
    expect(asked()).toEqual([{ accountId: 'acc', folderId: 'INBOX', messageId: '1', attachmentIds: ['0', '1'], uidValidity: 77 }]);
    expect(error(el)).toBe(shown);
    // The person archives it: the host finds no message under that identity now.
    gone = 'Message not found';
    type(el.querySelector<HTMLInputElement>('input[aria-label="To"]')!, 'bob@y.test');
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    const sent = host.calls.filter((c) => c.cmd === 'send_message').map((c) => (c.payload as { message: { attachments: { data: string }[] } }).message.attachments.map((a) => atob(a.data)));
    expect(sent).toEqual(failure ? [] : [['PNG0', 'PNG1']]);
    if (failure) expect(error(el)).toBe("Couldn't read the attachment mockup-list.png: Message not found");
    else expect(asked()).toHaveLength(1);
  });
});

// A forward whose source holds a link attachment (a Microsoft reference
// attachment: the host answers its part with its text, which names it): the
// error is said once, it goes with the chip, and the rest goes.
describe('a forward of a link attachment', () => {
  const source = {
    id: 'm1', folderId: 'INBOX', from: { name: null, email: 'ann@y.test' }, to: [], cc: [], bcc: [], replyTo: [],
    subject: 'Quarter', html: null, text: 'x', references: [], messageIdHeader: '<q@example.test>',
    attachments: [
      { id: 'a0', name: 'Report.pdf', size: 4, mimeType: 'application/pdf' },
      { id: 'a1', name: 'Minutes.eml', size: 4, mimeType: 'message/rfc822' },
      { id: 'a2', name: 'Budget.xlsx', size: 0, mimeType: 'application/vnd.ms-excel' },
    ],
  };
  const forward = (): ComposeSetup => ({ ...setup(), request: { mode: 'forward', source: source as never } });

  it.each(['as the window opens', 'at Send'])('named once %s, and gone with its chip', async (name) => {
    const host = new FakeHost('compose-c1');
    host.answer = (cmd, args) => {
      if (cmd !== 'attachments_data') return null;
      return (args.attachmentIds as string[]).map((id) =>
        id === 'a2' ? { name: '', mimeType: '', data: '', error: texts.linkAttachment } : { name: id, mimeType: 'x/y', data: btoa(id), error: null },
      );
    };
    const el = await mount(host, forward());
    await flush();
    type(el.querySelector<HTMLInputElement>('input[aria-label="To"]')!, 'bob@y.test');
    if (name === 'at Send') {
      await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
      await flush();
    }
    expect(error(el)).toBe(texts.linkAttachment);
    await act(async () => el.querySelector<HTMLButtonElement>('button[title="Remove Budget.xlsx"]')!.click());
    expect(error(el)).toBe(null);
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    const sent = host.calls.filter((c) => c.cmd === 'send_message').map((c) => (c.payload as { message: { attachments: { name: string }[] } }).message.attachments.map((a) => a.name));
    expect(sent).toEqual([['Report.pdf', 'Minutes.eml']]);
  });
});
