import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import { account, flush, mount, setup, type, unmount, window_memory } from './compose_test_mount';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// Each test loads the window's module tree afresh, which is slow on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

afterEach(() => {
  unmount();
  vi.useRealTimers();
});

const field = (el: HTMLElement, label: string) => el.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
const cmds = (host: FakeHost) => host.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:event|listen'));
const emitted = (host: FakeHost, event: string) =>
  host.calls.filter((c) => c.cmd === 'plugin:event|emit_to' && (c.payload as { event: string }).event === event).map((c) => (c.payload as { payload: unknown }).payload);
const NOT_UNIQUE = "More than one message in its folder has its Message-ID, so which one is meant can't be told";
const closeRequest = () => act(async () => window.__QUORVANE__ && (window.__QUORVANE__ as FakeHost).deliver('close-requested', null));

describe('handshake', () => {
  it('announces itself only after its listener is in place, and keeps the first set-up', async () => {
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup({ request: { mode: 'new', to: 'a@y.test' } }));
    const listen = host.calls.findIndex((c) => c.cmd === 'plugin:event|listen' && (c.payload as { event: string }).event === 'compose-init');
    const ready = host.calls.findIndex((c) => c.cmd === 'plugin:event|emit_to');
    expect(listen).toBeGreaterThanOrEqual(0);
    expect(ready).toBeGreaterThan(listen);
    expect(host.calls[ready].payload).toEqual({ target: { kind: 'AnyLabel', label: 'main' }, event: 'compose-ready', payload: 'c1' });
    await act(async () => host.deliver('compose-init', setup({ request: { mode: 'new', to: 'other@y.test' } })));
    expect(field(el, 'To').value).toBe('a@y.test');
  });
});

describe('sending', () => {
  it('refuses a message without a To address', async () => {
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup());
    type(field(el, 'Cc'), 'c@y.test');
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    expect(el.querySelector('.compose-error')?.textContent).toBe('Add at least one recipient.');
    expect(cmds(host)).not.toContain('send_message');
  });

  it('a failed send keeps the window with its fields and the error; a later send goes out and closes', async () => {
    const host = new FakeHost('compose-c1');
    let fail = true;
    host.answer = (cmd) => {
      if (cmd === 'send_message' && fail) throw '550 5.1.1 No such user';
      return null;
    };
    const el = await mount(host, setup());
    type(field(el, 'To'), 'Ann <ann@y.test>, bo@y.test');
    type(field(el, 'Subject'), 'Hi');
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    expect(el.querySelector('.compose-error')?.textContent).toBe('550 5.1.1 No such user');
    expect(field(el, 'To').value).toBe('Ann <ann@y.test>, bo@y.test');
    expect(cmds(host)).not.toContain('plugin:window|destroy');
    fail = false;
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    const send = host.calls.filter((c) => c.cmd === 'send_message').at(-1)!.payload as Record<string, any>;
    expect(send.accountId).toBe('acc');
    expect(send.sentFolderId).toBe('Sent');
    expect(send.message.to).toEqual([{ name: 'Ann', email: 'ann@y.test' }, { name: null, email: 'bo@y.test' }]);
    expect(send.message.from).toBeNull();
    expect(emitted(host, 'compose-sent')).toEqual([{ accountId: 'acc', recipients: ['ann@y.test', 'bo@y.test'] }]);
    expect(cmds(host)).toContain('plugin:window|destroy');
  });

  it('a send the server did not confirm asks before Send goes again', async () => {
    const host = new FakeHost('compose-c1');
    host.answer = (cmd) => {
      if (cmd === 'send_message') throw 'The server did not confirm the message; it may have been sent.';
      if (cmd === 'plugin:dialog|message') return 'Cancel';
      return null;
    };
    const el = await mount(host, setup());
    type(field(el, 'To'), 'ann@y.test');
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    const ask = host.calls.find((c) => c.cmd === 'plugin:dialog|message')?.payload as { message: string } | undefined;
    expect(ask?.message).toBe('This message may have been sent already. Send it again?');
    expect(cmds(host).filter((c) => c === 'send_message').length).toBe(1);
  });
});

