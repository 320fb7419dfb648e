import { describe, expect, it, vi } from 'vitest';
import type { MessageDetail } from '../../bridge/types';
import { ATTACHMENT_LIMIT, attachment_limit_error, carried_attachments, data_url_content } from './attachments';
import { AttachmentContents, build_outgoing_message, sent_recipients, type OutgoingInput } from './outgoing';
import type { AttachmentSource, ComposeAttachment } from './types';

const chip = (size: number, key = `k${size}`): ComposeAttachment => ({ key, name: 'f.bin', size, mimeType: 'x/y', data: '' });

describe('the 25 MiB limit', () => {
  it.each([
    ['exactly the limit is sent', [chip(ATTACHMENT_LIMIT)], null],
    ['in parts adding up to the limit', [chip(ATTACHMENT_LIMIT - 10), chip(10)], null],
    ['one byte more is refused', [chip(ATTACHMENT_LIMIT - 10), chip(11)], 'Attachments total 25.0 MB; most mail servers accept up to 25.0 MB.'],
  ])('%s', (_n, list, want) => {
    expect(attachment_limit_error(list)).toBe(want);
  });
});

describe('attachments', () => {
  it('carried ones point at their message', () => {
    const m = { id: '7', folderId: 'INBOX', attachments: [{ id: '2', name: 'a.pdf', size: 3, mimeType: 'application/pdf' }] };
    expect(carried_attachments(m as MessageDetail)).toEqual([
      { key: 'att-2', name: 'a.pdf', size: 3, mimeType: 'application/pdf', from: { folderId: 'INBOX', messageId: '7', attachmentId: '2' } },
    ]);
  });
  it('those of a draft listed under a UIDVALIDITY are read under it only', () => {
    const m = { id: '7', folderId: 'Drafts', attachments: [{ id: '0', name: 'a.txt', size: 3, mimeType: 'text/plain' }] };
    expect(carried_attachments(m as MessageDetail, 41)[0].from).toEqual({ folderId: 'Drafts', messageId: '7', attachmentId: '0', uidValidity: 41 });
  });
  it('a data URL gives what follows its first comma', () => {
    expect(data_url_content('data:text/plain;base64,aGk=')).toBe('aGk=');
  });
});

