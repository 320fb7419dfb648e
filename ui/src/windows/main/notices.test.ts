import { describe, expect, it } from 'vitest';
import { ACCOUNT, msg } from '../../test/fixtures';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import type { NoticeContext } from './notices';
import { new_mail_notices } from './notices';

const ctx: NoticeContext = {
  settings: DEFAULT_SETTINGS.notifications, focused: false, selectedAccountId: 'acc', currentFolderId: 'INBOX', query: '',
  accounts: [ACCOUNT], vips: new Set(['vip@x.org']),
};
const event = (n: number, over = {}) => ({
  accountId: 'acc', folderId: 'INBOX', page: { messages: [], total: 0, hasMore: false }, total: 0, unread: 0,
  newMessages: Array.from({ length: n }, (_, i) => msg(`${i}`, { subject: i === 0 ? '' : `S${i}` })), ...over,
});

describe('new-mail notices', () => {
  it.each<[string, number, Partial<NoticeContext>, number]>([
    ['three give three', 3, {}, 3],
    ['four give one summary', 4, {}, 1],
    ['none when switched off', 2, { settings: { ...ctx.settings, enabled: false } }, 0],
    ['none while the window shows that folder', 2, { focused: true }, 0],
    ['shown while searching in that folder', 2, { focused: true, query: 'x' }, 2],
    ['VIP only keeps VIP senders', 2, { settings: { ...ctx.settings, from: 'vip' } }, 0],
  ])('%s', (_, n, over, want) => expect(new_mail_notices(event(n), { ...ctx, ...over }).length).toBe(want));

  it('texts: sender and subject; the account name only with several accounts', () => {
    expect(new_mail_notices(event(1), ctx)).toEqual([{ title: 'Sender 0', body: '(No Subject)' }]);
    const two = { ...ctx, accounts: [ACCOUNT, { ...ACCOUNT, id: 'b', name: 'Home' }] };
    expect(new_mail_notices(event(2), two)[1]).toEqual({ title: 'Sender 1', body: 'S1 · Work' });
    expect(new_mail_notices(event(5, { accountId: 'gone' }), ctx)).toEqual([{ title: 'Quorvane', body: '5 new messages' }]);
  });

  it('with Smart Inbox the switched-on sections decide', () => {
    const settings = { ...ctx.settings, from: 'vip' as const, sections: { vip: false, personal: true, notifications: false, newsletters: false } };
    const sectionOf = (m: { id: string }) => (m.id === '1' ? 'personal' : 'newsletters') as 'personal' | 'newsletters';
    expect(new_mail_notices(event(3), { ...ctx, settings, sectionOf }).map((n) => n.body)).toEqual(['S1']);
  });

  it('texts are plain text: markup characters stay, line breaks become spaces', () => {
    const e = event(1);
    e.newMessages[0] = msg('x', { subject: '<b>Sale</b> & more\r\nnow', from: { name: 'Ann <ann@x.org>\n', email: 'ann@x.org' } });
    expect(new_mail_notices(e, ctx)).toEqual([{ title: 'Ann <ann@x.org>', body: '<b>Sale</b> & more now' }]);
  });

  it.each([
    ['U+2800', '\u2800\u2800'],
    ['U+3164', '\u3164'],
    ['U+200B U+2060', '\u200b\u2060'],
  ])('a sender named only with %s is titled by the address', (_row, name) => {
    const e = event(1);
    e.newMessages[0] = msg('x', { subject: 'Hi', from: { name, email: 'blank@x.org' } });
    expect(new_mail_notices(e, ctx)).toEqual([{ title: 'blank@x.org', body: 'Hi' }]);
  });
});
