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

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  unmount();
  vi.useRealTimers();
});

interface Held {
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

// The host's answers that wait for a row's step, oldest first per command.
class HeldHost extends FakeHost {
  held = new Map<string, Held[]>();
  constructor() {
    super('compose-c1');
    this.answer = (cmd) => {
      if (!['save_draft', 'send_message', 'plugin:dialog|message', 'compose_step_outcome'].includes(cmd)) return null;
      return new Promise((resolve, reject) => {
        const list = this.held.get(cmd) ?? [];
        list.push({ resolve, reject });
        this.held.set(cmd, list);
      });
    };
  }
  give(cmd: string, value: unknown, fail = false) {
    const next = this.held.get(cmd)?.shift();
    if (fail) next?.reject(value);
    else next?.resolve(value);
  }
}

// What the server and the main window saw, in order.
function seen(host: FakeHost): string[] {
  const out: string[] = [];
  for (const { cmd, payload } of host.calls as { cmd: string; payload: any }[]) {
    if (cmd === 'save_draft') out.push(`save ${payload.message.subject} ${payload.replaceId ?? '-'}`);
    else if (cmd === 'send_message') out.push(`send ${payload.message.subject}`);
    else if (cmd === 'delete_draft') out.push(`delete ${payload.draftId}`);
    else if (cmd === 'plugin:dialog|message') out.push('ask');
    else if (cmd === 'plugin:window|destroy') out.push('destroy');
    else if (cmd === 'plugin:event|emit_to' && payload.event === 'compose-sent') out.push('told sent');
  }
  return out;
}

const FAIL_SEND = '451 4.3.0 Try again later';
const FAIL_SAVE = 'NO [OVERQUOTA] Quota exceeded';
const held_draft = {
  id: 'd7', folderId: 'Drafts', from: null, to: [{ name: null, email: 'ann@y.test' }], cc: [], bcc: [], replyTo: [],
  subject: 'Old', html: null, text: 'x', attachments: [], references: [],
};
const openings = {
  new: () => setup({ request: { mode: 'new', to: 'ann@y.test' } }),
  draft: () => setup({ request: { mode: 'new', draft: held_draft as never } }),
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
    case 'answer':
      host.give('plugin:dialog|message', arg);
      break;
    case 'outcome':
      host.give('compose_step_outcome', { kind: arg });
      break;
    case 'autosave':
      await act(() => vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS));
      break;
    case 'restart':
      // Answers to the page that ended go nowhere.
      host.held.clear();
      return restart(host, opening());
    default:
      throw new Error(`no step ${s}`);
  }
  await flush();
  return el;
}

type Row = [name: string, opening: keyof typeof openings, steps: string[], seen: string[], shown: string | null];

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
])('%s', async (_name, opening, steps, want, shown) => {
  const host = new HeldHost();
  let el: HTMLElement = await mount(host, openings[opening]());
  for (const s of steps) el = await step(host, el, s, openings[opening]);
  expect(seen(host)).toEqual(want);
  expect(el.querySelector('.compose-error')?.textContent ?? null).toBe(shown);
});
