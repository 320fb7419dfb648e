// The Smart Inbox's sorting of Inbox rows into sections. Rows are read
// structurally (the message list's conversation rows fit), so this feature
// needs nothing from the list.
import type { MessageSummary } from '../../bridge/types';
import type { SmartInboxSection } from '../../lib/settings';

export type SmartSection = 'pinned' | 'vip' | 'personal' | 'notifications' | 'newsletters';
export type ClassifiedSection = Exclude<SmartSection, 'pinned'>;

// The order of the tabs and of the fallback when the chosen tab is empty.
export const SMART_SECTIONS: readonly { key: SmartSection; label: string }[] = [
  { key: 'pinned', label: 'Pinned' },
  { key: 'vip', label: 'VIP' },
  { key: 'personal', label: 'Personal' },
  { key: 'notifications', label: 'Notifications' },
  { key: 'newsletters', label: 'Newsletters' },
];

export const CLASSIFIED_SECTIONS: readonly ClassifiedSection[] = ['vip', 'personal', 'notifications', 'newsletters'];

export function section_label(key: string): string {
  return SMART_SECTIONS.find((s) => s.key === key)?.label ?? key;
}

export function is_smart_section(key: string): key is SmartSection {
  return SMART_SECTIONS.some((s) => s.key === key);
}

export interface SmartRow {
  message: MessageSummary;
  messages: MessageSummary[];
  thread: MessageSummary[];
  unread: boolean;
  pinned?: boolean;
}

export interface SmartInboxContext {
  vips: ReadonlySet<string>;
  correspondents: ReadonlySet<string>;
  repliedThreads: ReadonlySet<string>;
  senders: Readonly<Record<string, SmartInboxSection>>;
  me: string;
}

export interface Classification {
  bucket: ClassifiedSection;
  reason: string;
}

export function sender_key(m: MessageSummary): string {
  return (m.from?.email ?? '').toLowerCase();
}

const USER_SECTIONS: readonly string[] = ['personal', 'notifications', 'newsletters'];

// The first rule that holds decides. A sender the user placed wins over
// everything; a VIP wins over the mail kind; a conversation the user took
// part in is personal even when it is bulk mail.
export function classify_smart_inbox(row: SmartRow, c: SmartInboxContext): Classification {
  const m = row.message;
  const key = sender_key(m);
  const placed = Object.prototype.hasOwnProperty.call(c.senders, key) ? c.senders[key] : undefined;
  if (placed && USER_SECTIONS.includes(placed)) return { bucket: placed, reason: 'You put this sender here' };
  if (row.messages.some((x) => c.vips.has(sender_key(x)))) return { bucket: 'vip', reason: 'From a VIP' };
  const me = c.me.toLowerCase();
  if ((me && row.thread.some((x) => sender_key(x) === me)) || (m.threadKey && c.repliedThreads.has(m.threadKey))) {
    return { bucket: 'personal', reason: "A conversation you've replied in" };
  }
  if (row.messages.some((x) => { const k = sender_key(x); return k !== '' && c.correspondents.has(k); })) {
    return { bucket: 'personal', reason: "From someone you've written to" };
  }
  if (m.mailKind === 'notification') return { bucket: 'notifications', reason: m.mailKindReason || 'Sent automatically' };
  if (m.mailKind === 'newsletter') return { bucket: 'newsletters', reason: m.mailKindReason || 'Sent in bulk' };
  return { bucket: 'personal', reason: 'From a person' };
}

export interface SmartInboxModel<R extends SmartRow> {
  lists: Record<SmartSection, R[]>;
  reasons: Map<string, string>;
  tab: SmartSection;
  display: R[];
}

// The shown tab: the chosen one when it has rows or is "vip", else the
// first section with rows, else the chosen one all the same.
export function shown_tab(chosen: string, lists: Record<SmartSection, unknown[]>): SmartSection {
  const pick: SmartSection = is_smart_section(chosen) ? chosen : 'personal';
  if (pick === 'vip' || lists[pick].length > 0) return pick;
  return SMART_SECTIONS.find((s) => lists[s.key].length > 0)?.key ?? pick;
}

export function smart_inbox_model<R extends SmartRow>(rows: readonly R[], c: SmartInboxContext, chosenTab: string): SmartInboxModel<R> {
  const lists: Record<SmartSection, R[]> = { pinned: [], vip: [], personal: [], notifications: [], newsletters: [] };
  const reasons = new Map<string, string>();
  for (const row of rows) {
    if (row.pinned) {
      lists.pinned.push(row);
      continue;
    }
    const { bucket, reason } = classify_smart_inbox(row, c);
    lists[bucket].push(row);
    reasons.set(row.message.id, reason);
  }
  const tab = shown_tab(chosenTab, lists);
  return { lists, reasons, tab, display: lists[tab] };
}

export interface SectionCount {
  rows: number;
  unread: number;
}

export type SectionCounts = Record<ClassifiedSection, SectionCount>;

export function section_counts(lists: Record<SmartSection, SmartRow[]>): SectionCounts {
  const out = {} as SectionCounts;
  for (const k of CLASSIFIED_SECTIONS) out[k] = { rows: lists[k].length, unread: lists[k].filter((r) => r.unread).length };
  return out;
}

export function same_counts(a: SectionCounts | undefined, b: SectionCounts): boolean {
  return !!a && CLASSIFIED_SECTIONS.every((k) => a[k].rows === b[k].rows && a[k].unread === b[k].unread);
}

// The sidebar's section rows: "vip" always, the others while counts are
// unknown or the section has rows.
export function sidebar_sections(counts: SectionCounts | undefined): { key: ClassifiedSection; unread: number }[] {
  return CLASSIFIED_SECTIONS.filter((k) => k === 'vip' || !counts || counts[k].rows > 0).map((k) => ({ key: k, unread: counts ? counts[k].unread : 0 }));
}

// The tabs drawn: every section that is "vip", is shown, or has rows.
export function visible_tabs(lists: Record<SmartSection, unknown[]>, tab: SmartSection): SmartSection[] {
  return SMART_SECTIONS.map((s) => s.key).filter((k) => k === 'vip' || k === tab || lists[k].length > 0);
}

function plural(n: number): string {
  return `${n} ${n === 1 ? 'message' : 'messages'}`;
}

export function tab_title(label: string, rows: number, unread: number): string {
  return `${label}: ${plural(rows)}${unread > 0 ? `, ${unread} unread` : ''}`;
}

export function tab_summary(rows: number, unread: number): string {
  return `${plural(rows)}${unread > 0 ? ` · ${unread} unread` : ''}`;
}

// Targets of the bulk links: every message of the section's rows that lives
// in the Inbox itself (pinned rows are never in a classified section).
export function section_targets(rows: readonly SmartRow[], inboxId: string): MessageSummary[] {
  return rows.flatMap((r) => r.messages).filter((m) => !m.folderId || m.folderId === inboxId);
}

export const SMART_LOAD_LIMIT = 1000;

// The note under the list while the sections cover only part of the Inbox.
export function coverage_note(loaded: number, total: number, locale?: string): string | null {
  if (total <= loaded || loaded < SMART_LOAD_LIMIT) return null;
  const fmt = (n: number) => n.toLocaleString(locale);
  return `Sections cover the newest ${fmt(SMART_LOAD_LIMIT)} of ${fmt(total)} messages.`;
}

export function sent_recipients(messages: readonly MessageSummary[]): string[] {
  return messages.flatMap((m) => m.to.map((a) => a.email.toLowerCase())).filter(Boolean);
}
