// Which draft a compose window edits. IMAP draft ids are UIDs, which repeat
// across accounts (two accounts' Drafts folders both hold a UID 5), so a
// link is the account and the draft id together, and two links name the
// same draft only when both match.
import type { ComposeDraftNotice, ComposeSetup } from './types';

export interface DraftLink {
  accountId: string;
  draftId: string;
}

export function same_draft(a: DraftLink | null | undefined, b: DraftLink | null | undefined): boolean {
  return !!a && !!b && a.accountId === b.accountId && a.draftId === b.draftId;
}

// The draft a window starts with: the reopened draft of its account.
export function setup_draft_link(setup: Pick<ComposeSetup, 'account' | 'request'>): DraftLink | null {
  const id = setup.request.draft?.id;
  return id === undefined || id === null ? null : { accountId: setup.account.id, draftId: id };
}

// The draft a window holds after its notice; null once it holds none.
export function notice_draft_link(n: ComposeDraftNotice): DraftLink | null {
  return n.draftId === null ? null : { accountId: n.accountId, draftId: n.draftId };
}

// The compose window (its id) that edits the wanted draft, or null.
export function window_editing(links: ReadonlyMap<string, DraftLink>, wanted: DraftLink | null): string | null {
  if (!wanted) return null;
  for (const [composeId, link] of links) if (same_draft(link, wanted)) return composeId;
  return null;
}