describe('closing', () => {
  it('an unchanged window closes without a draft or a question', async () => {
    const host = new FakeHost('compose-c1');
    await mount(host, setup());
    await closeRequest();
    await flush();
    expect(cmds(host)).not.toContain('save_draft');
    expect(cmds(host)).not.toContain('plugin:dialog|message');
    expect(cmds(host)).toContain('plugin:window|destroy');
  });

  it('a change saves one draft before the window goes', async () => {
    const host = new FakeHost('compose-c1');
    host.answer = (cmd) => (cmd === 'save_draft' ? 'd1' : null);
    const el = await mount(host, setup());
    type(field(el, 'Subject'), 'Plans');
    await closeRequest();
    await flush();
    expect(cmds(host).filter((c) => c === 'save_draft').length).toBe(1);
    expect(emitted(host, 'compose-draft')).toEqual([{ accountId: 'acc', composeId: 'c1', draftId: 'd1', replaced: null }]);
    expect(cmds(host).indexOf('plugin:window|destroy')).toBeGreaterThan(cmds(host).indexOf('save_draft'));
  });

  it('a failed last save asks first, and keeps the window when the user says no', async () => {
    const host = new FakeHost('compose-c1');
    let answer = 'Cancel';
    host.answer = (cmd) => {
      if (cmd === 'save_draft') throw 'NO [OVERQUOTA] Quota exceeded';
      if (cmd === 'plugin:dialog|message') return answer;
      return null;
    };
    const el = await mount(host, setup());
    type(field(el, 'Subject'), 'Plans');
    await closeRequest();
    await flush();
    const ask = host.calls.find((c) => c.cmd === 'plugin:dialog|message')!.payload as { message: string };
    expect(ask.message).toContain('NO [OVERQUOTA] Quota exceeded');
    expect(cmds(host)).not.toContain('plugin:window|destroy');
    expect(el.querySelector('.draft-state')?.textContent).toBe('Draft not saved');
    answer = 'Discard';
    await closeRequest();
    await flush();
    expect(cmds(host)).toContain('plugin:window|destroy');
  });

  it('a changed message without a Drafts folder asks before it is lost', async () => {
    const host = new FakeHost('compose-c1');
    host.answer = (cmd) => (cmd === 'plugin:dialog|message' ? 'Cancel' : null);
    const el = await mount(host, setup({ draftsFolderId: null }));
    expect(el.querySelector('[aria-label="Delete Draft"]')).toBeNull();
    type(field(el, 'To'), 'a@y.test');
    await closeRequest();
    await flush();
    expect(cmds(host)).toContain('plugin:dialog|message');
    expect(cmds(host)).not.toContain('save_draft');
    expect(cmds(host)).not.toContain('plugin:window|destroy');
  });

  it('Delete Draft removes the held draft after asking, then closes', async () => {
    const host = new FakeHost('compose-c1');
    host.answer = (cmd) => (cmd === 'plugin:dialog|message' ? 'Delete' : null);
    const draft = { id: 'd7', folderId: 'Drafts', from: null, to: [], cc: [], bcc: [], replyTo: [], subject: 'Old', html: null, text: 'x', attachments: [], references: [] };
    const el = await mount(host, setup({ request: { mode: 'new', draft: draft as never } }));
    await act(async () => el.querySelector<HTMLButtonElement>('[aria-label="Delete Draft"]')!.click());
    await flush();
    const del = host.calls.find((c) => c.cmd === 'delete_draft')!.payload;
    expect(del).toEqual({ accountId: 'acc', draftsFolderId: 'Drafts', draftId: 'd7', trashFolderId: 'Trash' });
    expect(emitted(host, 'compose-draft')).toEqual([{ accountId: 'acc', composeId: 'c1', draftId: null, replaced: 'd7' }]);
    expect(cmds(host)).toContain('plugin:window|destroy');
  });
});

const quitRequest = () => act(async () => (window.__QUORVANE__ as FakeHost).deliver('close-requested', { quit: true }));
const quitSteps = (host: FakeHost) => host.calls.filter((c) => c.cmd === 'plugin:window|quit_step').map((c) => (c.payload as { step: string }).step);

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
  return { promise, resolve, reject };
}

