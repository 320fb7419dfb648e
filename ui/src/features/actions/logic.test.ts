import { describe, expect, it } from 'vitest';
import type { Folder, MessageSummary } from '../../bridge/types';
import {
  archive_folder, archive_section_question, can_archive, delete_plan, delete_section_question, hide_ids, link_action, mailto_address,
  next_after_removal, patch_messages, read_changes, toggle_pins, toggled_flag, toggled_read, unhide_ids,
} from './logic';

function msg(id: string, extra: Partial<MessageSummary> = {}): MessageSummary {
  return {
    id, folderId: 'INBOX', from: null, to: [], subject: id, preview: '', date: null, unread: false, flagged: false, flagColor: null,
    hasAttachments: false, attachmentNames: [], attachmentPlaces: [], mailKind: null, mailKindReason: null, threadKey: null, logoDomain: null, ...extra,
  };
}

function folder(id: string, role: Folder['role']): Folder {
  return { id, name: id, role, unread: 0, total: 0, depth: 0, selectable: true } as Folder;
}

const row = (id: string, more: string[] = []) => ({ message: msg(id), ids: [id, ...more], messages: [msg(id), ...more.map((m) => msg(m))] });

describe('archive folder', () => {
  it.each([
    ['archive role wins', [folder('A', 'archive'), folder('All', 'all')], 'gmail', 'A'],
    ['gmail falls back to All Mail', [folder('All', 'all')], 'gmail', 'All'],
    ['other kinds have none', [folder('All', 'all')], 'imap', null],
    ['the last of several counts', [folder('A1', 'archive'), folder('A2', 'archive')], 'imap', 'A2'],
  ] as const)('%s', (_n, folders, kind, want) => {
    expect(archive_folder(folders, kind)?.id ?? null).toBe(want);
  });

  it.each([
    ['no targets', 0, 'INBOX', false],
    ['from the Inbox', 2, 'INBOX', true],
    ['inside the archive itself', 2, 'A', false],
  ] as const)('can archive: %s', (_n, count, current, want) => {
    expect(can_archive(count, [folder('INBOX', 'inbox'), folder('A', 'archive')], 'imap', current)).toBe(want);
  });

  it('an account without an archive folder can archive (the folder is created)', () => {
    expect(can_archive(1, [folder('INBOX', 'inbox')], 'imap', 'INBOX')).toBe(true);
  });
});

describe('delete plan', () => {
  const withTrash = [folder('INBOX', 'inbox'), folder('Trash', 'trash')];
  it.each([
    ['to Trash without a question', withTrash, 'INBOX', 3, { trashFolderId: 'Trash', question: null }],
    ['inside Trash: for good, one', withTrash, 'Trash', 1, { trashFolderId: 'Trash', question: 'Permanently delete this message?' }],
    ['no Trash: for good, several', [folder('INBOX', 'inbox')], 'INBOX', 4, { trashFolderId: null, question: 'Permanently delete these 4 messages?' }],
  ] as const)('%s', (_n, folders, current, n, want) => {
    expect(delete_plan(folders, current, n)).toEqual(want);
  });

  it('section questions carry the scroll note only while more remain', () => {
    expect(archive_section_question(3, 'newsletters', false)).toBe('Archive 3 newsletters?');
    expect(delete_section_question(2, 'notifications', false, true)).toBe(
      'Delete 2 notifications? Only the messages loaded so far are deleted; scroll down first to include older ones.',
    );
    expect(delete_section_question(2, 'newsletters', true, false)).toBe('Permanently delete 2 newsletters?');
  });
});

describe('next message after a removal', () => {
  const rows = [row('a'), row('b', ['b2']), row('c'), row('d')];
  it.each([
    ['the row after the removed one', ['b'], 'c'],
    ['a thread member counts for its row', ['b2'], 'c'],
    ['after the last removed row', ['a', 'c'], 'd'],
    ['the last row: the one above', ['d'], 'c'],
    ['every row: nothing', ['a', 'b', 'c', 'd'], null],
    ['not displayed: the first row', ['zz'], 'a'],
  ] as const)('%s', (_n, ids, want) => {
    expect(next_after_removal(rows, ids)?.id ?? null).toBe(want);
  });

  it('the only row leaves nothing open', () => {
    expect(next_after_removal([row('a')], ['a'])).toBeNull();
  });
});

describe('flag and read toggles', () => {
  it.each([
    ['one flagged, one not: both red', [msg('a', { flagged: true }), msg('b')], 'red'],
    ['all flagged: cleared', [msg('a', { flagged: true }), msg('b', { flagged: true })], null],
  ] as const)('%s', (_n, targets, want) => {
    expect(toggled_flag(targets)).toBe(want);
  });

  it('toggle read with one unread among read ones changes only that one', () => {
    const targets = [msg('a'), msg('b', { unread: true }), msg('c')];
    const read = toggled_read(targets);
    expect(read).toBe(true);
    expect(read_changes(targets, read)).toEqual(['b']);
    expect(read_changes(targets, false)).toEqual(['a', 'c']);
  });
});

