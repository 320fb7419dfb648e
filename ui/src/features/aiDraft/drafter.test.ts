// Drafting in a compose window: what goes to the model, what comes into the
// editor and the subject, undo, and the failures.
import { beforeEach, expect, it, vi } from 'vitest';
import type { AiSettings } from '../../bridge/types';
import { detail, msg } from '../../test/fixtures';
import { Drafter, NOTHING_TO_GO_ON, type DraftContext } from './drafter';
import type { DraftMode } from './prompt';

const SIGNATURE = '<div class="qv-signature" data-signature="s1"><div>-- </div><div>Mia</div></div>';

let editorEl: HTMLElement;
let subject: string;
let answers: ((prompt: string, system: string) => Promise<string>)[];
let calls: { prompt: string; system: string }[];
let provider: AiSettings['provider'];

beforeEach(() => {
  editorEl = document.createElement('div');
  subject = '';
  answers = [];
  calls = [];
  provider = 'ollama';
});

function make(mode: DraftMode = 'new', source: ReturnType<typeof detail> | null = null, ctx: Partial<DraftContext> = {}) {
  const host = {
    getAiSettings: vi.fn(async (): Promise<AiSettings> => ({ provider, model: 'm', baseUrl: '' })),
    aiComplete: vi.fn((prompt: string, system?: string | null) => {
      calls.push({ prompt, system: system ?? '' });
      const next = answers.shift();
      return next ? next(prompt, system ?? '') : Promise.reject('no answer scripted');
    }),
  };
  const openAiSettings = vi.fn();
  const d = new Drafter(host, {
    editor: () => editorEl,
    subject: () => subject,
    setSubject: (s) => {
      subject = s;
    },
    message: () => ({ mode, source, sender: 'Mia Example <me@example.com>', to: 'Bob <bob@example.com>' }),
    openAiSettings,
    ...ctx,
  });
  d.toggle();
  return { d, host, openAiSettings };
}

const answer = (text: string) => answers.push(async () => text);

it('a new message with a signature and notes: the notes go in, a subject is asked for, the signature stays below', async () => {
  editorEl.innerHTML = `<div>lunch friday, new place</div><div><br></div>${SIGNATURE}`;
  answer('Subject: Lunch on Friday\n\nHi Bob,\nShall we try the new place on Friday?');
  const { d } = make();
  await d.draft();
  expect(calls[0].prompt).toContain("The user's notes for the message (work these in):\nlunch friday, new place");
  expect(calls[0].system).toContain('Put a short subject on the first line');
  expect(calls[0].system).toContain('no sign-off line');
  expect(subject).toBe('Lunch on Friday');
  expect(editorEl.innerHTML).toBe(`Hi Bob,<br>Shall we try the new place on Friday?<br><br>${SIGNATURE}`);
  expect(d.get()).toMatchObject({ state: 'open', error: null, canUndo: true });
});

it('a reply with an empty instruction drafts without a subject; the quote is kept', async () => {
  editorEl.innerHTML = '<br><div data-quote-header="">On Thursday Carol wrote:</div><blockquote type="cite">Shall we meet?</blockquote>';
  subject = 'Re: Lunch';
  answer('Subject: not a subject here\nNoon works.');
  const source = detail(msg('7', { subject: 'Lunch' }), { text: 'Shall we meet?' });
  const { d } = make('reply', source);
  await d.draft();
  expect(calls[0].prompt.endsWith('\n\nShall we meet?')).toBe(true);
  expect(calls[0].system).toContain('with no subject line');
  expect(subject).toBe('Re: Lunch');
  expect(editorEl.innerHTML).toBe(
    'Subject: not a subject here<br>Noon works.<br><br><div data-quote-header="">On Thursday Carol wrote:</div><blockquote type="cite">Shall we meet?</blockquote>',
  );
});

it('a subject the user typed is kept and sent as the Subject line', async () => {
  subject = 'Budget';
  answer('Subject: Other\n\nText');
  const { d } = make();
  d.setInstruction('ask for the numbers');
  await d.draft();
  expect(calls[0].prompt).toContain('\nSubject: Budget\n');
  expect(calls[0].system).toContain('with no subject line');
  expect(subject).toBe('Budget');
  expect(editorEl.textContent).toBe('Subject: Other\n\nText'.replace(/\n/g, ''));
});

it('redraft asks for a subject again; undo restores the earlier text and subject once', async () => {
  editorEl.innerHTML = '<div>my notes</div>';
  answer('Subject: First\n\nDraft one');
  answer('Subject: Second\n\nDraft two');
  const { d } = make();
  await d.draft();
  expect(subject).toBe('First');
  await d.draft();
  expect(calls[1].system).toContain('Put a short subject on the first line');
  expect(calls[1].prompt).toContain("(work these in):\nDraft one");
  expect(subject).toBe('Second');
  d.undoDraft();
  expect(subject).toBe('First');
  expect(editorEl.innerHTML).toBe('Draft one<br><br>');
  expect(d.get().canUndo).toBe(false);
  d.undoDraft();
  expect(editorEl.innerHTML).toBe('Draft one<br><br>');
});