describe('quitting the application', () => {
  it('a change not yet autosaved is saved before the window goes', async () => {
    const host = new FakeHost('compose-c1');
    host.answer = (cmd) => (cmd === 'save_draft' ? 'd1' : null);
    const el = await mount(host, setup());
    type(field(el, 'To'), 'bob@@example');
    await quitRequest();
    await flush();
    const save = host.calls.find((c) => c.cmd === 'save_draft')!.payload as Record<string, any>;
    expect(save.message.to).toEqual([{ name: null, email: 'bob@@example' }]);
    expect(cmds(host).indexOf('plugin:window|destroy')).toBeGreaterThan(cmds(host).indexOf('save_draft'));
    expect(quitSteps(host)).toEqual(['saving']);
  });

  // The close step's save holds the quit as a send does: the host then asks
  // the person, past its time bound, before it ends with the save running.
  it.each([
    ['the quit itself runs the close step', false],
    ['the window was already closing from its title bar', true],
  ])('a save held by a slow server holds the quit until it ends: %s', async (_n, closeFirst) => {
    const host = new FakeHost('compose-c1');
    const saved = deferred<string>();
    host.answer = (cmd) => (cmd === 'save_draft' ? saved.promise : null);
    const el = await mount(host, setup());
    type(field(el, 'Subject'), 'Plans');
    if (closeFirst) await closeRequest();
    await quitRequest();
    await flush();
    expect(cmds(host)).toContain('save_draft');
    expect(quitSteps(host)).toEqual(['saving']);
    expect(cmds(host)).not.toContain('plugin:window|destroy');
    saved.resolve('d1');
    await flush();
    expect(quitSteps(host)).toEqual(['saving']);
    expect(cmds(host)).toContain('plugin:window|destroy');
  });

  // A window whose draft cannot be saved asks, as its close button does;
  // while the question is open the host's time bound must not end the
  // application ("hold"), and a window the user keeps calls the quit off.
  it.each([
    ['Cancel', ['saving', 'hold', 'stay'], false],
    ['Discard', ['saving', 'hold'], true],
  ])('a failed save asks; the answer %s', async (answer, steps, destroyed) => {
    const host = new FakeHost('compose-c1');
    host.answer = (cmd) => {
      if (cmd === 'save_draft') throw 'NO [OVERQUOTA] Quota exceeded';
      if (cmd === 'plugin:dialog|message') return answer;
      return null;
    };
    const el = await mount(host, setup());
    type(field(el, 'Subject'), 'Plans');
    await quitRequest();
    await flush();
    expect(cmds(host)).toContain('plugin:dialog|message');
    expect(quitSteps(host)).toEqual(steps);
    expect(cmds(host).includes('plugin:window|destroy')).toBe(destroyed);
  });

  // A terminal's Ctrl+C ends the web process with the host: the page comes
  // back from what the host kept and is asked again before its form is
  // there; it saves that form, not nothing.
  it('a page that starts again during a quit saves what the host kept before the window goes', async () => {
    const host = new FakeHost('compose-c1');
    const memory = window_memory(host);
    Object.assign(memory, {
      setup: setup(),
      form: {
        form: { to: 'ann@y.test', cc: '', bcc: '', subject: 'Kept', from: 'me@x.test', showBcc: false, showFrom: false, format: 'html', attachments: [], signature: '', sending: false, error: null, draftState: 'none' },
        body: '<p>Typed before the page ended.</p>', dark: false, draftId: null, dirty: true, reading: [], handled: { send: 0, save: 0 }, askBeforeSend: false,
      },
    });
    const answered = deferred<null>();
    const kept = memory.answer.bind(memory);
    memory.answer = (cmd, args, next) => (cmd === 'compose_state' ? answered.promise.then(() => kept(cmd, args, next)) : kept(cmd, args, next));
    host.answer = (cmd) => (cmd === 'save_draft' ? 'd1' : null);
    const el = await mount(host, setup());
    await quitRequest();
    await flush();
    expect(cmds(host)).not.toContain('plugin:window|destroy');
    answered.resolve(null);
    await flush();
    await flush();
    const save = host.calls.find((c) => c.cmd === 'save_draft')?.payload as Record<string, any> | undefined;
    expect(save?.message.subject).toBe('Kept');
    expect(cmds(host).indexOf('plugin:window|destroy')).toBeGreaterThan(cmds(host).indexOf('save_draft'));
    expect(quitSteps(host)).toEqual(['saving']);
    expect(el).toBeTruthy();
  });

  it.each([
    ['a send that succeeds closes the window', null, ['sending'], true],
    ['a send that fails keeps the window and calls the quit off', '451 Try again later', ['sending', 'stay'], false],
  ])('%s', async (_n, failure, steps, destroyed) => {
    const host = new FakeHost('compose-c1');
    const sent = deferred<null>();
    host.answer = (cmd) => (cmd === 'send_message' ? sent.promise : null);
    const el = await mount(host, setup());
    type(field(el, 'To'), 'ann@y.test');
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    await quitRequest();
    await flush();
    expect(cmds(host)).not.toContain('plugin:window|destroy');
    if (failure) sent.reject(failure);
    else sent.resolve(null);
    await flush();
    expect(quitSteps(host)).toEqual(steps);
    expect(cmds(host).includes('plugin:window|destroy')).toBe(destroyed);
    if (failure) expect(el.querySelector('.compose-error')?.textContent).toBe(failure);
  });
});

