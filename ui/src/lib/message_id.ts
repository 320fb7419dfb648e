// A message as the interface names it wherever it holds one: its account,
// its folder, the UIDVALIDITY its id was listed under and its id. UIDs
// repeat across folders and accounts, and once a folder is re-created on
// the server the same UID names another message: the selection, the
// targets of gestures and every cache key on all four.

export interface MessageId {
  accountId: string;
  folderId: string;
  // null where the server gives none (Microsoft accounts, a folder not
  // listed yet).
  uidValidity: number | null;
  id: string;
}

// Where messages of one folder live, as listed: account, folder and
// UIDVALIDITY.
export type Listing = Omit<MessageId, 'id'>;

export function message_id(at: Listing, id: string): MessageId {
  return { accountId: at.accountId, folderId: at.folderId, uidValidity: at.uidValidity ?? null, id };
}

// The key of a listing: account, folder and UIDVALIDITY ("-" for none).
export function listing_key(at: Listing): string {
  return `${at.accountId}|${at.folderId}|${at.uidValidity ?? '-'}`;
}

// The key of a message: its listing's key and its id. Account ids hold no
// "|", UIDVALIDITYs are numbers, so no two messages share a key.
export function message_id_key(m: MessageId): string {
  return id_key(m, m.id);
}

// The key of a message of a listing, without building its record.
export function id_key(at: Listing, id: string): string {
  return `${listing_key(at)}|${id}`;
}

export function same_listing(a: Listing | null | undefined, b: Listing | null | undefined): boolean {
  if (!a || !b) return false;
  return a.accountId === b.accountId && a.folderId === b.folderId && (a.uidValidity ?? null) === (b.uidValidity ?? null);
}

export function same_message(a: MessageId | null | undefined, b: MessageId | null | undefined): boolean {
  return !!a && !!b && a.id === b.id && same_listing(a, b);
}
