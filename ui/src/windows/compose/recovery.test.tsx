import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import type { KeptCompose } from '../../bridge/types';
import type { ComposeSetup } from '../../features/compose/types';
import { flush, mount, restart, setup, type, unmount, window_memory } from './compose_test_mount';
import type { FormState } from './model';
import { from_kept, recovered_form, type ComposeRecord } from './recovery';
import { KEEP_INTERVAL_MS } from './use_keep_recovery';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
vi.setConfig({ testTimeout: 30_000 });

afterEach(() => {
  unmount();
  vi.useRealTimers();
});

const form: FormState = {
  to: 'bob@y.test', cc: '', bcc: 'eve@y.test', subject: 'Plans', from: 'me@x.test', showBcc: true, showFrom: false,
  format: 'html', attachments: [], signature: '', sending: false, error: null, draftState: 'saved',
};

function record(over: Partial<ComposeRecord> = {}): ComposeRecord {
  return {
    form, body: '<div>Typed before the crash</div>', dark: false, draftId: 'd1', dirty: true, reading: [],
    askBeforeSend: false, ...over,
  };
}

function kept(r: ComposeRecord, over: Partial<KeptCompose> = {}): KeptCompose {
  return { setup: setup(), form: r, files: {}, sends: 0, saves: 0, mayHaveSent: false, sending: false, saving: false, sent: false, ...over };
}

// A host that kept `r` for the window, with the tally `over` gives.
function host_with(r: ComposeRecord, over: Partial<KeptCompose> = {}): FakeHost {
  const host = new FakeHost('compose-c1');
  Object.assign(window_memory(host), { setup: setup(), form: r, ...over, files: new Map(Object.entries(over.files ?? {})) });
  return host;
}

const cmds = (host: FakeHost) => host.calls.map((c) => c.cmd);
const field = (el: HTMLElement, label: string) => el.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;

describe('the kept record', () => {
  it('comes back as written; a record this page did not write is none', () => {
    expect(from_kept(kept(record()))).toMatchObject({ ...record(), pending: [], dropped: [] });
    for (const bad of [{ ...kept(record()), setup: null }, { ...kept(record()), form: 'x' }, kept({ ...record(), body: 5 as never })])
      expect(from_kept(bad as KeptCompose)).toBeNull();
  });

  it('takes the contents the host kept; an added file it did not keep is named', () => {
    const carried = { key: 'k1', name: 'a.pdf', size: 10, mimeType: 'application/pdf', from: { folderId: 'INBOX', messageId: '7', attachmentId: '1' } };
    const added = { key: 'k2', name: 'b.bin', size: 3, mimeType: 'application/octet-stream' };
    const lost = { key: 'k3', name: 'c.pdf', size: 3, mimeType: 'application/pdf' };
    const r = from_kept(kept(record({ form: { ...form, attachments: [carried, added, lost] } }), { files: { k1: 'QQ==', k2: 'Qg==' } }))!;
    expect(r.form.attachments).toEqual([carried, { ...added, data: 'Qg==' }]);
    expect([...r.fetched]).toEqual([['k1', 'QQ==']]);
    expect(recovered_form(r).error).toBe('The window had to start again and could not keep the attached file c.pdf. Attach it again.');
  });

  it('a step the host has running, a send that went, or a step the page was cut off in is looked for; the send doubt is the host\'s or the page\'s', () => {
    const cases: [Partial<KeptCompose>, Partial<ComposeRecord>, string[], boolean][] = [
      [{}, {}, [], false],
      [{ sends: 1, sending: true }, {}, ['send'], false],
      [{ sends: 1, sent: true }, {}, ['send'], false],
      [{ sends: 1 }, {}, [], false],
      [{ sends: 1 }, { form: { ...form, sending: true } }, ['send'], false],
      [{ saves: 1, saving: true }, {}, ['save'], false],
      [{ saves: 1 }, { form: { ...form, draftState: 'saving' } }, ['save'], false],
      [{ saves: 1 }, {}, [], false],
      [{ mayHaveSent: true }, {}, [], true],
      [{}, { askBeforeSend: true }, [], true],
    ];
    for (const [steps, page, pending, ask] of cases) {
      const r = from_kept(kept(record(page), steps))!;
      expect([r.pending.map((p) => p.kind), r.askBeforeSend]).toEqual([pending, ask]);
    }
  });

  it("the draft is the host's once a save or removal of the window ended", () => {
    const cases: [KeptCompose['draft'], string | null][] = [[undefined, 'd1'], [{ id: 'd5' }, 'd5'], [{ id: null }, null]];
    for (const [draft, want] of cases) expect(from_kept(kept(record(), draft ? { draft } : {}))!.draftId).toBe(want);
  });

  it('starts again with nothing under way but a send the page did not see end', () => {
    const cases: [FormState['draftState'], string | null, number, FormState['draftState'], boolean][] = [
      ['saving', 'd1', 0, 'saved', false],
      ['saving', null, 0, 'none', false],
      ['error', 'd1', 0, 'error', false],
      ['saved', 'd1', 1, 'saved', true],
    ];
    for (const [state, draftId, sends, want, sending] of cases) {
      const f = recovered_form(from_kept(kept(record({ draftId, form: { ...form, draftState: state, sending: true, error: 'boom' } }), { sends, sending: sends > 0 }))!);
      expect([f.draftState, f.sending, f.error]).toEqual([want, sending, null]);
    }
  });
});