// The title bar's close while Send or Delete Draft runs: the window waits
// for it, so a failed send keeps the message, and a finished one still
// removes its draft and tells the main window.
describe('closing while Send runs', () => {
  const draft = { id: 'd7', folderId: 'Drafts', from: null, to: [], cc: [], bcc: [], replyTo: [], subject: 'Old', html: null, text: 'x', attachments: [], references: [] };
  it.each([
    ['a send that succeeds removes the held draft, tells the main window and closes', 1, null],
    ['a send that fails keeps the window with its error and fields', 1, '451 4.3.0 Try again later'],
    ['a second close request does not cut a failing send off', 2, '451 4.3.0 Try again later'],
    ['a second close request does not cut a succeeding send off', 2, null],
  ])('%s', async (_n, requests, failure) => {
    const host = new FakeHost('compose-c1');
    const sent = deferred<null>();
    host.answer = (cmd) => (cmd === 'send_message' ? sent.promise : null);
    const el = await mount(host, setup({ request: { mode: 'new', draft: draft as never } }));
    type(field(el, 'To'), 'ann@y.test');
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    for (let i = 0; i < requests; i++) await closeRequest();
    await flush();
    expect(cmds(host)).not.toContain('plugin:window|destroy');
    if (failure) sent.reject(failure);
    else sent.resolve(null);
    await flush();
    expect(cmds(host)).not.toContain('save_draft');
    if (failure) {
      expect(cmds(host)).not.toContain('plugin:window|destroy');
      expect(el.querySelector('.compose-error')?.textContent).toBe(failure);
      expect(field(el, 'To').value).toBe('ann@y.test');
      expect(el.querySelector('.send-btn')?.textContent).toBe('Send');
      expect(emitted(host, 'compose-sent')).toEqual([]);
      // The window is open as before: the next close saves the change.
      await closeRequest();
      await flush();
      expect(cmds(host)).toContain('save_draft');
      expect(cmds(host)).toContain('plugin:window|destroy');
    } else {
      expect(host.calls.find((c) => c.cmd === 'delete_draft')?.payload).toMatchObject({ draftId: 'd7' });
      expect(emitted(host, 'compose-sent')).toEqual([{ accountId: 'acc', recipients: ['ann@y.test'] }]);
      expect(emitted(host, 'compose-draft')).toEqual([{ accountId: 'acc', composeId: 'c1', draftId: null, replaced: 'd7' }]);
      expect(cmds(host).indexOf('plugin:window|destroy')).toBeGreaterThan(cmds(host).indexOf('delete_draft'));
    }
  });

  it.each([
    ['removed: the main window hears only that it went', null],
    ['named by a Message-ID two drafts share: the main window hears it stayed, and why', NOT_UNIQUE],
  ])('the draft of a message that went, %s', async (_n, failure) => {
    const host = new FakeHost('compose-c1');
    host.answer = (cmd) => {
      if (cmd === 'delete_draft' && failure) throw failure;
      return null;
    };
    const el = await mount(host, setup({ request: { mode: 'new', draft: draft as never } }));
    type(field(el, 'To'), 'ann@y.test');
    await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    expect(host.calls.find((c) => c.cmd === 'delete_draft')?.payload).toMatchObject({ draftId: 'd7' });
    expect(emitted(host, 'compose-sent')).toEqual([{ accountId: 'acc', recipients: ['ann@y.test'], ...(failure ? { draftKept: failure } : {}) }]);
    expect(cmds(host)).toContain('plugin:window|destroy');
  });

  it.each([
    ['while the draft is being removed, the close waits and the main window hears of it', 'Delete', true],
    ['while the question is open and the user keeps the draft, the close goes on as usual', 'Cancel', false],
  ])('Delete Draft: %s', async (_n, answer, removed) => {
    const host = new FakeHost('compose-c1');
    const asked = deferred<string>();
    const gone = deferred<null>();
    host.answer = (cmd) => {
      if (cmd === 'plugin:dialog|message') return asked.promise;
      if (cmd === 'delete_draft') return gone.promise;
      if (cmd === 'save_draft') return 'd8';
      return null;
    };
    const el = await mount(host, setup({ request: { mode: 'new', draft: draft as never } }));
    type(field(el, 'Subject'), 'Changed');
    await act(async () => el.querySelector<HTMLButtonElement>('[aria-label="Delete Draft"]')!.click());
    await flush();
    if (removed) {
      asked.resolve(answer);
      await flush();
      expect(cmds(host)).toContain('delete_draft');
      await closeRequest();
      await flush();
      expect(cmds(host)).not.toContain('plugin:window|destroy');
      gone.resolve(null);
    } else {
      await closeRequest();
      await flush();
      expect(cmds(host)).not.toContain('plugin:window|destroy');
      asked.resolve(answer);
    }
    await flush();
    expect(cmds(host)).toContain('plugin:window|destroy');
    if (removed) {
      expect(cmds(host)).not.toContain('save_draft');
      expect(emitted(host, 'compose-draft')).toEqual([{ accountId: 'acc', composeId: 'c1', draftId: null, replaced: 'd7' }]);
    } else {
      expect(cmds(host)).not.toContain('delete_draft');
      expect(host.calls.find((c) => c.cmd === 'save_draft')?.payload).toMatchObject({ replaceId: 'd7' });
      expect(cmds(host).indexOf('plugin:window|destroy')).toBeGreaterThan(cmds(host).indexOf('save_draft'));
    }
  });
});

