// The option tables of the general settings tabs, and the VIP address rule.
import type { SmartInboxSection } from '../../lib/settings';

export const THEME_CHOICES = [
  { id: 'system', label: 'System' },
  { id: 'light', label: 'Light' },
  { id: 'dark', label: 'Dark' },
] as const;

export const QUOTE_LEVEL_LABELS = ['Level One', 'Level Two', 'Level Three'] as const;

export const SENDER_BUCKETS: readonly { id: SmartInboxSection; label: string }[] = [
  { id: 'personal', label: 'Personal' },
  { id: 'notifications', label: 'Notifications' },
  { id: 'newsletters', label: 'Newsletters' },
];

export const NOTIFY_SECTIONS = [
  { id: 'vip', label: 'VIP', note: 'Senders on your VIP list' },
  { id: 'personal', label: 'Personal', note: 'People and conversations' },
  { id: 'notifications', label: 'Notifications', note: 'Receipts, shipping, codes and alerts' },
  { id: 'newsletters', label: 'Newsletters', note: 'Mailing lists and marketing' },
] as const;

export const NOTIFY_FROM_CHOICES = [
  { id: 'all', label: 'All mail' },
  { id: 'vip', label: 'VIPs only' },
] as const;

export function mark_read_label(n: number): string {
  if (n === 0) return 'Immediately';
  if (n === -1) return 'Never';
  return `After ${n} ${n === 1 ? 'second' : 'seconds'}`;
}

// The typed text as a VIP address: trimmed and lower-cased, or null when it
// does not have the form of an address.
export function vip_address(text: string): string | null {
  const v = text.trim().toLowerCase();
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(v) ? v : null;
}
