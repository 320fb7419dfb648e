// The decisions behind the main window's message actions, as pure functions
// over plain records: which folder archives, what a delete asks, which
// message opens after a removal, what a flag or read toggle changes, how
// pins and hidden ids change, and where a clicked link goes. The main
// window's effects carry them out.
import type { Folder, FlagColor, MessageSummary } from '../../bridge/types';

// What an action needs of a list row (the message list's rows fit).
export interface RowLike {
  message: MessageSummary;
  ids: string[];
  messages: MessageSummary[];
}

export interface PinLike {
  folderId: string;
  id: string;
  summary: MessageSummary;
}

export type LocalChanges = Partial<Pick<MessageSummary, 'unread' | 'flagged' | 'flagColor'>>;

// When several folders carry one role, the last of them counts.
function last_with_role(folders: readonly Folder[], role: string): Folder | null {
  let found: Folder | null = null;
  for (const f of folders) if (f.role === role) found = f;
  return found;
}

// The folder with role "archive"; a Gmail account without one archives to
// All Mail.
export function archive_folder(folders: readonly Folder[], accountKind: string | null): Folder | null {
  return last_with_role(folders, 'archive') ?? (accountKind === 'gmail' ? last_with_role(folders, 'all') : null);
}

export function can_archive(targetCount: number, folders: readonly Folder[], accountKind: string | null, currentFolderId: string | null): boolean {
  if (targetCount === 0) return false;
  const archive = archive_folder(folders, accountKind);
  return !archive || archive.id !== currentFolderId;
}

export function trash_folder(folders: readonly Folder[]): Folder | null {
  return last_with_role(folders, 'trash');
}

export interface DeletePlan {
  // null: delete for good.
  trashFolderId: string | null;
  // The question to ask first, or null when the messages just go to Trash.
  question: string | null;
}

export function delete_plan(folders: readonly Folder[], currentFolderId: string, count: number): DeletePlan {
  const trash = trash_folder(folders);
  if (trash && trash.id !== currentFolderId) return { trashFolderId: trash.id, question: null };
  const what = count === 1 ? 'this message' : `these ${count} messages`;
  return { trashFolderId: trash ? trash.id : null, question: `Permanently delete ${what}?` };
}

export type SectionWord = 'notifications' | 'newsletters';

const SCROLL_NOTE = (verb: string) => ` Only the messages loaded so far are ${verb}; scroll down first to include older ones.`;

export function archive_section_question(count: number, word: SectionWord, hasMore: boolean): string {
  return `Archive ${count} ${word}?` + (hasMore ? SCROLL_NOTE('archived') : '');
}

export function delete_section_question(count: number, word: SectionWord, permanent: boolean, hasMore: boolean): string {
  return `${permanent ? 'Permanently delete' : 'Delete'} ${count} ${word}?` + (hasMore ? SCROLL_NOTE('deleted') : '');
}

// The message that opens after a removal: the first displayed row head
// after the last affected row that is not itself removed, else the nearest
// such head before it. A removed message that is not displayed counts as
// position -1.
export function next_after_removal(rows: readonly RowLike[], ids: readonly string[]): MessageSummary | null {
  const gone = new Set(ids);
  let last = -1;
  rows.forEach((r, i) => {
    if (gone.has(r.message.id) || r.ids.some((id) => gone.has(id)) || r.messages.some((m) => gone.has(m.id))) last = i;
  });
  for (let i = last + 1; i < rows.length; i++) if (!gone.has(rows[i].message.id)) return rows[i].message;
  for (let i = Math.min(last, rows.length) - 1; i >= 0; i--) if (!gone.has(rows[i].message.id)) return rows[i].message;
  return null;
}

// Toggle flag: red when any target is unflagged, else clear.
export function toggled_flag(targets: readonly MessageSummary[]): FlagColor | null {
  return targets.some((m) => !m.flagged) ? 'red' : null;
}

export function flag_changes(color: FlagColor | null): LocalChanges {
  return { flagged: color !== null, flagColor: color };
}

// The targets whose read state a mark changes.
export function read_changes(targets: readonly MessageSummary[], read: boolean): string[] {
  return targets.filter((m) => m.unread === read).map((m) => m.id);
}

// Toggle read: marks read when any target is unread, else unread.
export function toggled_read(targets: readonly MessageSummary[]): boolean {
  return targets.some((m) => m.unread);
}