// An IMAP draft id is a UID, which names another draft once Drafts is
// made again on the server: the window names the draft it replaces or
// removes by the UIDVALIDITY it was opened (listed) or saved under, and
// tells the main window under which one its draft was saved.
describe('the identity of the draft a window holds', () => {
  const draft = { id: '1', folderId: 'Drafts', from: null, to: [], cc: [], bcc: [], replyTo: [], subject: 'Old', html: null, text: 'x', attachments: [], references: [] };
  it.each([
    ['the save that replaces the draft it opened, then the close', 'close'],
    ['the removal after a send', 'send'],
  ])('%s', async (_n, end) => {
    const host = new FakeHost('compose-c1');
    host.answer = (cmd) => (cmd === 'save_draft' ? { draftId: '2', uidValidity: 42 } : null);
    const el = await mount(host, setup({ request: { mode: 'new', draft: draft as never }, draftUidValidity: 41 }));
    type(field(el, 'To'), 'ann@y.test');
    if (end === 'close') await closeRequest();
    else await act(async () => el.querySelector<HTMLButtonElement>('.send-btn')!.click());
    await flush();
    if (end === 'close') {
      expect(host.calls.find((c) => c.cmd === 'save_draft')?.payload).toMatchObject({ replaceId: '1', uidValidity: 41 });
      expect(emitted(host, 'compose-draft')).toEqual([{ accountId: 'acc', composeId: 'c1', draftId: '2', replaced: '1', uidValidity: 42 }]);
    } else {
      expect(host.calls.find((c) => c.cmd === 'delete_draft')?.payload).toMatchObject({ draftId: '1', uidValidity: 41 });
    }
  });
});

describe('Delete Draft while the first save runs', () => {
  it('waits for the save and deletes the draft it created', async () => {
    const host = new FakeHost('compose-c1');
    const saved = deferred<string>();
    host.answer = (cmd) => {
      if (cmd === 'save_draft') return saved.promise;
      if (cmd === 'plugin:dialog|message') return 'Delete';
      return null;
    };
    const el = await mount(host, setup());
    type(field(el, 'Subject'), 'Plans');
    // The window's close step flushes the change: the first save starts.
    await closeRequest();
    await flush();
    expect(cmds(host)).toContain('save_draft');
    await act(async () => el.querySelector<HTMLButtonElement>('[aria-label="Delete Draft"]')!.click());
    await flush();
    expect(cmds(host)).toContain('plugin:dialog|message');
    expect(cmds(host)).not.toContain('delete_draft');
    saved.resolve('d1');
    await flush();
    const del = host.calls.find((c) => c.cmd === 'delete_draft')!.payload;
    expect(del).toMatchObject({ draftId: 'd1' });
    expect(emitted(host, 'compose-draft').at(-1)).toEqual({ accountId: 'acc', composeId: 'c1', draftId: null, replaced: 'd1' });
  });
});