describe('a compose window whose page starts again', () => {
  it('keeps its form and editor while the user types', async () => {
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup());
    type(field(el, 'Subject'), 'Plans');
    const editor = el.querySelector<HTMLElement>('.compose-body')!;
    await act(async () => {
      editor.innerHTML = '<div>Hello there</div>';
    });
    await vi.waitFor(() => {
      const m = window_memory(host);
      const r = m.form as ComposeRecord | null;
      expect(r?.form.subject).toBe('Plans');
      expect(r?.body).toContain('Hello there');
      expect(r?.dirty).toBe(true);
      expect((m.setup as ComposeSetup | null)?.account.id).toBe('acc');
    });
  });

  it('hands the host what was typed last when the page unloads, before the next write was due', async () => {
    vi.useFakeTimers();
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup());
    await act(() => vi.advanceTimersByTimeAsync(KEEP_INTERVAL_MS * 2));
    const editor = el.querySelector<HTMLElement>('.compose-body')!;
    await act(async () => {
      editor.innerHTML = '<div>Last words.</div>';
    });
    await act(async () => void window.dispatchEvent(new Event('pagehide')));
    expect((window_memory(host).form as ComposeRecord | null)?.body).toContain('Last words.');
  });

  it('comes back from the kept record without asking the main window, and saves into the same draft', async () => {
    const host = host_with(record());
    host.answer = (cmd) => (cmd === 'save_draft' ? 'd2' : null);
    // A set-up delivered anyway is ignored: the kept one is the window's.
    const el = await mount(host, setup({ request: { mode: 'new', to: 'other@y.test' } }));
    // (On a loaded machine autosave may already have told the main window of
    // a new draft: only the question for a set-up counts here.)
    const ready = (c: { cmd: string; payload: unknown }) => c.cmd === 'plugin:event|emit_to' && (c.payload as { event: string }).event === 'compose-ready';
    expect(host.calls.some(ready)).toBe(false);
    expect([field(el, 'To').value, field(el, 'Subject').value, field(el, 'Bcc').value]).toEqual(['bob@y.test', 'Plans', 'eve@y.test']);
    expect(el.querySelector('.compose-body')!.textContent).toBe('Typed before the crash');
    expect(el.querySelector('.draft-state')!.textContent).toBe('Draft saved');
    // The change not saved before is saved now, replacing the draft held.
    await act(async () => (window.__QUORVANE__ as FakeHost).deliver('close-requested', null));
    await flush();
    const save = host.calls.find((c) => c.cmd === 'save_draft');
    expect(save?.payload).toMatchObject({ replaceId: 'd1' });
    expect(cmds(host)).toContain('plugin:window|destroy');
  });

  it('with everything saved, closes without saving again', async () => {
    const host = host_with(record({ dirty: false }));
    await mount(host, setup());
    await act(async () => (window.__QUORVANE__ as FakeHost).deliver('close-requested', null));
    await flush();
    expect(cmds(host)).not.toContain('save_draft');
    expect(cmds(host)).toContain('plugin:window|destroy');
  });
});

