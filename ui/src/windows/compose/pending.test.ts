import { describe, expect, it, vi } from 'vitest';
import type { ComposeStepOutcome } from '../../bridge/types';
import { settle_pending, type PendingOutcome, type PendingStep } from './pending';

// The window that comes back after its page ended during a Send or a save:
// it must not offer a second send of a message that went, nor leave the
// draft the cut-off save made beside the one it goes on saving into.
type Host = ComposeStepOutcome | null | Error;

async function settle(step: PendingStep, host: Host) {
  const outcome = vi.fn(async () => {
    if (host instanceof Error) throw host.message;
    return host;
  });
  const got = await settle_pending(step, { outcome });
  return { got, outcome };
}

const send: PendingStep = { kind: 'send' };
const save: PendingStep = { kind: 'save' };

// The host saw the step end (or never saw it): its word is taken.
describe('settle_pending, the host asked', () => {
  it.each<[string, PendingStep, Host, PendingOutcome]>([
    ['the host saw the send go', send, { kind: 'sent' }, { kind: 'sent' }],
    [
      'the host saw the send fail: its text is kept',
      send,
      { kind: 'sendFailed', error: 'SMTP: temporary error (451)' },
      { kind: 'send-failed', error: 'SMTP: temporary error (451)' },
    ],
    ['the send never reached the host: nothing went', send, null, { kind: 'not-sent' }],
    ['the host saw the save leave a draft', save, { kind: 'saved', draftId: 'd7' }, { kind: 'saved', draftId: 'd7' }],
    [
      'the host saw the save fail: the held draft stays',
      save,
      { kind: 'saveFailed', error: 'Folder not found' },
      { kind: 'save-failed', error: 'Folder not found' },
    ],
    ['the save never reached the host: the held draft stays', save, null, { kind: 'unknown-save' }],
  ])('%s', async (_n, step, host, want) => {
    const r = await settle(step, host);
    expect(r.got).toEqual(want);
    expect(r.outcome.mock.calls).toEqual([[step.kind]]);
  });
});

// The host cannot be asked: the window does not guess from the folders (a
// message like its own there may be another window's), so a send may
// have gone and a save is taken as not having replaced the held draft.
describe('settle_pending, the host call failing', () => {
  it.each<[PendingStep, PendingOutcome]>([
    [send, { kind: 'unknown-send' }],
    [save, { kind: 'unknown-save' }],
  ])('%o', async (step, want) => {
    expect((await settle(step, new Error('Command compose_step_outcome not found'))).got).toEqual(want);
  });
});