describe('the editor area', () => {
  it('quoted HTML sits in a body area of its own, below the controls', async () => {
    const host = new FakeHost('compose-c1');
    const source = {
      id: '1', folderId: 'INBOX', from: { name: 'Ann', email: 'ann@y.test' }, to: [account], cc: [], bcc: [], replyTo: [],
      subject: 'Hi', date: null, html: '<div style="position:fixed;inset:0;z-index:9999">cover</div><script>alert(1)</script>',
      text: null, attachments: [], references: [], messageIdHeader: null,
    };
    const el = await mount(host, setup({ request: { mode: 'reply', source: source as never } }));
    const body = el.querySelector('.compose-body')!;
    expect(body.parentElement!.className).toBe('compose-body-area');
    expect(body.innerHTML).not.toContain('<script');
    expect(body.querySelector('blockquote[type="cite"]')?.textContent).toContain('cover');
    expect(document.activeElement).toBe(body);
  });
});

describe('what enters the editor', () => {
  // Content that reaches the editor past the message sanitiser (a window's
  // content kept over a restart of its page, a signature block) is parsed
  // by the live page: it is cleaned there with the editor's own profile.
  it.each([
    ['an image with a handler', '<p>a</p><img src="x.png" onerror="window.__hit=1">', 'img[onerror]'],
    ['a script', '<p>a</p><script>window.__hit=1</script>', 'script'],
    ['a style sheet that would restyle the window', '<p>a</p><style>.compose-head{display:none}</style>', 'style'],
    ['a form control', '<p>a</p><input value="x">', 'input'],
  ])('a kept body with %s', async (_n, body, selector) => {
    const host = new FakeHost('compose-c1');
    Object.assign(window_memory(host), {
      setup: setup(),
      form: {
        form: { to: '', cc: '', bcc: '', subject: '', from: 'me@x.test', showBcc: false, showFrom: false, format: 'html', attachments: [], signature: '', sending: false, error: null, draftState: 'none' },
        body, dark: false, draftId: null, dirty: false, reading: [], handled: { send: 0, save: 0 }, askBeforeSend: false,
      },
    });
    const el = await mount(host, setup());
    const editor = el.querySelector('.compose-body')!;
    expect(editor.textContent).toContain('a');
    expect(editor.querySelector(selector)).toBeNull();
  });
});