describe('build_outgoing_message', () => {
  const input = (over: Partial<OutgoingInput> = {}): OutgoingInput => ({
    from: { name: 'Me', email: 'me@x.test' },
    primary: 'me@x.test',
    to: 'Ann <ann@x.test>; bo@x.test',
    cc: '',
    bcc: 'C@X.test',
    subject: ' hi ',
    bodies: { html: '<div>h</div>', text: 'h' },
    threading: { inReplyTo: '<a@x>', references: ['<a@x>'], replyToMessageId: '9' },
    attachments: [],
    ...over,
  });

  it('the primary sender is no From; an alias is', async () => {
    const c = new AttachmentContents(async () => []);
    expect((await build_outgoing_message(input(), c)).from).toBeNull();
    expect((await build_outgoing_message(input({ from: { name: 'Al', email: 'al@x.test' } }), c)).from).toEqual({
      name: 'Al',
      email: 'al@x.test',
    });
  });

  it('reads the addresses, keeps the subject untrimmed and lists recipients lower-cased', async () => {
    const m = await build_outgoing_message(input(), new AttachmentContents(async () => []));
    expect(m.to).toEqual([
      { name: 'Ann', email: 'ann@x.test' },
      { name: null, email: 'bo@x.test' },
    ]);
    expect(m.subject).toBe(' hi ');
    expect(m.inReplyTo).toBe('<a@x>');
    expect(sent_recipients(m)).toEqual(['ann@x.test', 'bo@x.test', 'c@x.test']);
  });

  // A draft is saved whatever the address fields hold: nothing here checks
  // an address (only the host's send does), so a half-typed entry goes to
  // the draft as typed.
  it.each([
    ['half typed', 'bo', [{ name: null, email: 'bo' }]],
    ['double at', 'bob@@example', [{ name: null, email: 'bob@@example' }]],
    ['no domain yet', 'ann@x.test, bob@', [{ name: null, email: 'ann@x.test' }, { name: null, email: 'bob@' }]],
    ['an open angle bracket', 'Ann <ann@x', [{ name: null, email: 'Ann <ann@x' }]],
    ['a name and a bad address', 'Bob <bob@@example>', [{ name: 'Bob', email: 'bob@@example' }]],
    ['a trailing separator', 'ann@x.test, ', [{ name: null, email: 'ann@x.test' }]],
  ])('keeps an address that is not valid yet as typed: %s', async (_n, to, want) => {
    const m = await build_outgoing_message(input({ to }), new AttachmentContents(async () => []));
    expect(m.to).toEqual(want);
  });

  it('fetches a forwarded attachment once, however many builds follow', async () => {
    const fetch = vi.fn(async () => [{ data: 'QUJD' }]);
    const c = new AttachmentContents(fetch);
    const fwd: ComposeAttachment = { key: 'att-1', name: 'a', size: 3, mimeType: 'x/y', from: { folderId: 'INBOX', messageId: '1', attachmentId: '1' } };
    for (let i = 0; i < 3; i++) {
      const m = await build_outgoing_message(input({ attachments: [fwd, chip(1, 'own')] }), c);
      expect(m.attachments.map((a) => a.data)).toEqual(['QUJD', '']);
    }
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(c.cached('att-1')).toBe('QUJD');
  });

  // One build reads each message its chips come from once, whatever the
  // number of its parts: the host is asked for all of them in one call.
  it.each([
    ['one part', 1],
    ['four parts', 4],
    ['sixteen parts', 16],
  ])('reads the message of %s once', async (_name, n) => {
    const from = (id: string, uidValidity: number) => ({ folderId: 'INBOX', messageId: id, attachmentId: '', uidValidity });
    const carried = (id: string, v: number, i: number): ComposeAttachment => ({
      key: `att-${id}-${i}`, name: `f${i}.txt`, size: 1, mimeType: 'text/plain', from: { ...from(id, v), attachmentId: String(i) },
    });
    const fetch = vi.fn(async (_from: AttachmentSource, ids: string[]) => ids.map((i) => ({ data: btoa(i) })));
    const chips = [...Array.from({ length: n }, (_, i) => carried('7', 41, i)), carried('8', 41, 0), carried('7', 42, 0)];
    const m = await build_outgoing_message(input({ attachments: chips }), new AttachmentContents(fetch));
    expect(m.attachments.map((a) => a.data)).toEqual([...Array.from({ length: n }, (_, i) => btoa(String(i))), btoa('0'), btoa('0')]);
    // Message 7 under 41, message 8, and message 7 under another UIDVALIDITY.
    expect(fetch.mock.calls.map(([f, ids]) => [f.messageId, f.uidValidity, ids.length])).toEqual([
      ['7', 41, n],
      ['8', 41, 1],
      ['7', 42, 1],
    ]);
  });

  it('a failed fetch fails the build and is asked again next time', async () => {
    const fetch = vi.fn().mockRejectedValueOnce('gone').mockResolvedValueOnce([{ data: 'QQ==' }]);
    const c = new AttachmentContents(fetch);
    const fwd: ComposeAttachment = { key: 'att-1', name: 'a', size: 1, mimeType: 'x/y', from: { folderId: 'F', messageId: '1', attachmentId: '1' } };
    // The window names the attachment it could not read.
    await expect(build_outgoing_message(input({ attachments: [fwd] }), c)).rejects.toBe("Couldn't read the attachment a: gone");
    expect((await build_outgoing_message(input({ attachments: [fwd] }), c)).attachments[0].data).toBe('QQ==');
  });

  it('a part the host could not read is named; the others are had', async () => {
    const fetch = vi.fn(async (_f: AttachmentSource, ids: string[]) => ids.map((i) => (i === '1' ? { error: 'Attachment not found' } : { data: 'QQ==' })));
    const c = new AttachmentContents(fetch);
    const at = (i: number): ComposeAttachment => ({ key: `att-${i}`, name: `f${i}`, size: 1, mimeType: 'x/y', from: { folderId: 'F', messageId: '1', attachmentId: String(i) } });
    await expect(build_outgoing_message(input({ attachments: [at(0), at(1)] }), c)).rejects.toBe("Couldn't read the attachment f1: Attachment not found");
    expect(c.cached('att-0')).toBe('QQ==');
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});