// The person types, the page ends and comes back, and they type on: the
// next keys land in the field that had the focus, where its caret was.
describe('the caret of a window whose page starts again', () => {
  const input = (label: string) => document.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
  const editor = () => document.querySelector<HTMLElement>('.compose-body')!;
  const select = (node: Node, offset: number) => {
    const r = document.createRange();
    r.setStart(node, offset);
    r.collapse(true);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(r);
  };
  // Keys as they reach the focused field: an input takes them at its
  // selection, the editor at the document's selection.
  const keys = (text: string) =>
    act(() => {
      const f = document.activeElement;
      if (f instanceof HTMLInputElement) {
        const [a, b] = [f.selectionStart ?? f.value.length, f.selectionEnd ?? f.value.length];
        type(f, f.value.slice(0, a) + text + f.value.slice(b));
        return;
      }
      const sel = document.getSelection()!;
      if (!f || !editor().contains(f) || sel.rangeCount === 0) return;
      const r = sel.getRangeAt(0);
      r.deleteContents();
      r.insertNode(document.createTextNode(text));
    });

  // A click puts the caret there: the button goes up in the field.
  const clicked = (el: Element) => el.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
  type Place = () => void;
  it.each<[string, Place, string, { to: string; subject: string; body: string }]>([
    [
      'the focus in the Subject, its caret at the end',
      () => {
        input('Subject').focus();
        input('Subject').setSelectionRange(7, 7);
        clicked(input('Subject'));
      },
      ' tomorrow',
      { to: 'bob@y.test', subject: 'Meeting tomorrow', body: 'w001 w002 w004' },
    ],
    [
      'the focus in To, its caret inside the address',
      () => {
        input('To').focus();
        input('To').setSelectionRange(3, 3);
        clicked(input('To'));
      },
      'by',
      { to: 'bobby@y.test', subject: 'Meeting', body: 'w001 w002 w004' },
    ],
    [
      'the caret in the body mid-text',
      () => {
        editor().focus();
        select(editor().firstChild!.firstChild!, 'w001 w002 '.length);
        clicked(editor());
      },
      'w003 ',
      { to: 'bob@y.test', subject: 'Meeting', body: 'w001 w002 w003 w004' },
    ],
    [
      'the caret at the end of the body',
      () => {
        editor().focus();
        select(editor().lastChild!.firstChild!, 'w001 w002 w004'.length);
        clicked(editor());
      },
      ' w005',
      { to: 'bob@y.test', subject: 'Meeting', body: 'w001 w002 w004 w005' },
    ],
  ])('%s', async (_n, place, typed, want) => {
    const host = new FakeHost('compose-c1');
    const el = await mount(host, setup());
    type(field(el, 'To'), 'bob@y.test');
    type(field(el, 'Subject'), 'Meeting');
    await act(async () => {
      editor().innerHTML = '<div>w001 w002 w004</div>';
    });
    act(place);
    await act(() => new Promise((r) => setTimeout(r, KEEP_INTERVAL_MS * 3)));
    await restart(host, setup());
    await keys(typed);
    expect({ to: input('To').value, subject: input('Subject').value, body: editor().textContent }).toEqual(want);
  });
});

