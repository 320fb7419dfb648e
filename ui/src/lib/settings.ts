// The interface's preferences: the settings record with its defaults and the
// rule by which a stored record is read over them, the other stored keys, and
// the font and quote-colour tables the settings refer to. Every key begins
// with "quorvane." so that stored preferences keep their meaning.
import { read_stored_json, read_stored_text, write_stored_json, write_stored_text } from './storage';

export { read_stored_json, read_stored_text, write_stored_json, write_stored_text } from './storage';

export const SETTINGS_KEY = 'quorvane.settings';
export const LAYOUT_KEY = 'quorvane.layout';
export const LAST_ACCOUNT_KEY = 'quorvane.lastAccount';
export const LAST_VIEWS_KEY = 'quorvane.lastViews';
export const PINS_KEY = 'quorvane.pins';
export const VIP_KEY_PREFIX = 'quorvane.vip.';
export const CORRESPONDENTS_KEY_PREFIX = 'quorvane.correspondents.';
export const MS_CLIENT_ID_KEY = 'quorvane.msClientId';
export const GOOGLE_CLIENT_KEY = 'quorvane.googleClient';

export type ThemeChoice = 'system' | 'light' | 'dark';
export type Theme = 'light' | 'dark';

export const FONT_FAMILIES = [
  { id: 'system', label: 'System', stack: '-apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, sans-serif' },
  { id: 'helvetica', label: 'Helvetica', stack: '"Helvetica Neue", Helvetica, Arial, sans-serif' },
  { id: 'avenir', label: 'Avenir', stack: '"Avenir Next", Avenir, "Segoe UI", sans-serif' },
  { id: 'verdana', label: 'Verdana', stack: 'Verdana, Geneva, "DejaVu Sans", sans-serif' },
  { id: 'georgia', label: 'Georgia', stack: 'Georgia, "Times New Roman", serif' },
  { id: 'charter', label: 'Charter', stack: 'Charter, "Bitstream Charter", Cambria, Georgia, serif' },
  { id: 'palatino', label: 'Palatino', stack: 'Palatino, "Palatino Linotype", "Book Antiqua", serif' },
  { id: 'times', label: 'Times', stack: '"Times New Roman", Times, serif' },
  { id: 'mono', label: 'Monospace', stack: '"SF Mono", Menlo, Consolas, "DejaVu Sans Mono", monospace' },
] as const;

export const FONT_SIZES = [11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24] as const;

export const QUOTE_COLORS = [
  { id: 'purple', label: 'Purple', css: '#c84fe0' },
  { id: 'teal', label: 'Teal', css: '#3fb6ec' },
  { id: 'green', label: 'Green', css: '#4fc56a' },
  { id: 'blue', label: 'Blue', css: '#3b82f6' },
  { id: 'red', label: 'Red', css: '#ef4444' },
  { id: 'orange', label: 'Orange', css: '#f2930d' },
  { id: 'yellow', label: 'Yellow', css: '#d4a20a' },
  { id: 'pink', label: 'Pink', css: '#f0569a' },
  { id: 'brown', label: 'Brown', css: '#a07850' },
  { id: 'gray', label: 'Gray', css: '#8e8e93' },
] as const;

export const MARK_READ_DELAYS = [0, 1, 2, 3, 5, 10, 30, -1] as const;

export const NOTIFICATION_SOUNDS = [
  'Basso', 'Blow', 'Bottle', 'Frog', 'Funk', 'Glass', 'Hero', 'Morse', 'Ping', 'Pop', 'Purr', 'Sosumi', 'Submarine', 'Tink',
] as const;

export interface FontChoice {
  family: string;
  size: number;
  custom?: string;
}

export interface QuoteColorSettings {
  enabled: boolean;
  levels: string[];
}

export type SmartInboxSection = 'personal' | 'notifications' | 'newsletters';

export interface ContactSources {
  contacts: boolean;
  google: boolean;
  microsoft: boolean;
  recent: boolean;
  mail: boolean;
}

export interface NotificationSettings {
  enabled: boolean;
  from: 'all' | 'vip';
  sections: { vip: boolean; personal: boolean; notifications: boolean; newsletters: boolean };
  sound: string;
}

export interface InterfaceSettings {
  theme: ThemeChoice;
  lightReader: boolean;
  readingFont: FontChoice;
  writingFont: FontChoice;
  quoteColors: QuoteColorSettings;
  threading: boolean;
  expandConversations: boolean;
  previewLines: 1 | 2 | 3;
  showLogos: boolean;
  markReadDelay: number;
  readingPane: 'conversation' | 'message';
  alwaysShowBcc: boolean;
  alwaysShowFrom: boolean;
  composeFormat: 'html' | 'plain';
  smartInbox: boolean;
  smartInboxSenders: Record<string, SmartInboxSection>;
  smartInboxTab: string;
  contactSuggestions: boolean;
  contactSources: ContactSources;
  notifications: NotificationSettings;
  checkForUpdates: boolean;
}