describe('format and dark editing', () => {
  const source = (html: string) => ({
    id: '1', folderId: 'INBOX', from: { name: 'Ann', email: 'ann@y.test' }, to: [account], cc: [], bcc: [], replyTo: [],
    subject: 'Hi', date: null, html, text: null, attachments: [], references: [], messageIdHeader: '<m@y>',
  });

  it('switching to plain text asks first when there is formatting; cancelled, nothing changes', async () => {
    const host = new FakeHost('compose-c1');
    let answer = 'Cancel';
    host.answer = (cmd) => (cmd === 'plugin:dialog|message' ? answer : null);
    const el = await mount(host, setup({ request: { mode: 'reply', source: source('<p><b>bold</b> and <a href="https://x.test/">site</a></p>') as never } }));
    const picker = el.querySelector<HTMLSelectElement>('select.format-picker')!;
    const choose = (v: string) =>
      act(async () => {
        picker.value = v;
        picker.dispatchEvent(new Event('change', { bubbles: true }));
      });
    await choose('plain');
    await flush();
    const ask = host.calls.find((c) => c.cmd === 'plugin:dialog|message')!.payload as { message: string; buttons: unknown };
    expect(ask).toMatchObject({
      message: 'Switching to plain text removes formatting, links and images from this message.',
      buttons: { OkCancelCustom: ['Switch', 'Cancel'] },
    });
    expect(el.querySelector('.format-bar')).not.toBeNull();
    expect(el.querySelector('.compose-body b')).not.toBeNull();
    answer = 'Switch';
    await choose('plain');
    await flush();
    const body = el.querySelector('.compose-body')!;
    expect(el.querySelector('.format-bar')).toBeNull();
    expect(body.classList.contains('plain')).toBe(true);
    expect(body.querySelector('b, a')).toBeNull();
    expect(body.textContent).toContain('site <https://x.test/>');
    await choose('html');
    expect(el.querySelector('.format-bar')).not.toBeNull();
    expect(body.querySelector('b')).toBeNull();
  });

  it('switching from plain text to HTML keeps the typed lines as seen', async () => {
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup({ composeFormat: 'plain' }));
    const body = el.querySelector<HTMLElement>('.compose-body')!;
    body.replaceChildren('Line one.\nLine two.\n\nLine four.');
    const picker = el.querySelector<HTMLSelectElement>('select.format-picker')!;
    await act(async () => {
      picker.value = 'html';
      picker.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(body.classList.contains('plain')).toBe(false);
    expect(body.innerHTML).toBe('Line one.<br>Line two.<br><br>Line four.');
  });

  it.each([
    ['a message in black and grey gets dark editing without those colours', '<p style="color:#000000">dark <span style="color:#333">grey</span></p>', true],
    ['a message with coloured text keeps the light sheet', '<p style="color:#c00000">red</p>', false],
  ])('%s', async (_n, html, dark) => {
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup({ dark: true, request: { mode: 'reply', source: source(html) as never } }));
    const body = el.querySelector('.compose-body')!;
    expect(body.classList.contains('dark')).toBe(dark);
    if (dark) expect(body.innerHTML).not.toMatch(/#000000|#333/);
    else expect(body.innerHTML).toContain('#c00000');
  });
});

describe('signature picker', () => {
  it('replaces the block in place, and None removes it', async () => {
    const host = new FakeHost('compose-c1');
    const signatures = {
      signatures: [
        { id: 's1', name: 'Work', html: '<p>Work sig</p>' },
        { id: 's2', name: '', html: '<p onclick="x()">Home sig</p>' },
      ],
      accountDefaults: { acc: 's1' }, placeAboveQuote: true, matchFont: false,
    };
    const el = await mount(host, setup({ alwaysShowFrom: true, signatures }));
    const body = el.querySelector('.compose-body')!;
    expect(body.querySelector('.qv-signature')!.getAttribute('data-signature')).toBe('s1');
    const picker = el.querySelector<HTMLSelectElement>('select.signature-picker')!;
    expect([...picker.options].map((o) => o.textContent)).toEqual(['None', 'Work', 'Untitled']);
    await act(async () => {
      picker.value = 's2';
      picker.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(body.querySelectorAll('.qv-signature').length).toBe(1);
    expect(body.querySelector('.qv-signature')!.innerHTML).toBe('<p>Home sig</p>');
    await act(async () => {
      picker.value = '';
      picker.dispatchEvent(new Event('change', { bubbles: true }));
    });
    expect(body.querySelector('.qv-signature')).toBeNull();
  });

  // Enter at the end of the signature: the engine puts the new line in a
  // copy of the signature's block, attributes and all.
  it('a line typed below the signature is the person\'s text, whichever signature is chosen', async () => {
    const host = new FakeHost('compose-c1');
    const signatures = {
      signatures: [{ id: 's1', name: 'Work', html: '<p>Work sig</p>' }],
      accountDefaults: { acc: 's1' }, placeAboveQuote: true, matchFont: false,
    };
    const el = await mount(host, setup({ alwaysShowFrom: true, signatures }));
    const body = el.querySelector<HTMLElement>('.compose-body')!;
    const sig = body.querySelector('.qv-signature')!;
    const typed = sig.cloneNode(false) as HTMLElement;
    typed.textContent = 'PS bring slides.';
    sig.after(typed);
    body.dispatchEvent(new InputEvent('input', { inputType: 'insertParagraph', bubbles: true }));
    const picker = el.querySelector<HTMLSelectElement>('select.signature-picker')!;
    const choose = (v: string) =>
      act(async () => {
        picker.value = v;
        picker.dispatchEvent(new Event('change', { bubbles: true }));
      });
    await choose('');
    expect(body.textContent).toContain('PS bring slides.');
    expect(body.querySelector('.qv-signature, [data-signature]')).toBeNull();
    await choose('s1');
    expect(body.textContent).toContain('PS bring slides.');
    expect(body.querySelectorAll('.qv-signature').length).toBe(1);
  });
});