// The page ended while Send or a draft save ran: the host went on with it,
// but its answer was lost with the page.
describe('a window that comes back during a send or a save', () => {
  const summary = (id: string, folderId: string) => ({
    id, folderId, from: null, to: [{ name: null, email: 'bob@y.test' }], subject: 'Plans', preview: '', date: new Date().toISOString(),
    unread: false, flagged: false, flagColor: null, hasAttachments: false, attachmentNames: [], attachmentPlaces: [], mailKind: null,
    mailKindReason: null, threadKey: null, logoDomain: null,
  });
  const page = (messages: unknown[]) => ({ messages, total: messages.length, hasMore: false });
  const emitted = (host: FakeHost, event: string) =>
    host.calls.filter((c) => c.cmd === 'plugin:event|emit_to' && (c.payload as { event: string }).event === event).map((c) => (c.payload as { payload: unknown }).payload);

  // The host's word on the window's last step, as compose_step_outcome answers it.
  const told = (step: string, answer: unknown) => (cmd: string, args: unknown) =>
    cmd === 'compose_step_outcome' && (args as { step: string }).step === step ? answer : undefined;
  const older_host = (cmd: string) => {
    if (cmd === 'compose_step_outcome') throw 'Command compose_step_outcome not found';
    return undefined;
  };
  // The host counted a send (or a save) the page did not see end.
  const pending_send = () => host_with(record({ form: { ...form, sending: true } }), { sends: 1, sending: true });
  const pending_save = () => host_with(record(), { saves: 1, saving: true });
  const send_button = (el: HTMLElement) => el.querySelector<HTMLButtonElement>('.send-btn')!;
  const error = (el: HTMLElement) => el.querySelector('.compose-error')?.textContent ?? null;

  it('a send the host saw go is finished, not offered again', async () => {
    const host = pending_send();
    // A copy of another message with the same subject and To in Sent is no sign either way.
    host.answer = (cmd, args) => told('send', { kind: 'sent' })(cmd, args) ?? (cmd === 'list_messages' ? page([]) : null);
    await mount(host, setup());
    await flush();
    expect(cmds(host)).not.toContain('send_message');
    expect(cmds(host)).not.toContain('save_draft');
    expect(cmds(host)).not.toContain('list_messages');
    expect(host.calls.find((c) => c.cmd === 'delete_draft')?.payload).toMatchObject({ draftId: 'd1' });
    expect(emitted(host, 'compose-sent')).toEqual([{ accountId: 'acc', recipients: ['bob@y.test', 'eve@y.test'] }]);
    expect(cmds(host)).toContain('plugin:window|destroy');
  });

  it('a send the host saw go whose draft could not be removed tells the main window it stayed', async () => {
    const host = pending_send();
    const why = "More than one message in its folder has its Message-ID, so which one is meant can't be told";
    host.answer = (cmd, args) => {
      if (cmd === 'delete_draft') throw why;
      return told('send', { kind: 'sent' })(cmd, args) ?? null;
    };
    await mount(host, setup());
    await flush();
    expect(emitted(host, 'compose-sent')).toEqual([{ accountId: 'acc', recipients: ['bob@y.test', 'eve@y.test'], draftKept: why }]);
    expect(cmds(host)).toContain('plugin:window|destroy');
  });

  it('a send still running keeps Send off until the host answers', async () => {
    const host = pending_send();
    let answer: (o: unknown) => void = () => {};
    host.answer = (cmd) => (cmd === 'compose_step_outcome' ? new Promise((r) => (answer = r)) : null);
    const el = await mount(host, setup());
    await flush();
    expect(send_button(el).disabled).toBe(true);
    expect(send_button(el).textContent).toBe('Sending…');
    expect(error(el)).toBeNull();
    await act(async () => answer({ kind: 'sent' }));
    await flush();
    expect(emitted(host, 'compose-sent')).toHaveLength(1);
    expect(cmds(host)).toContain('plugin:window|destroy');
  });

  it.each<[string, unknown, string | null]>([
    ['the host saw the send fail: its text is shown', { kind: 'sendFailed', error: 'SMTP: temporary error (451)' }, 'SMTP: temporary error (451)'],
    ['the send never reached the host: nothing went', null, null],
  ])('%s, and Send sends without asking', async (_n, outcome, shown) => {
    const host = pending_send();
    host.answer = (cmd, args) => told('send', outcome)(cmd, args) ?? null;
    const el = await mount(host, setup());
    await flush();
    expect(error(el)).toBe(shown);
    expect(cmds(host)).not.toContain('delete_draft');
    expect(cmds(host)).not.toContain('plugin:window|destroy');
    expect(send_button(el).disabled).toBe(false);
    await act(async () => send_button(el).click());
    await flush();
    expect(cmds(host)).not.toContain('plugin:dialog|message');
    expect(cmds(host).filter((c) => c === 'send_message').length).toBe(1);
  });

  it('the host saw the send end unconfirmed: its text is shown, and Send asks first', async () => {
    const host = pending_send();
    const unconfirmed = 'The server did not confirm the message; it may have been sent.';
    host.answer = (cmd, args) =>
      told('send', { kind: 'sendFailed', error: unconfirmed })(cmd, args) ?? (cmd === 'plugin:dialog|message' ? 'Cancel' : null);
    const el = await mount(host, setup());
    await flush();
    expect(error(el)).toBe(unconfirmed);
    await act(async () => send_button(el).click());
    await flush();
    const ask = host.calls.find((c) => c.cmd === 'plugin:dialog|message')?.payload as { message: string } | undefined;
    expect(ask?.message).toBe('This message may have been sent already. Send it again?');
    expect(cmds(host)).not.toContain('send_message');
  });

  // A window that went while its send may have gone leaves that doubt on
  // its draft: a window opened on the draft later hears it from the host
  // with its first record, and its Send asks first.
  it.each<[string, boolean, number]>([
    ['the host doubts the draft: Send asks, and Cancel sends nothing', true, 0],
    ['no doubt: Send sends', false, 1],
  ])('a window opened on a draft: %s', async (_n, doubt, sends) => {
    const host = new FakeHost('compose-c1');
    window_memory(host).mayHaveSent = doubt;
    host.answer = (cmd) => (cmd === 'plugin:dialog|message' ? 'Cancel' : null);
    const el = await mount(host, setup());
    type(field(el, 'To'), 'bob@y.test');
    await act(() => new Promise((r) => setTimeout(r, KEEP_INTERVAL_MS * 2)));
    await act(async () => send_button(el).click());
    await flush();
    const ask = host.calls.find((c) => c.cmd === 'plugin:dialog|message')?.payload as { message: string } | undefined;
    expect(ask?.message ?? null).toBe(doubt ? 'This message may have been sent already. Send it again?' : null);
    expect(cmds(host).filter((c) => c === 'send_message').length).toBe(sends);
  });

  it.each([
    ['the user answers Cancel: nothing is sent', 'Cancel', 0],
    ['the user answers Send: it goes', 'Send', 1],
  ])('the host cannot be asked, though Sent holds a copy like it: the window warns, and Send asks first; %s', async (_n, answer, sends) => {
    const host = pending_send();
    host.answer = (cmd) => {
      older_host(cmd);
      if (cmd === 'list_messages') return page([summary('s1', 'Sent')]);
      if (cmd === 'plugin:dialog|message') return answer;
      return null;
    };
    const el = await mount(host, setup());
    await flush();
    expect(error(el)).toContain('it may have gone');
    expect(send_button(el).disabled).toBe(false);
    await act(async () => send_button(el).click());
    await flush();
    const ask = host.calls.find((c) => c.cmd === 'plugin:dialog|message')?.payload as { message: string } | undefined;
    expect(ask?.message).toBe('This message may have been sent already. Send it again?');
    expect(cmds(host).filter((c) => c === 'send_message').length).toBe(sends);
  });

  // After a save cut off by the page's end, the next save replaces the
  // draft the window holds from then on: no draft is left beside it.
  it.each<[string, (cmd: string, args: unknown) => unknown, { draftId: string; replaced: string } | null, string, string]>([
    ['the host saw the save leave a draft: it is held', told('save', { kind: 'saved', draftId: 'd2' }), { draftId: 'd2', replaced: 'd1' }, 'd2', 'Draft saved'],
    ['the host saw the save fail: the draft held stays', told('save', { kind: 'saveFailed', error: 'Folder not found' }), null, 'd1', 'Draft not saved'],
    [
      'the save never reached the host: the draft held stays, though Drafts holds one like it',
      (cmd, args) => (cmd === 'list_messages' ? page([summary('d9', 'Drafts')]) : told('save', null)(cmd, args)),
      null,
      'd1',
      'Draft saved',
    ],
    [
      'the host cannot be asked, though Drafts holds one like it: the draft held stays',
      (cmd) => (older_host(cmd), cmd === 'list_messages' ? page([summary('d2', 'Drafts')]) : undefined),
      null,
      'd1',
      'Draft saved',
    ],
  ])('%s', async (_n, answer, notice, replaceId, indicator) => {
    const host = pending_save();
    host.answer = (cmd, args) => {
      const a = answer(cmd, args);
      if (a !== undefined) return a;
      return cmd === 'save_draft' ? 'd3' : null;
    };
    const el = await mount(host, setup());
    await flush();
    expect(emitted(host, 'compose-draft')[0] ?? null).toEqual(notice && { accountId: 'acc', composeId: 'c1', ...notice });
    expect(el.querySelector('.draft-state')!.textContent).toBe(indicator);
    await act(async () => (window.__QUORVANE__ as FakeHost).deliver('close-requested', null));
    await flush();
    const saves = host.calls.filter((c) => c.cmd === 'save_draft');
    expect(saves.map((c) => (c.payload as { replaceId: string }).replaceId)).toEqual([replaceId]);
    expect(cmds(host)).not.toContain('delete_draft');
  });

  it('a save still running holds back the next save until the host tells which draft it left', async () => {
    const host = pending_save();
    let answer: (o: unknown) => void = () => {};
    host.answer = (cmd) => {
      if (cmd === 'compose_step_outcome') return new Promise((r) => (answer = r));
      return cmd === 'save_draft' ? 'd3' : null;
    };
    const el = await mount(host, setup());
    await flush();
    type(field(el, 'Subject'), 'Plans for Monday');
    await act(async () => (window.__QUORVANE__ as FakeHost).deliver('close-requested', null));
    await flush();
    expect(cmds(host)).not.toContain('save_draft');
    expect(cmds(host)).not.toContain('plugin:window|destroy');
    await act(async () => answer({ kind: 'saved', draftId: 'd2' }));
    await flush();
    const saves = host.calls.filter((c) => c.cmd === 'save_draft');
    expect(saves.map((c) => (c.payload as { replaceId: string }).replaceId)).toEqual(['d2']);
    expect(cmds(host)).toContain('plugin:window|destroy');
  });

  // What the page tells the host while the save it was cut off in runs:
  // the host's record of typed text goes by it, and a quit, a close or a
  // second crash by the host's record.
  it.each<[string, Partial<ComposeRecord>, boolean, boolean]>([
    ['a sentence typed while the save ran is still unsaved', { dirty: true, changed: true }, true, true],
    ['all that was typed went with the save: unsaved until it ends', { dirty: true, changed: false }, true, false],
    ['nothing was unsaved', { dirty: false, changed: false }, false, false],
  ])('a save still running when the page came back: %s', async (_n, page, dirty, changed) => {
    vi.useFakeTimers();
    const host = host_with(record({ ...page, form: { ...form, draftState: 'saving' } }), { saves: 1, saving: true });
    let answer: (o: unknown) => void = () => {};
    host.answer = (cmd) => {
      if (cmd === 'compose_step_outcome') return new Promise((r) => (answer = r));
      return cmd === 'save_draft' ? 'd3' : null;
    };
    const el = await mount(host, setup());
    await act(() => vi.advanceTimersByTimeAsync(KEEP_INTERVAL_MS * 2));
    const told = () => window_memory(host).form as ComposeRecord;
    expect([told().dirty, told().changed]).toEqual([dirty, changed]);
    expect(el.querySelector('.draft-state')!.textContent).toBe('Saving…');
    await act(async () => answer({ kind: 'saved', draftId: 'd2' }));
    await act(() => vi.advanceTimersByTimeAsync(KEEP_INTERVAL_MS * 2));
    expect(el.querySelector('.draft-state')!.textContent).toBe('Draft saved');
    // What the page still held unsaved is saved into the draft that save left.
    await act(() => vi.advanceTimersByTimeAsync(5000));
    const saves = host.calls.filter((c) => c.cmd === 'save_draft');
    expect(saves.map((c) => (c.payload as { replaceId: string }).replaceId)).toEqual(dirty ? ['d2'] : []);
    expect(told().dirty).toBe(false);
  });

  it('a save is written down as the host takes it, and its end once seen', async () => {
    const host = new FakeHost('compose-c1');
    const memory = window_memory(host);
    let during: unknown = undefined;
    host.answer = (cmd) => {
      if (cmd === 'save_draft') {
        during = (memory.form as ComposeRecord).form.to;
        return 'd1';
      }
      return null;
    };
    const el = await mount(host, setup());
    type(field(el, 'To'), 'bob@y.test');
    await act(async () => (window.__QUORVANE__ as FakeHost).deliver('close-requested', { quit: false }));
    await flush();
    expect(during).toBe('bob@y.test');
    expect([memory.saves, memory.saving, memory.draft]).toEqual([1, false, { id: 'd1' }]);
  });
});

