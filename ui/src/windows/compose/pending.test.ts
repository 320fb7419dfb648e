import { describe, expect, it, vi } from 'vitest';
import type { ComposeStepOutcome, MessageSummary } from '../../bridge/types';
import { setup } from './compose_test_mount';
import { CLOCK_SLACK_MS, settle_pending, type PendingOutcome, type PendingStep } from './pending';
import type { ComposeRecovery } from './recovery';

const AT = Date.parse('2026-12-10T10:00:00Z');
const iso = (ms: number) => new Date(ms).toISOString();

function copy(id: string, over: Partial<MessageSummary> = {}): MessageSummary {
  return {
    id, folderId: 'Sent', from: { name: 'Me', email: 'me@x.test' }, to: [{ name: 'Bob', email: 'Bob@Y.test' }, { name: null, email: 'ann@y.test' }],
    subject: 'Plans', preview: '', date: iso(AT + 2000), unread: false, flagged: false, flagColor: null, hasAttachments: false,
    attachmentNames: [], mailKind: null, mailKindReason: null, threadKey: null, logoDomain: null, ...over,
  };
}

function record(pending: PendingStep | null, over: Partial<ComposeRecovery> = {}): ComposeRecovery {
  return {
    setup: setup(),
    form: {
      to: 'ann@y.test, Bob <bob@y.test>', cc: '', bcc: '', subject: 'Plans', from: 'me@x.test', showBcc: false, showFrom: false,
      format: 'html', attachments: [], signature: '', sending: true, error: null, draftState: 'saving',
    },
    body: '<div>x</div>', dark: false, draftId: 'd1', dirty: true, pending, ...over,
  };
}

// The window that comes back after its page ended during a Send or a save:
// it must not offer a second send of a message that went, nor leave the
// draft the cut-off save made beside the one it goes on saving into.
type Host = ComposeStepOutcome | null | Error;
type Folders = Record<string, MessageSummary[] | Error>;

async function settle(r: ComposeRecovery, host: Host, folders: Folders) {
  const removeDraft = vi.fn(async () => {});
  const newest = vi.fn(async (folderId: string) => {
    const f = folders[folderId];
    if (f instanceof Error) throw f;
    return f ?? [];
  });
  const outcome = vi.fn(async () => {
    if (host instanceof Error) throw host.message;
    return host;
  });
  const got = await settle_pending(r, { outcome, newest, removeDraft });
  return { got, outcome, newest, removed: removeDraft.mock.calls.map((c) => (c as unknown[])[0]) };
}

const send: PendingStep = { kind: 'send', at: AT };
const save: PendingStep = { kind: 'save', at: AT };
const older_host = new Error('Command compose_step_outcome not found');

// The host saw the step end (or never saw it): its word is taken, and the
// folders are not looked at, so a message of the same subject and To in
// Sent or Drafts changes nothing.
describe('settle_pending, the host asked', () => {
  const sent_copy = { Sent: [copy('s8')], Drafts: [copy('d2', { folderId: 'Drafts' })] };
  it.each<[string, PendingStep, Host, PendingOutcome]>([
    ['the host saw the send go', send, { kind: 'sent' }, { kind: 'sent' }],
    [
      'the host saw the send fail: its text is kept',
      send,
      { kind: 'sendFailed', error: 'SMTP: temporary error (451)' },
      { kind: 'send-failed', error: 'SMTP: temporary error (451)' },
    ],
    ['the send never reached the host: nothing went, whatever Sent holds', send, null, { kind: 'not-sent' }],
    ['the host saw the save leave a draft', save, { kind: 'saved', draftId: 'd7' }, { kind: 'saved', draftId: 'd7' }],
    [
      'the host saw the save fail: the held draft stays',
      save,
      { kind: 'saveFailed', error: 'Folder not found' },
      { kind: 'save-failed', error: 'Folder not found' },
    ],
    ['the save never reached the host: the held draft stays, whatever Drafts holds', save, null, { kind: 'unknown-save' }],
  ])('%s', async (_n, step, host, want) => {
    const r = await settle(record(step), host, sent_copy);
    expect(r.got).toEqual(want);
    expect(r.outcome.mock.calls).toEqual([[step.kind]]);
    expect(r.newest).not.toHaveBeenCalled();
    // The host's save replaced the held draft itself.
    expect(r.removed).toEqual([]);
  });
});

// A host that cannot be asked (an older one): the window looks for its
// message in the folder the step writes to.
describe('settle_pending, the host call failing', () => {
  it.each<[string, ComposeRecovery, Folders, PendingOutcome, string[]]>([
    ['the copy in Sent shows the send went', record(send), { Sent: [copy('s9', { subject: 'Other' }), copy('s8')] }, { kind: 'sent' }, []],
    ['no copy in Sent: it may still have gone', record(send), { Sent: [copy('s9', { subject: 'Other' })] }, { kind: 'unknown-send' }, []],
    ['a copy from before the send began is another message', record(send), { Sent: [copy('s8', { date: iso(AT - CLOCK_SLACK_MS - 1000) })] }, { kind: 'unknown-send' }, []],
    ['a copy to other recipients is another message', record(send), { Sent: [copy('s8', { to: [{ name: null, email: 'ann@y.test' }] })] }, { kind: 'unknown-send' }, []],
    ['a server clock a little behind still counts', record(send), { Sent: [copy('s8', { date: iso(AT - 60_000) })] }, { kind: 'sent' }, []],
    ['Sent cannot be read: unknown', record(send), { Sent: new Error('offline') }, { kind: 'unknown-send' }, []],
    ['no Sent folder: unknown', record(send, { setup: setup({ sentFolderId: null }) }), {}, { kind: 'unknown-send' }, []],
    ['the save finished: its draft is held from now on', record(save), { Drafts: [copy('d2', { folderId: 'Drafts' })] }, { kind: 'saved', draftId: 'd2' }, []],
    [
      'the save was cut off before it removed the draft it replaces: that one goes',
      record(save),
      { Drafts: [copy('d2', { folderId: 'Drafts' }), copy('d1', { folderId: 'Drafts', date: iso(AT - 3_600_000) })] },
      { kind: 'saved', draftId: 'd2' },
      ['d1'],
    ],
    [
      'of two copies the newest is held',
      record(save, { draftId: null }),
      { Drafts: [copy('d3', { date: iso(AT + 1000) }), copy('d4', { date: iso(AT + 9000) })] },
      { kind: 'saved', draftId: 'd4' },
      [],
    ],
    ['the save left nothing: the held draft stays', record(save), { Drafts: [copy('d1', { folderId: 'Drafts' })] }, { kind: 'unknown-save' }, []],
    ['no Drafts folder', record(save, { setup: setup({ draftsFolderId: null }) }), {}, { kind: 'unknown-save' }, []],
  ])('%s', async (_n, r, folders, want, removed) => {
    const got = await settle(r, older_host, folders);
    expect(got.got).toEqual(want);
    expect(got.removed).toEqual(removed);
  });
});