describe('pins', () => {
  const make = (m: MessageSummary) => ({ folderId: m.folderId, id: m.id, summary: m });
  it('a mix of pinned and unpinned pins them all, in front, without duplicates', () => {
    const pins = [make(msg('x')), make(msg('b'))];
    const out = toggle_pins(pins, [msg('a'), msg('b'), msg('a')], make);
    expect(out.map((p) => p.id)).toEqual(['a', 'b', 'x']);
  });
  it('all pinned: their pins go', () => {
    const pins = [make(msg('a')), make(msg('b')), make(msg('x'))];
    expect(toggle_pins(pins, [msg('a'), msg('b')], make).map((p) => p.id)).toEqual(['x']);
  });
  it('the same id in another folder is another message', () => {
    const pins = [make(msg('a', { folderId: 'Work' }))];
    const out = toggle_pins(pins, [msg('a')], make);
    expect(out.map((p) => `${p.folderId}|${p.id}`)).toEqual(['INBOX|a', 'Work|a']);
  });
});

describe('hidden ids', () => {
  it('overlapping removals take out only their own ids', () => {
    let h = hide_ids({}, 'acc|INBOX', ['1', '2']);
    h = hide_ids(h, 'acc|INBOX', ['2', '3']);
    h = unhide_ids(h, 'acc|INBOX', ['1', '2']);
    expect(h['acc|INBOX']).toEqual(['2', '3']);
    h = unhide_ids(h, 'acc|INBOX', ['2', '3']);
    expect(h['acc|INBOX']).toBeUndefined();
  });
});

describe('patching local copies', () => {
  const list = [msg('7', { unread: true }), msg('7', { folderId: 'Work', unread: true }), msg('8', { unread: true })];
  it.each([
    ['only the copy in the named folder', 'INBOX', ['7'], [false, true, true]],
    ['the other folder with the same UID', 'Work', ['7'], [true, false, true]],
    ['an id of no copy changes nothing', 'INBOX', ['9'], [true, true, true]],
  ] as const)('%s', (_n, folderId, ids, want) => {
    expect(patch_messages(list, folderId, new Set(ids), { unread: false }).map((m) => m.unread)).toEqual(want);
  });
  it('an unchanged list is the same list', () => {
    expect(patch_messages(list, 'INBOX', new Set(['9']), { unread: false })).toBe(list);
  });
});

describe('links', () => {
  it.each([
    ['mailto:ann@example.test', { kind: 'compose', to: 'ann@example.test' }],
    ['MAILTO:Ann%20Lee%20%3Cann@example.test%3E?subject=Hi', { kind: 'compose', to: 'Ann Lee <ann@example.test>' }],
    ['mailto:bad%zzescape@example.test', { kind: 'compose', to: 'bad%zzescape@example.test' }],
    ['mailto:lone%', { kind: 'compose', to: 'lone%' }],
    ['mailto:%C3%28@example.test', { kind: 'compose', to: '%C3(@example.test' }],
    ['HTTPS://example.test/a', { kind: 'open', url: 'HTTPS://example.test/a' }],
    ['http://example.test', { kind: 'open', url: 'http://example.test' }],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['tel:+123', { kind: 'open', url: 'tel:+123' }],
    ['ftp://example.test/f', null],
  ] as const)('%s', (url, want) => {
    expect(link_action(url)).toEqual(want);
  });

  it('a malformed escape never throws', () => {
    expect(() => mailto_address('mailto:%')).not.toThrow();
  });

  // The To field is one line: whatever the link hides in blank or invisible
  // runs would scroll a recipient out of sight. Every address stays in view,
  // separated by one space, and nothing else of the address changes.
  const pad = (n: number) => '%20'.repeat(n);
  it.each([
    ['a plain address', 'mailto:ann@example.test', 'ann@example.test'],
    ['a name with single spaces', 'mailto:Ann%20Lee%20%3Cann@example.test%3E', 'Ann Lee <ann@example.test>'],
    ['a second address behind padding', `mailto:ann@example.test,${pad(400)}evil@example.test`, 'ann@example.test, evil@example.test'],
    ['a quoted name padded away from its address', `mailto:%22ann@example.test${pad(300)}%22%20%3Cevil@example.test%3E`,
      '"ann@example.test " <evil@example.test>'],
    ['tabs, line ends, NUL, DEL and C1 controls', 'mailto:a@x.test,%09%0D%0A%00%7F%C2%85b@x.test', 'a@x.test, b@x.test'],
    ['wide and no-break spaces', 'mailto:a@x.test,%C2%A0%E2%80%83%E3%80%80b@x.test', 'a@x.test, b@x.test'],
    ['direction overrides and zero-width characters', 'mailto:a@x.test,%E2%80%AE%E2%80%8B%EF%BB%BFb@x.test',
      'a@x.test, b@x.test'],
    ['padding before a malformed escape', `mailto:ann@example.test,${pad(400)}x%zz@evil.test`, 'ann@example.test, x%zz@evil.test'],
    ['padding beside bytes that are not UTF-8', `mailto:ann@example.test,${pad(400)}%C3%28@evil.test`,
      'ann@example.test, %C3(@evil.test'],
    ['an encoded percent sign stays one', 'mailto:100%2520@x.test', '100%20@x.test'],
    ['the query is not part of the address', `mailto:a@x.test?cc=${pad(5)}b@x.test`, 'a@x.test'],
  ])('the To text shows every recipient: %s', (_name, url, want) => {
    expect(mailto_address(url)).toBe(want);
  });
});