export const DEFAULT_SETTINGS: InterfaceSettings = Object.freeze({
  theme: 'system',
  lightReader: false,
  readingFont: { family: 'system', size: 15 },
  writingFont: { family: 'system', size: 14 },
  quoteColors: { enabled: true, levels: ['purple', 'teal', 'green'] },
  threading: false,
  expandConversations: false,
  previewLines: 2,
  showLogos: true,
  markReadDelay: 0,
  readingPane: 'conversation',
  alwaysShowBcc: false,
  alwaysShowFrom: true,
  composeFormat: 'html',
  smartInbox: false,
  smartInboxSenders: {},
  smartInboxTab: 'personal',
  contactSuggestions: true,
  contactSources: { contacts: true, google: true, microsoft: true, recent: true, mail: true },
  notifications: {
    enabled: true,
    from: 'all',
    sections: { vip: true, personal: true, notifications: false, newsletters: false },
    sound: '',
  },
  checkForUpdates: true,
}) as InterfaceSettings;

function is_record(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

// A fresh copy, so callers may change what they get without touching the
// defaults.
function clone<T>(v: T): T {
  return JSON.parse(JSON.stringify(v)) as T;
}

// The stored record over the defaults: a stored key replaces the default
// whole, except notifications (and its sections) and contactSources, which
// are merged one level deeper. Keys the defaults lack stay in the record.
export function merge_settings(stored: unknown): InterfaceSettings {
  const base = clone(DEFAULT_SETTINGS);
  if (!is_record(stored)) return base;
  const out = { ...base, ...stored } as InterfaceSettings;
  const n = is_record(stored.notifications) ? stored.notifications : {};
  out.notifications = {
    ...base.notifications,
    ...n,
    sections: { ...base.notifications.sections, ...(is_record(n.sections) ? n.sections : {}) },
  } as NotificationSettings;
  out.contactSources = {
    ...base.contactSources,
    ...(is_record(stored.contactSources) ? stored.contactSources : {}),
  } as ContactSources;
  return out;
}

export function load_settings(): InterfaceSettings {
  return merge_settings(read_stored_json<unknown>(SETTINGS_KEY, {}));
}

export function save_settings(record: InterfaceSettings): void {
  write_stored_json(SETTINGS_KEY, record);
}

// The record a change gives: the current one overlaid with the changed keys.
export function change_settings(current: InterfaceSettings, changes: Partial<InterfaceSettings>): InterfaceSettings {
  return { ...current, ...changes };
}

// --- Theme

export function system_prefers_dark(): boolean {
  try {
    return typeof window !== 'undefined' && !!window.matchMedia?.('(prefers-color-scheme: dark)').matches;
  } catch {
    return false;
  }
}

export function resolve_theme(choice: ThemeChoice | string | undefined): Theme {
  if (choice === 'light' || choice === 'dark') return choice;
  return system_prefers_dark() ? 'dark' : 'light';
}

// The window theme the host is asked for: null lets the window follow the
// system.
export function window_theme_value(choice: ThemeChoice | string | undefined): Theme | null {
  return choice === 'light' || choice === 'dark' ? choice : null;
}

// The reading area's palette: light when the user asked for a light reader
// inside the dark theme.
export function reader_theme(effective: Theme, lightReader: boolean): Theme {
  return effective === 'dark' && lightReader ? 'light' : effective;
}

export function apply_document_theme(theme: Theme): void {
  if (typeof document !== 'undefined') document.documentElement.setAttribute('data-theme', theme);
}

// --- Fonts

export const SYSTEM_STACK = FONT_FAMILIES[0].stack;

export function font_stack(choice: Partial<FontChoice> | null | undefined): string {
  const family = choice?.family;
  if (family === 'custom') {
    const name = String(choice?.custom ?? '').replace(/["'\\;{}<>\r\n]/g, '').trim();
    return name ? `"${name}", ${SYSTEM_STACK}` : SYSTEM_STACK;
  }
  return FONT_FAMILIES.find((f) => f.id === family)?.stack ?? SYSTEM_STACK;
}

// A stored size reaches style sheets only as one of the offered sizes: any
// other value (a text, NaN, 1e9, a size not in the table) gives the fallback.
export function font_size_px(choice: Partial<FontChoice> | null | undefined, fallback = 14): number {
  const size = choice?.size;
  return typeof size === 'number' && (FONT_SIZES as readonly number[]).includes(size) ? size : fallback;
}

export function font_style(choice: Partial<FontChoice> | null | undefined, fallback = 14): { fontFamily: string; fontSize: string } {
  return { fontFamily: font_stack(choice), fontSize: `${font_size_px(choice, fallback)}px` };
}

// --- Quote colours

export function quote_level_colors(q: QuoteColorSettings | null | undefined): [string, string, string] | null {
  if (!q || !q.enabled) return null;
  const levels = Array.isArray(q.levels) ? q.levels : [];
  const css = (i: number) => QUOTE_COLORS.find((c) => c.id === levels[i])?.css ?? QUOTE_COLORS[0].css;
  return [css(0), css(1), css(2)];
}

// --- Pane layout

export interface PaneLayout {
  sidebar: number;
  list: number;
}
export const DEFAULT_LAYOUT: PaneLayout = Object.freeze({ sidebar: 250, list: 420 });
export const SIDEBAR_MIN = 170;
export const SIDEBAR_MAX = 420;
export const LIST_MIN = 280;
// The reader's least width: its toolbar and header fit in it.
export const READER_MIN = 360;

export function load_layout(): PaneLayout {
  const stored = read_stored_json<unknown>(LAYOUT_KEY, {});
  return { ...DEFAULT_LAYOUT, ...(is_record(stored) ? stored : {}) } as PaneLayout;
}

export function save_layout(layout: PaneLayout): void {
  write_stored_json(LAYOUT_KEY, layout);
}

// Clamping takes the lower bound when the upper bound is below it.
function clamp(v: number, lo: number, hi: number): number {
  return Math.max(lo, Math.min(v, hi));
}
export function clamp_sidebar(width: number): number {
  return clamp(width, SIDEBAR_MIN, SIDEBAR_MAX);
}
export function clamp_list(width: number, windowWidth: number, shownSidebar: number): number {
  return clamp(width, LIST_MIN, windowWidth - shownSidebar - READER_MIN);
}

// The widths the panes are drawn at in a window of the given width: the
// stored ones, unless the reader would get less than its minimum; then the
// list gives way down to its own minimum, and after it the sidebar. The
// stored widths stay as they are, for a wider window again.
export function drawn_layout(layout: PaneLayout, sidebarShown: boolean, windowWidth: number): PaneLayout {
  const room = windowWidth - READER_MIN;
  const sidebar = sidebarShown ? layout.sidebar : 0;
  const list = Math.max(Math.min(layout.list, LIST_MIN), Math.min(layout.list, room - sidebar));
  if (!sidebarShown) return { sidebar: layout.sidebar, list };
  return { sidebar: Math.max(Math.min(sidebar, SIDEBAR_MIN), Math.min(sidebar, room - list)), list };
}

// --- Address sets per account

function read_address_set(key: string): Set<string> {
  const v = read_stored_json<unknown>(key, []);
  return new Set(Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);
}

export function load_vips(accountId: string): Set<string> {
  return read_address_set(VIP_KEY_PREFIX + accountId);
}

export function save_vips(accountId: string, set: Iterable<string>): void {
  write_stored_json(VIP_KEY_PREFIX + accountId, [...new Set(set)]);
}

export function load_correspondents(accountId: string): Set<string> {
  return read_address_set(CORRESPONDENTS_KEY_PREFIX + accountId);
}

export const CORRESPONDENTS_LIMIT = 3000;

// Appends the addresses that are non-empty and not yet known, keeps the last
// 3000, stores the list and answers the new set; null when nothing is new.
export function add_correspondents(accountId: string, known: Set<string>, addresses: Iterable<string>): Set<string> | null {
  const fresh: string[] = [];
  for (const a of addresses) {
    if (a && !known.has(a) && !fresh.includes(a)) fresh.push(a);
  }
  if (fresh.length === 0) return null;
  const list = [...known, ...fresh].slice(-CORRESPONDENTS_LIMIT);
  write_stored_json(CORRESPONDENTS_KEY_PREFIX + accountId, list);
  return new Set(list);
}

// --- Custom OAuth clients of the add-account form

export function load_ms_client_id(): string {
  return read_stored_text(MS_CLIENT_ID_KEY) ?? '';
}

export function save_ms_client_id(id: string): void {
  write_stored_text(MS_CLIENT_ID_KEY, id.trim());
}

export interface StoredGoogleClient {
  id: string;
  secret: string;
}

// A client secret is a credential: it is never kept in local storage, which
// any page script can read. Only the id is stored; a secret left there by an
// older version is blanked as soon as the record is read.
export function load_google_client(): StoredGoogleClient {
  const v = read_stored_json<unknown>(GOOGLE_CLIENT_KEY, {});
  const id = is_record(v) && typeof v.id === 'string' ? v.id : '';
  if (is_record(v) && typeof v.secret === 'string' && v.secret !== '') write_stored_json(GOOGLE_CLIENT_KEY, { id, secret: '' });
  return { id, secret: '' };
}

export function save_google_client(client: { id: string; secret?: string }): void {
  write_stored_json(GOOGLE_CLIENT_KEY, { id: client.id.trim(), secret: '' });
}
