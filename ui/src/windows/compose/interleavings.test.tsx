// The compose window over a fake host whose answers are held until a row
// gives them: each row walks one order of typing, autosave, close, quit,
// Send, Delete Draft and a restart of the page, and checks what reached the
// server, in order, and what the window shows. What was typed must be
// saved, sent or asked about before the window goes.
import { act } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import { AUTOSAVE_DELAY_MS } from '../../features/compose/draft_saver';
import { flush, mount, restart, setup, type, unmount } from './compose_test_mount';
import { dropped_text } from './recovery';
import { unfetched_text } from './session';
import { KEEP_INTERVAL_MS } from './use_keep_recovery';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('FileReader', HeldReader);
});
afterEach(() => {
  unmount();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

// A file read that ends only when a row's step says so.
class HeldReader {
  static reading: HeldReader[] = [];
  result: string | null = null;
  error: Error | null = null;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  readAsDataURL(file: File) {
    this.result = `data:${file.type};base64,${btoa(file.name)}`;
    HeldReader.reading.push(this);
  }
  static finish() {
    for (const r of HeldReader.reading.splice(0)) r.onload?.();
  }
}

interface Held {
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
  // The draft a save replaces: the server removes it once the save is in.
  replaces?: string | null;
}

// The host's answers that wait for a row's step, oldest first per command.
class HeldHost extends FakeHost {
  held = new Map<string, Held[]>();
  constructor() {
    super('compose-c1');
    this.answer = (cmd, args) => {
      if ((cmd === 'attachment_data' || cmd === 'get_message') && this.gone.has(args.messageId)) throw 'No such message';
      if (cmd === 'attachment_data') return { name: 'big.pdf', mimeType: 'application/pdf', data: BIG };
      if (cmd === 'get_message') return { ...held_draft, id: args.messageId, attachments: [{ ...big_pdf, id: `p-${args.messageId}` }] };
      if (!['save_draft', 'send_message', 'plugin:dialog|message', 'compose_step_outcome'].includes(cmd)) return null;
      return new Promise((resolve, reject) => {
        const list = this.held.get(cmd) ?? [];
        list.push({ resolve, reject, replaces: args.replaceId });
        this.held.set(cmd, list);
      });
    };
  }
  // Drafts that a later save replaced.
  gone = new Set<string>();
  give(cmd: string, value: unknown, fail = false) {
    const next = this.held.get(cmd)?.shift();
    if (fail) return next?.reject(value);
    if (next?.replaces) this.gone.add(next.replaces);
    next?.resolve(value);
  }
}

// What the server and the main window saw, in order.
function seen(host: FakeHost): string[] {
  const out: string[] = [];
  for (const { cmd, payload } of host.calls as { cmd: string; payload: any }[]) {
    if (cmd === 'save_draft') out.push(`save ${payload.message.subject} ${payload.replaceId ?? '-'}${files(payload.message)}`);
    else if (cmd === 'send_message') out.push(`send ${payload.message.subject}${files(payload.message)}`);
    else if (cmd === 'delete_draft') out.push(`delete ${payload.draftId}`);
    else if (cmd === 'plugin:dialog|message') out.push(payload.message === ASK ? 'ask again' : 'ask');
    else if (cmd === 'plugin:window|destroy') out.push('destroy');
    else if (cmd === 'plugin:event|emit_to' && payload.event === 'compose-sent') out.push('told sent');
  }
  return out;
}

// The attachments a message carries, with the size of each one's content.
const files = (m: { attachments: { name: string; data: string }[] }) => m.attachments.map((a) => ` +${a.name}:${a.data.length}`).join('');

const FAIL_SEND = '451 4.3.0 Try again later';
const UNCONFIRMED = 'The server did not confirm the message; it may have been sent.';
const ASK = 'This message may have been sent already. Send it again?';
// A 4.5 MB file: its content is too large for the window's restart record.
const big_pdf = { id: 'p2', name: 'big.pdf', size: 4_718_592, mimeType: 'application/pdf' };
const BIG = 'A'.repeat((big_pdf.size / 3) * 4);
const FAIL_SAVE = 'NO [OVERQUOTA] Quota exceeded';
const held_draft = {
  id: 'd7', folderId: 'Drafts', from: null, to: [{ name: null, email: 'ann@y.test' }], cc: [], bcc: [], replyTo: [],
  subject: 'Old', html: null, text: 'x', attachments: [], references: [],
};
const openings = {
  new: () => setup({ request: { mode: 'new', to: 'ann@y.test' } }),
  draft: () => setup({ request: { mode: 'new', draft: held_draft as never } }),
  draftWithFile: () => setup({ request: { mode: 'new', draft: { ...held_draft, attachments: [big_pdf] } as never } }),
};

async function step(host: HeldHost, el: HTMLElement, s: string, opening: () => ReturnType<typeof setup>): Promise<HTMLElement> {
  const [verb, arg] = s.split(':');
  const click = (selector: string) => act(async () => el.querySelector<HTMLButtonElement>(selector)!.click());
  switch (verb) {
    case 'subject':
      type(el.querySelector<HTMLInputElement>('input[aria-label="Subject"]')!, arg);
      break;
    case 'close':
      await act(async () => host.deliver('close-requested', null));
      break;
    case 'quit':
      await act(async () => host.deliver('close-requested', { quit: true }));
      break;
    case 'send':
      await click('.send-btn');
      break;
    case 'delete':
      await click('[aria-label="Delete Draft"]');
      break;
    case 'saved':
      host.give('save_draft', arg);
      break;
    case 'save-failed':
      host.give('save_draft', FAIL_SAVE, true);
      break;
    case 'sent':
      host.give('send_message', null);
      break;
    case 'send-failed':
      host.give('send_message', FAIL_SEND, true);
      break;
    case 'send-unconfirmed':
      host.give('send_message', UNCONFIRMED, true);
      break;
    case 'attach':
      await act(async () => {
        const input = el.querySelector<HTMLInputElement>('input[type="file"]')!;
        Object.defineProperty(input, 'files', { value: [new File(['x'], arg, { type: 'text/plain' })], configurable: true });
        input.dispatchEvent(new Event('change', { bubbles: true }));
      });
      break;
    case 'read':
      await act(async () => HeldReader.finish());
      break;
    case 'lose':
      // The server no longer has that message.
      host.gone.add(arg);
      break;
    case 'idle':
      // Long enough for the window to write down what was typed.
      await act(() => vi.advanceTimersByTimeAsync(KEEP_INTERVAL_MS));
      break;
    case 'answer':
      host.give('plugin:dialog|message', arg);
      break;
    case 'outcome':
      host.give('compose_step_outcome', arg === 'unconfirmed' ? { kind: 'sendFailed', error: UNCONFIRMED } : { kind: arg });
      break;
    case 'autosave':
      await act(() => vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS));
      break;
    case 'restart':
      // Answers to the page that ended go nowhere, and so do its file reads.
      host.held.clear();
      HeldReader.reading = [];
      return restart(host, opening());
    default:
      throw new Error(`no step ${s}`);
  }
  await flush();
  return el;
}

type Row = [name: string, opening: keyof typeof openings, steps: string[], seen: string[], shown: string | null];

// A file of the test's picking, as the host receives it: its name, base64.
const picked = (name: string) => `+${name}:${btoa(name).length}`;

it.each<Row>([
  ['typing while a close saves: the newer text is saved too, then the window goes',
    'new', ['subject:A', 'close', 'subject:AB', 'saved:d1', 'saved:d2'], ['save A -', 'save AB d1', 'destroy'], null],
  ['typing while a quit saves: the same',
    'new', ['subject:A', 'quit', 'subject:AB', 'saved:d1', 'saved:d2'], ['save A -', 'save AB d1', 'destroy'], null],
  ['typing while a close saves, and that second save fails: the window asks',
    'new', ['subject:A', 'close', 'subject:AB', 'saved:d1', 'save-failed', 'answer:Cancel'], ['save A -', 'save AB d1', 'ask'], null],
  ['an edit while Send runs, the send fails, a close: the edit is saved over the held draft',
    'draft', ['send', 'subject:New', 'send-failed', 'close', 'saved:d8'], ['send Old', 'save New d7', 'destroy'], FAIL_SEND],
  ['an edit while Send runs, the send fails: autosave saves it',
    'draft', ['send', 'subject:New', 'send-failed', 'autosave', 'saved:d8'], ['send Old', 'save New d7'], FAIL_SEND],
  ['Send pressed while a close saves, the send fails: the window stays with the error',
    'new', ['subject:A', 'close', 'send', 'saved:d1', 'send-failed'], ['save A -', 'send A'], FAIL_SEND],
  ['Send pressed while a close saves, the send goes: its draft is removed, then the window goes',
    'new', ['subject:A', 'close', 'send', 'saved:d1', 'sent'], ['save A -', 'send A', 'told sent', 'delete d1', 'destroy'], null],
  ['Delete Draft pressed while a close saves: the question is answered before the window goes',
    'draft', ['subject:New', 'close', 'delete', 'saved:d8', 'answer:Delete'], ['save New d7', 'ask', 'delete d8', 'destroy'], null],
  ['Delete Draft pressed while a close saves, the draft kept: the close goes on',
    'draft', ['subject:New', 'close', 'delete', 'saved:d8', 'answer:Cancel'], ['save New d7', 'ask', 'destroy'], null],
  ['a restart during Send, then a close while the host is asked: a send that went is finished',
    'new', ['subject:A', 'send', 'restart', 'close', 'outcome:sent'], ['send A', 'told sent', 'destroy'], null],
  ['a restart just after an autosave answered, then a close: one draft',
    'new', ['subject:A', 'autosave', 'saved:d1', 'restart', 'close'], ['save A -', 'destroy'], null],
  ['typing while Send runs and the send goes: the window closes with what was sent',
    'new', ['subject:A', 'send', 'subject:AB', 'sent'], ['send A', 'told sent', 'destroy'], null],
  ['an unconfirmed send, a restart, Send: the person is asked before it goes again',
    'new', ['subject:A', 'send', 'send-unconfirmed', 'restart', 'send', 'answer:Send', 'sent'], ['send A', 'ask again', 'send A', 'told sent', 'destroy'], null],
  ['an unconfirmed send, an edit, a restart, Send refused: nothing goes again',
    'new', ['subject:A', 'send', 'send-unconfirmed', 'subject:AB', 'restart', 'send', 'answer:Cancel'], ['send A', 'ask again'], null],
  ['a send cut off by a restart, reported unconfirmed, a second restart, Send: the person is asked',
    'new', ['subject:A', 'send', 'restart', 'outcome:unconfirmed', 'restart', 'send', 'answer:Send', 'sent'], ['send A', 'ask again', 'send A', 'told sent', 'destroy'], null],
  ['an unconfirmed send, Send again and it fails: the next Send asks once more',
    'new', ['subject:A', 'send', 'send-unconfirmed', 'send', 'answer:Send', 'send-failed', 'send', 'answer:Send', 'sent'],
    ['send A', 'ask again', 'send A', 'ask again', 'send A', 'told sent', 'destroy'], null],
  ["a save moved a reopened draft's file into the new draft, an edit, a restart: the next save carries the file",
    'draftWithFile', ['subject:New', 'autosave', 'saved:d8', 'subject:Newer', 'idle', 'restart', 'autosave', 'saved:d9'],
    [`save New d7 +big.pdf:${BIG.length}`, `save Newer d8 +big.pdf:${BIG.length}`], null],
  ["a save moved a reopened draft's file into the new draft, a restart, and that draft is gone: nothing is saved or sent without the file",
    'draftWithFile', ['subject:New', 'autosave', 'saved:d8', 'subject:Newer', 'idle', 'restart', 'lose:d8', 'autosave', 'send'],
    [`save New d7 +big.pdf:${BIG.length}`], unfetched_text('big.pdf', 'No such message')],
  ["a save moved a reopened draft's file into the new draft, a restart, Send: the file goes",
    'draftWithFile', ['subject:New', 'autosave', 'saved:d8', 'restart', 'send', 'sent'],
    [`save New d7 +big.pdf:${BIG.length}`, `send New +big.pdf:${BIG.length}`, 'told sent', 'delete d8', 'destroy'], null],
  ['a file still being read when Send is pressed: the message waits for it',
    'new', ['subject:A', 'attach:f.txt', 'send', 'read', 'sent'], [`send A ${picked('f.txt')}`, 'told sent', 'destroy'], null],
  ['a file still being read when autosave fires: the draft waits for it',
    'new', ['subject:A', 'attach:f.txt', 'autosave', 'read', 'saved:d1'], [`save A - ${picked('f.txt')}`], null],
  ['a file still being read when the window is closed: the draft waits for it',
    'new', ['subject:A', 'attach:f.txt', 'close', 'read', 'saved:d1'], [`save A - ${picked('f.txt')}`, 'destroy'], null],
  ['a file still being read, a restart: the window names it to attach again',
    'new', ['subject:A', 'attach:f.txt', 'restart', 'autosave', 'saved:d1'], ['save A -'], dropped_text(['f.txt'])],
])('%s', async (_name, opening, steps, want, shown) => {
  const host = new HeldHost();
  let el: HTMLElement = await mount(host, openings[opening]());
  for (const s of steps) el = await step(host, el, s, openings[opening]);
  expect(seen(host)).toEqual(want);
  expect(el.querySelector('.compose-error')?.textContent ?? null).toBe(shown);
});
