import { describe, expect, it } from 'vitest';
import type { AccountConfig, MessageDetail } from '../../bridge/types';
import { notice_draft_link, same_draft, setup_draft_link, window_editing, type DraftLink } from './draft_link';

const L = (accountId: string, draftId: string, uidValidity?: number): DraftLink => ({ accountId, draftId, uidValidity });

describe('draft links', () => {
  it.each([
    ['same account and id', L('a', '5'), L('a', '5'), true],
    ['same UID in another account', L('a', '5'), L('b', '5'), false],
    ['another id in the same account', L('a', '5'), L('a', '6'), false],
    ['same account, id and UIDVALIDITY', L('a', '5', 7), L('a', '5', 7), true],
    ['same account and id under a re-created Drafts', L('a', '5', 7), L('a', '5', 8), false],
    ['a UIDVALIDITY known on one side only', L('a', '5', 7), L('a', '5'), true],
    ['no link', null, L('a', '5'), false],
    ['neither', null, null, false],
  ])('%s', (_n, a, b, want) => {
    expect(same_draft(a, b)).toBe(want);
    expect(same_draft(b, a)).toBe(want);
  });

  const links = new Map<string, DraftLink>([
    ['w1', L('work', '5')],
    ['w2', L('home', '5')],
  ]);
  it.each([
    ['the window of that account', L('home', '5'), 'w2'],
    ['the other account', L('work', '5'), 'w1'],
    ['a UID no window edits in that account', L('home', '6'), null],
    ['an account with no windows', L('other', '5'), null],
    ['nothing asked', null, null],
  ])('window_editing: %s', (_n, wanted, want) => {
    expect(window_editing(links, wanted)).toBe(want);
  });

  it('a window starts linked to its reopened draft in its own account, and follows its notices', () => {
    const account = { id: 'home' } as AccountConfig;
    expect(setup_draft_link({ account, request: { mode: 'new', draft: { id: '5' } as MessageDetail } })).toEqual(L('home', '5'));
    expect(setup_draft_link({ account, request: { mode: 'new' } })).toBeNull();
    expect(notice_draft_link({ accountId: 'home', composeId: 'w', draftId: '7', replaced: '5' })).toEqual(L('home', '7'));
    expect(notice_draft_link({ accountId: 'home', composeId: 'w', draftId: null, replaced: '7' })).toBeNull();
  });

  // Edit on a draft of the main window's list (listed under its Drafts
  // folder's UIDVALIDITY) finds the window that edits that very draft.
  // A new window saved its draft as UID 1; Drafts is then made again by
  // another client, whose own draft gets UID 1 under a new UIDVALIDITY.
  const notice = (uidValidity?: number) => ({ accountId: 'home', composeId: 'w', draftId: '1', replaced: null, uidValidity });
  it.each([
    ['the window\'s own draft, as its save named it', notice(7), L('home', '1', 7), 'w'],
    ['another client\'s draft with the same UID in the folder made again', notice(7), L('home', '1', 8), null],
    ['a save that named no UIDVALIDITY (Microsoft)', notice(), L('home', '1', 8), 'w'],
  ])('Edit after a save: %s', (_n, n, wanted, want) => {
    const links = new Map<string, DraftLink>();
    const link = notice_draft_link(n, null);
    if (link) links.set('w', link);
    expect(window_editing(links, wanted)).toBe(want);
  });
});
