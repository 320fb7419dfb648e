// Which draft a compose window edits. IMAP draft ids are UIDs, which repeat
// across accounts (two accounts' Drafts folders both hold a UID 5) and,
// once Drafts is re-created on the server, name other drafts under its new
// UIDVALIDITY. So a link is the account, the draft id and the UIDVALIDITY
// it was given under, and two links name the same draft only when all
// match (a UIDVALIDITY not known on either side matches any).
import type { ComposeDraftNotice, ComposeSetup } from './types';

export interface DraftLink {
  accountId: string;
  draftId: string;
  uidValidity?: number | null;
}

export function same_draft(a: DraftLink | null | undefined, b: DraftLink | null | undefined): boolean {
  if (!a || !b || a.accountId !== b.accountId || a.draftId !== b.draftId) return false;
  return a.uidValidity == null || b.uidValidity == null || a.uidValidity === b.uidValidity;
}

// A UIDVALIDITY that is not known is left out of the link.
const link = (accountId: string, draftId: string, uidValidity: number | null | undefined): DraftLink =>
  uidValidity == null ? { accountId, draftId } : { accountId, draftId, uidValidity };

// The draft a window starts with: the reopened draft of its account, as
// listed under `uidValidity`.
export function setup_draft_link(setup: Pick<ComposeSetup, 'account' | 'request'>, uidValidity: number | null = null): DraftLink | null {
  const id = setup.request.draft?.id;
  return id === undefined || id === null ? null : link(setup.account.id, id, uidValidity);
}

// The draft a window holds after its notice; null once it holds none. A
// save names the UIDVALIDITY its draft was given under; a notice without
// one (a window whose page started again) keeps the one its earlier draft
// was known under.
export function notice_draft_link(n: ComposeDraftNotice, before: DraftLink | null = null): DraftLink | null {
  if (n.draftId === null) return null;
  if (typeof n.uidValidity === 'number') return link(n.accountId, n.draftId, n.uidValidity);
  return link(n.accountId, n.draftId, before && before.accountId === n.accountId ? before.uidValidity : null);
}

// The compose window (its id) that edits the wanted draft, or null.
export function window_editing(links: ReadonlyMap<string, DraftLink>, wanted: DraftLink | null): string | null {
  if (!wanted) return null;
  for (const [composeId, link] of links) if (same_draft(link, wanted)) return composeId;
  return null;
}