// The main window finds a compose window by the draft it last heard of
// (Edit Draft focuses that window): after a restart, the window tells it
// the draft it holds whenever that is not the one the page last told of.
describe('the compose protocol after the page starts again', () => {
  const told = (host: FakeHost) =>
    host.calls
      .filter((c) => c.cmd === 'plugin:event|emit_to' && (c.payload as { event: string }).event === 'compose-draft')
      .map((c) => (c.payload as { payload: { draftId: string | null; replaced: string | null } }).payload)
      .map(({ draftId, replaced }) => ({ draftId, replaced }));
  const saving = { ...form, draftState: 'saving' as const };

  it.each<[string, Partial<ComposeRecord>, Partial<KeptCompose>, { draftId: string | null; replaced: string | null }[]]>([
    ['a save ended while the page was gone: its draft replaced the one told of', { draftId: 'd1', form: saving }, { saves: 1, draft: { id: 'd2' } }, [{ draftId: 'd2', replaced: 'd1' }]],
    ["the window's first save ended while the page was gone", { draftId: null, form: saving }, { saves: 1, draft: { id: 'd1' } }, [{ draftId: 'd1', replaced: null }]],
    ['the host holds a newer draft though the page saw no save running', { draftId: 'd1' }, { saves: 2, draft: { id: 'd2' } }, [{ draftId: 'd2', replaced: 'd1' }]],
    ['the draft was removed while the page was gone', { draftId: 'd1' }, { draft: { id: null } }, [{ draftId: null, replaced: 'd1' }]],
    ['the host holds the draft the page told of: nothing is told again', { draftId: 'd1', form: saving }, { saves: 1, draft: { id: 'd1' } }, []],
    ['no step ended: nothing is told', { draftId: 'd1' }, {}, []],
  ])('%s', async (_n, page, kept, notices) => {
    const host = host_with(record({ dirty: false, ...page }), kept);
    if (kept.draft?.id) window_memory(host).lastSave = { kind: 'saved', draftId: kept.draft.id };
    await mount(host, setup());
    await flush();
    expect(told(host)).toEqual(notices);
  });
});

describe('the handshake while the main window starts again', () => {
  it('announces itself again until a set-up comes', async () => {
    vi.useFakeTimers();
    const host = new FakeHost('compose-c1');
    vi.resetModules();
    window.__QUORVANE__ = host;
    const { listen_for_setup, READY_REPEAT_MS } = await import('./effects');
    const got: ComposeSetup[] = [];
    const stop = listen_for_setup((s) => got.push(s), 'c1');
    const readies = () => host.calls.filter((c) => c.cmd === 'plugin:event|emit_to').length;
    await vi.advanceTimersByTimeAsync(0);
    expect(readies()).toBe(1);
    await vi.advanceTimersByTimeAsync(READY_REPEAT_MS * 2);
    expect(readies()).toBe(3);
    host.deliver('compose-init', setup());
    await vi.advanceTimersByTimeAsync(READY_REPEAT_MS * 3);
    expect(readies()).toBe(3);
    expect(got).toHaveLength(1);
    stop();
  });
});
