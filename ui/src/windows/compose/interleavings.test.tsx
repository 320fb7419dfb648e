// The compose window over a fake host whose answers are held until a row
// gives them: each row walks one order of typing, autosave, close, quit,
// Send, Delete Draft and a restart of the page, and checks what reached the
// server, in order, and what the window shows. What was typed must be
// saved, sent or asked about before the window goes.
import { act } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { FakeHost } from '../../bridge/fakeHost';
import { AUTOSAVE_DELAY_MS } from '../../features/compose/draft_saver';
import { flush, mount, restart, setup, type, unmount, window_memory } from './compose_test_mount';
import { not_kept_text } from './session';
import { dropped_text } from './recovery';
import { KEEP_INTERVAL_MS } from './use_keep_recovery';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('FileReader', HeldReader);
});
afterEach(() => {
  unmount();
  storageRoom = Infinity;
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

// How much one entry of the page's session storage may hold, in
// characters: the browser's quota, made small enough for small fixtures.
let storageRoom = Infinity;
const setItem = Storage.prototype.setItem;
Storage.prototype.setItem = function (key: string, value: string) {
  if (value.length > storageRoom) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
  setItem.call(this, key, value);
};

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
  // The attachments a save stores.
  files?: { name: string; mimeType: string; data: string }[];
}

// The host's answers that wait for a row's step, oldest first per command.
class HeldHost extends FakeHost {
  held = new Map<string, Held[]>();
  constructor() {
    super('compose-c1');
    this.answer = (cmd, args) => {
      // Several parts of one message: each as its own read answers it.
      if (cmd === 'attachments_data')
        return (args.attachmentIds as string[]).map((attachmentId) => ({ ...(this.answer('attachment_data', { ...args, attachmentId }) as object), error: null }));
      if ((cmd === 'attachment_data' || cmd === 'get_message') && this.gone.has(args.messageId)) throw 'No such message';
      const stored = this.stored.get(args.messageId);
      if (cmd === 'attachment_data' && stored) return stored[Number(args.attachmentId.split('#')[1])];
      if (cmd === 'get_message' && stored)
        return { ...held_draft, id: args.messageId, attachments: stored.map((f, i) => ({ id: `${args.messageId}#${i}`, name: f.name, size: f.data.length, mimeType: f.mimeType })) };
      if (cmd === 'attachment_data') return { name: 'big.pdf', mimeType: 'application/pdf', data: CONTENT[args.attachmentId] ?? BIG };
      if (cmd === 'get_message') return { ...held_draft, id: args.messageId, attachments: [{ ...big_pdf, id: `p-${args.messageId}` }] };
      const heldDelete = cmd === 'delete_draft' && this.holdDelete;
      if (heldDelete) this.holdDelete = false;
      if (!heldDelete && !['save_draft', 'send_message', 'plugin:dialog|message', 'compose_step_outcome'].includes(cmd)) return null;
      return new Promise((resolve, reject) => {
        const list = this.held.get(cmd) ?? [];
        list.push({ resolve, reject, replaces: args.replaceId, files: args.message?.attachments });
        this.held.set(cmd, list);
      });
    };
  }
  // Drafts that a later save replaced.
  gone = new Set<string>();
  // The next draft removal waits for a row's step.
  holdDelete = false;
  // The attachments of each draft a save stored, by its id.
  stored = new Map<string, { name: string; mimeType: string; data: string }[]>();
  give(cmd: string, value: unknown, fail = false) {
    const next = this.held.get(cmd)?.shift();
    if (fail) return next?.reject(value);
    if (next?.replaces) this.gone.add(next.replaces);
    if (cmd === 'save_draft' && next?.files) this.stored.set(value as string, next.files);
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
    else if (cmd === 'picked') out.push(`picked ${payload}`);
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
const UNCONFIRMED_SAVE = 'The server did not confirm the draft; it may have been saved.';
// Two files of one name in a reopened draft, told apart by their contents.
const twin = (id: string, data: string) => ({ id, name: 'a.pdf', size: (data.length / 4) * 3, mimeType: 'application/pdf' });
const FIRST = 'A'.repeat(2000);
const SECOND = 'B'.repeat(3000);
// A forwarded message's file.
const FWD = 'C'.repeat(400);
const CONTENT: Record<string, string> = { t1: FIRST, t2: SECOND, o1: FWD };
const forwarded = {
  ...held_draft_base(), id: 'm5', folderId: 'INBOX', subject: 'Report', attachments: [{ id: 'o1', name: 'f.pdf', size: 300, mimeType: 'application/pdf' }],
};
// A message too long for the restart record once the storage is small.
const long_original = { ...held_draft_base(), id: 'm6', folderId: 'INBOX', subject: 'Long', html: null, text: 'Lorem ipsum. '.repeat(600) };
// The room a small storage leaves one entry.
const SMALL_STORAGE = 4000;
function held_draft_base() {
  return {
    id: 'd7', folderId: 'Drafts', from: null, to: [{ name: null, email: 'ann@y.test' }], cc: [], bcc: [], replyTo: [],
    subject: 'Old', html: null, text: 'x', attachments: [] as unknown[], references: [], messageIdHeader: null,
  };
}
const held_draft = held_draft_base();
const openings = {
  new: () => setup({ request: { mode: 'new', to: 'ann@y.test' } }),
  draft: () => setup({ request: { mode: 'new', draft: held_draft as never } }),
  draftWithFile: () => setup({ request: { mode: 'new', draft: { ...held_draft, attachments: [big_pdf] } as never } }),
  draftWithTwins: () => setup({ request: { mode: 'new', draft: { ...held_draft, attachments: [twin('t1', FIRST), twin('t2', SECOND)] } as never } }),
  forward: () => setup({ request: { mode: 'forward', source: forwarded as never } }),
  reply: () => setup({ request: { mode: 'reply', source: long_original as never } }),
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
    case 'attach-huge':
      // A file of 30 MB: its size alone says it cannot go.
      await act(async () => {
        const input = el.querySelector<HTMLInputElement>('input[type="file"]')!;
        const file = new File(['x'], arg, { type: 'application/octet-stream' });
        Object.defineProperty(file, 'size', { value: 30_000_000 });
        Object.defineProperty(input, 'files', { value: [file], configurable: true });
        input.dispatchEvent(new Event('change', { bubbles: true }));
      });
      expect(HeldReader.reading).toHaveLength(0);
      expect(el.querySelector('.compose-error')?.textContent).toBe('Attachments total 28.6 MB; most mail servers accept up to 25.0 MB.');
      break;
    case 'pick': {
      // The picker opens only when the Attach Files button takes the click.
      const input = el.querySelector<HTMLInputElement>('input[type="file"]')!;
      input.click = () => {
        host.calls.push({ cmd: 'picked', payload: arg, raw: '' });
        Object.defineProperty(input, 'files', { value: [new File(['x'], arg, { type: 'text/plain' })], configurable: true });
        input.dispatchEvent(new Event('change', { bubbles: true }));
      };
      await click('[aria-label="Attach Files"]');
      break;
    }
    case 'remove':
      // The chip at that place.
      await act(async () => el.querySelectorAll<HTMLButtonElement>('.attachment-remove')[Number(arg)].click());
      break;
    case 'small-storage':
      // From now on the record is larger than the storage holds.
      storageRoom = SMALL_STORAGE;
      break;
    case 'save-unconfirmed':
      host.give('save_draft', UNCONFIRMED_SAVE, true);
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
    case 'outcome': {
      const [kind, draftId] = arg.split('=');
      host.give('compose_step_outcome', kind === 'unconfirmed' ? { kind: 'sendFailed', error: UNCONFIRMED } : draftId ? { kind, draftId } : { kind });
      break;
    }
    case 'autosave':
      await act(() => vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS));
      break;
    case 'hold-delete':
      host.holdDelete = true;
      break;
    case 'room':
      // What the host keeps of the window's files, in characters.
      window_memory(host).fileRoom = arg === 'big' ? BIG.length + 4 : Number(arg);
      break;
    case 'refuse':
      // The bridge refuses the command's next call before the host sees it.
      window_memory(host).refuse.push(arg);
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
    'new', ['subject:A', 'close', 'send', 'saved:d1', 'sent'], ['save A -', 'send A', 'delete d1', 'told sent', 'destroy'], null],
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
  ["a save moved a reopened draft's file into the new draft, a restart, and that draft is gone: the file is saved from what the window kept",
    'draftWithFile', ['subject:New', 'autosave', 'saved:d8', 'subject:Newer', 'idle', 'restart', 'lose:d8', 'autosave', 'send'],
    [`save New d7 +big.pdf:${BIG.length}`, `save Newer d8 +big.pdf:${BIG.length}`], null],
  ["a save moved a reopened draft's file into the new draft, a restart, Send: the file goes",
    'draftWithFile', ['subject:New', 'autosave', 'saved:d8', 'restart', 'send', 'sent'],
    [`save New d7 +big.pdf:${BIG.length}`, `send New +big.pdf:${BIG.length}`, 'delete d8', 'told sent', 'destroy'], null],
  ['a file still being read when Send is pressed: the message waits for it',
    'new', ['subject:A', 'attach:f.txt', 'send', 'read', 'sent'], [`send A ${picked('f.txt')}`, 'told sent', 'destroy'], null],
  ['a file still being read when autosave fires: the draft waits for it',
    'new', ['subject:A', 'attach:f.txt', 'autosave', 'read', 'saved:d1'], [`save A - ${picked('f.txt')}`], null],
  ['a file still being read when the window is closed: the draft waits for it',
    'new', ['subject:A', 'attach:f.txt', 'close', 'read', 'saved:d1'], [`save A - ${picked('f.txt')}`, 'destroy'], null],
  ['a file still being read, a restart: the window names it to attach again',
    'new', ['subject:A', 'attach:f.txt', 'restart', 'autosave', 'saved:d1'], ['save A -'], dropped_text(['f.txt'])],
  ['a send cut off by a restart, no typing, a restart twice: Send stays off until the host answers, then asks',
    'new', ['subject:A', 'send', 'restart', 'autosave', 'autosave', 'restart', 'outcome:unconfirmed', 'send', 'answer:Send', 'sent'],
    ['send A', 'ask again', 'send A', 'told sent', 'destroy'], null],
  ['a send cut off by a restart, an edit, a restart twice: nothing is saved or sent unasked',
    'new', ['subject:A', 'send', 'restart', 'subject:AB', 'autosave', 'restart', 'outcome:unconfirmed', 'send', 'answer:Cancel'],
    ['send A', 'ask again'], UNCONFIRMED],
  ['a send cut off by a restart, the time an autosave would fail, a restart twice: Send asks',
    'new', ['subject:A', 'send', 'restart', 'autosave', 'save-failed', 'restart', 'outcome:unconfirmed', 'send', 'answer:Send', 'sent'],
    ['send A', 'ask again', 'send A', 'told sent', 'destroy'], null],
  ['same-named files, a record larger than the storage, a restart, the first removed: the second one is saved',
    'draftWithTwins', ['small-storage', 'subject:New', 'autosave', 'saved:d8', 'restart', 'remove:0', 'close', 'saved:d9'],
    [`save New d7 +a.pdf:${FIRST.length} +a.pdf:${SECOND.length}`, `save New d8 +a.pdf:${SECOND.length}`, 'destroy'], null],
  ['same-named files, a record larger than the storage, a restart, the first removed, Send: the second one goes',
    'draftWithTwins', ['small-storage', 'subject:New', 'autosave', 'saved:d8', 'restart', 'remove:0', 'send', 'sent'],
    [`save New d7 +a.pdf:${FIRST.length} +a.pdf:${SECOND.length}`, `send New +a.pdf:${SECOND.length}`, 'delete d8', 'told sent', 'destroy'], null],
  ['a reply to a long message, a record larger than the storage, an edit, a restart: the edit and the draft stay',
    'reply', ['small-storage', 'autosave', 'subject:Mine', 'autosave', 'saved:d1', 'subject:Mine too', 'idle', 'restart', 'close', 'saved:d2'],
    ['save Mine -', 'save Mine too d1', 'destroy'], null],
  ["a forward saved with its file, a restart, the original gone: the draft's file is saved again",
    'forward', ['subject:Fwd', 'autosave', 'saved:d1', 'subject:Fwd 2', 'idle', 'restart', 'lose:m5', 'close', 'saved:d2'],
    [`save Fwd - +f.pdf:${FWD.length}`, `save Fwd 2 d1 +f.pdf:${FWD.length}`, 'destroy'], null],
  ['a file picked during Send: Attach Files is off until the send ends',
    'new', ['subject:A', 'send', 'pick:f.txt', 'read', 'sent'], ['send A', 'told sent', 'destroy'], null],
  ['a file picked after a failed Send: it joins the next one',
    'new', ['subject:A', 'send', 'send-failed', 'pick:f.txt', 'read', 'send', 'sent'],
    ['send A', 'picked f.txt', `send A ${picked('f.txt')}`, 'told sent', 'destroy'], null],
  ['a restart during the first autosave, Delete Draft: it waits for that save and deletes its draft',
    'new', ['subject:A', 'autosave', 'restart', 'delete', 'answer:Delete', 'outcome:saved=d1'], ['save A -', 'ask', 'delete d1', 'destroy'], null],
  ['a save unconfirmed, Send: the message goes, and the window has no draft of its own to delete',
    'new', ['subject:A', 'autosave', 'save-unconfirmed', 'send', 'sent'], ['save A -', 'send A', 'told sent', 'destroy'], null],
  ['Send pressed while the Delete Draft question is open, the draft kept: the message is sent',
    'draft', ['delete', 'send', 'answer:Cancel', 'sent'], ['ask', 'send Old', 'delete d7', 'told sent', 'destroy'], null],
  ['a restart during Send, the host says it went, a restart during the draft\'s removal: the window finishes the send, never offers it again',
    'draft', ['send', 'restart', 'hold-delete', 'outcome:sent', 'restart', 'send', 'sent'],
    ['send Old', 'delete d7', 'delete d7', 'told sent', 'destroy'], null],
  ['a restart during the draft\'s removal after Send: the window finishes the send',
    'draft', ['send', 'hold-delete', 'sent', 'restart', 'send', 'sent'], ['send Old', 'delete d7', 'delete d7', 'told sent', 'destroy'], null],
  ['the host refuses a draft\'s file for want of room: the window says so at once',
    'draftWithFile', ['room:big', 'attach:x.txt', 'read', 'subject:New', 'autosave'], [`save New d7 +big.pdf:${BIG.length} ${picked('x.txt')}`], not_kept_text('big.pdf')],
  ['the host refused a draft\'s file, another file removed, a restart: the file is handed over again and kept',
    'draftWithFile', ['room:big', 'attach:x.txt', 'read', 'subject:New', 'autosave', 'saved:d8', 'remove:1', 'idle', 'restart', 'send', 'sent'],
    [`save New d7 +big.pdf:${BIG.length} ${picked('x.txt')}`, `send New +big.pdf:${BIG.length}`, 'delete d8', 'told sent', 'destroy'], null],
  ['a save the bridge refuses, a later save cut off by a restart: the next save replaces the draft that save left',
    'new', ['subject:A', 'refuse:save_draft', 'autosave', 'subject:AB', 'autosave', 'restart', 'outcome:saved=d1', 'close', 'saved:d2'],
    ['save A -', 'save AB -', 'save AB d1', 'destroy'], null],
  ['a file larger than a message can carry is refused when picked, before it is read',
    'new', ['subject:A', 'attach-huge:big.iso', 'send', 'sent'], ['send A', 'told sent', 'destroy'], null],
])('%s', async (_name, opening, steps, want, shown) => {
  const host = new HeldHost();
  let el: HTMLElement = await mount(host, openings[opening]());
  for (const s of steps) el = await step(host, el, s, openings[opening]);
  expect(seen(host)).toEqual(want);
  expect(el.querySelector('.compose-error')?.textContent ?? null).toBe(shown);
});