it('nothing to go on for a new message: the error shows and nothing is asked', async () => {
  editorEl.innerHTML = `<div><br></div>${SIGNATURE}`;
  const { d, host } = make();
  d.setInstruction('   ');
  await d.draft();
  expect(d.get()).toMatchObject({ state: 'open', error: NOTHING_TO_GO_ON });
  expect(host.getAiSettings).not.toHaveBeenCalled();
});

it('with AI off the row asks to set AI up; Set Up AI… reopens the form and asks the main window', async () => {
  provider = null;
  const { d, host, openAiSettings } = make();
  d.setInstruction('hello');
  await d.draft();
  expect(d.get().state).toBe('setup');
  expect(host.aiComplete).not.toHaveBeenCalled();
  d.setUp();
  expect(d.get().state).toBe('open');
  expect(openAiSettings).toHaveBeenCalledTimes(1);
});

it('a failure shows the host text and leaves the message untouched', async () => {
  editorEl.innerHTML = '<div>notes</div>';
  subject = '';
  answers.push(() => Promise.reject('Add an API key in Settings → AI'));
  const { d } = make();
  await d.draft();
  expect(d.get()).toMatchObject({ state: 'open', error: 'Add an API key in Settings → AI', canUndo: false });
  expect(editorEl.innerHTML).toBe('<div>notes</div>');
  expect(subject).toBe('');
});

it('markup in the answer goes in as text', async () => {
  editorEl.innerHTML = '<div>notes</div>';
  (window as any).__ran = false;
  answer('Subject: <b>x</b>\n\nTry <img src=x onerror="window.__ran = true"> & more');
  const { d } = make();
  await d.draft();
  expect(editorEl.querySelector('img, b')).toBe(null);
  expect(editorEl.textContent).toBe('Try <img src=x onerror="window.__ran = true"> & more');
  expect(subject).toBe('<b>x</b>');
  expect((window as any).__ran).toBe(false);
});

it('closing the row while busy: the text still goes in and the row opens again', async () => {
  editorEl.innerHTML = '<div>notes</div>';
  let release: (t: string) => void = () => {};
  answers.push(() => new Promise((r) => (release = r)));
  const { d } = make();
  const run = d.draft();
  await new Promise((r) => setTimeout(r, 0));
  expect(d.get().state).toBe('busy');
  d.toggle();
  expect(d.get().state).toBe('closed');
  release('Body');
  await run;
  expect(d.get().state).toBe('open');
  expect(editorEl.innerHTML).toBe('Body<br><br>');
});

it('an answer after the form is gone, or while the message is being sent, is dropped', async () => {
  for (const gone of ['disposed', 'sending'] as const) {
    editorEl = document.createElement('div');
    editorEl.innerHTML = '<div>notes</div>';
    let release: (t: string) => void = () => {};
    answers.push(() => new Promise((r) => (release = r)));
    let sending = false;
    const { d } = make('new', null, { editor: () => (sending ? null : editorEl) });
    const run = d.draft();
    await new Promise((r) => setTimeout(r, 0));
    if (gone === 'disposed') d.dispose();
    else sending = true;
    release('Late');
    await run;
    expect(editorEl.innerHTML).toBe('<div>notes</div>');
  }
});

// One request at a time, whatever the row went through while the model
// wrote: a second Draft asks nothing, the one answer lands once, and Undo
// brings back the notes as they were before it.
it.each<[string, (d: Drafter) => void]>([
  ['Draft again', (d) => void d.draft()],
  ['close, reopen, Draft', (d) => {
    d.toggle();
    d.toggle();
    void d.draft();
  }],
  ['close, Draft', (d) => {
    d.toggle();
    void d.draft();
  }],
  ['close, reopen, Draft twice', (d) => {
    d.toggle();
    d.toggle();
    void d.draft();
    void d.draft();
  }],
])('while the model writes: %s', async (_n, gesture) => {
  editorEl.innerHTML = '<div>my notes</div>';
  const release: ((t: string) => void)[] = [];
  answers.push(() => new Promise((r) => release.push(r)));
  answers.push(() => new Promise((r) => release.push(r)));
  const { d, host } = make();
  d.setInstruction('write it up');
  const run = d.draft();
  await new Promise((r) => setTimeout(r, 0));
  gesture(d);
  await new Promise((r) => setTimeout(r, 0));
  if (d.get().state !== 'closed') expect(d.get().state).toBe('busy');
  expect(host.aiComplete).toHaveBeenCalledTimes(1);
  release.forEach((r, i) => r(`Answer ${i + 1}`));
  await run;
  await new Promise((r) => setTimeout(r, 0));
  expect(editorEl.innerHTML).toBe('Answer 1<br><br>');
  d.undoDraft();
  expect(editorEl.innerHTML).toBe('<div>my notes</div>');
});