// Pins of one account after a toggle: all targets pinned -> their pins go;
// otherwise the targets go in front, in target order, without duplicates.
export function toggle_pins<P extends PinLike>(pins: readonly P[], targets: readonly MessageSummary[], make: (m: MessageSummary) => P): P[] {
  if (targets.length === 0) return [...pins];
  const key = (x: { folderId: string; id: string }) => `${x.folderId}|${x.id}`;
  const targetKeys = new Set(targets.map(key));
  const pinned = new Set(pins.map(key));
  if (targets.every((m) => pinned.has(key(m)))) return pins.filter((p) => !targetKeys.has(key(p)));
  const fresh: P[] = [];
  const seen = new Set<string>();
  for (const m of targets) {
    if (seen.has(key(m))) continue;
    seen.add(key(m));
    fresh.push(make(m));
  }
  return [...fresh, ...pins.filter((p) => !targetKeys.has(key(p)))];
}

export function all_pinned(pins: readonly PinLike[], targets: readonly MessageSummary[]): boolean {
  const pinned = new Set(pins.map((p) => `${p.folderId}|${p.id}`));
  return targets.length > 0 && targets.every((m) => pinned.has(`${m.folderId}|${m.id}`));
}

// ---- hidden ids -----------------------------------------------------------
// A key's hidden ids are a multiset: overlapping removals each add their
// ids and later take out only their own, so one removal's end never shows
// a message that another still hides.

export function hide_ids(hidden: Readonly<Record<string, readonly string[]>>, key: string, ids: readonly string[]): Record<string, string[]> {
  return { ...hidden, [key]: [...(hidden[key] ?? []), ...ids] } as Record<string, string[]>;
}

export function unhide_ids(hidden: Readonly<Record<string, readonly string[]>>, key: string, ids: readonly string[]): Record<string, string[]> {
  const left = [...(hidden[key] ?? [])];
  for (const id of ids) {
    const at = left.indexOf(id);
    if (at >= 0) left.splice(at, 1);
  }
  const out = { ...hidden } as Record<string, string[]>;
  if (left.length) out[key] = left;
  else delete out[key];
  return out;
}

// ---- local copies ---------------------------------------------------------
// UIDs repeat across folders and accounts, so a copy is changed only when
// its account, its folder and its id all match.

export interface MessageRef {
  accountId: string;
  folderId: string;
}

export function patch_messages<M extends MessageSummary>(
  messages: readonly M[],
  folderId: string,
  ids: ReadonlySet<string>,
  changes: LocalChanges,
): M[] {
  let changed = false;
  const out = messages.map((m) => {
    if (!ids.has(m.id) || m.folderId !== folderId) return m;
    const next = { ...m, ...changes };
    if (next.unread === m.unread && next.flagged === m.flagged && next.flagColor === m.flagColor) return m;
    changed = true;
    return next;
  });
  return changed ? out : (messages as M[]);
}

// ---- links ----------------------------------------------------------------

export type LinkAction = { kind: 'compose'; to: string } | { kind: 'open'; url: string } | null;

// The address part of a mailto link (between "mailto:" and the first "?"),
// percent-decoded, as the To field shows it. The field is one line, so a run
// of blanks or invisible characters would push a recipient out of sight:
// every run of white space, control and format characters (direction
// overrides, zero-width characters) becomes one space, and nothing else of
// the address changes. A malformed escape ("%zz", a lone "%", bytes that are
// not UTF-8) must not stop the click, nor hide what follows it: it stays as
// written and every escape around it is still decoded.
export function mailto_address(url: string): string {
  const rest = url.slice('mailto:'.length);
  const q = rest.indexOf('?');
  const raw = q < 0 ? rest : rest.slice(0, q);
  return percent_decoded(raw).replace(/[\p{White_Space}\p{Cc}\p{Cf}]+/gu, ' ');
}

function percent_decoded(text: string): string {
  return text.replace(/(?:%[0-9a-f]{2})+/gi, (run) => {
    try {
      return decodeURIComponent(run);
    } catch {
      return escapes_decoded_one_by_one(run);
    }
  });
}

// A run of escapes that is not UTF-8 as a whole: each well-formed UTF-8
// sequence in it is decoded, each byte that starts none stays as written.
function escapes_decoded_one_by_one(run: string): string {
  const count = run.length / 3;
  let out = '';
  let i = 0;
  while (i < count) {
    const n = utf8_sequence_length(parseInt(run.slice(i * 3 + 1, i * 3 + 3), 16));
    if (n > 0 && i + n <= count) {
      try {
        out += decodeURIComponent(run.slice(i * 3, (i + n) * 3));
        i += n;
        continue;
      } catch {
        // not a well-formed sequence: the lead byte stays as written
      }
    }
    out += run.slice(i * 3, i * 3 + 3);
    i++;
  }
  return out;
}

function utf8_sequence_length(lead: number): number {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

export function link_action(url: string): LinkAction {
  if (/^mailto:/i.test(url)) return { kind: 'compose', to: mailto_address(url) };
  // Telephone links go to the system's handler too, as the message body's
  // own link routing has always sent them (the opener allows tel:).
  if (/^(https?|tel):/i.test(url)) return { kind: 'open', url };
  return null;
}
