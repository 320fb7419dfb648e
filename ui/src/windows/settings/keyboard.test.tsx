// Every control the settings window draws, walked tab by tab: each one is
// reached with Tab (a tab stop of its own, or a list or group that holds one
// and moves within itself on the arrows) and used from the keys its kind has
// (a button or an entry acts on the click that Enter and Space make, a field
// on its change). A control that acts only on a mouse press fails.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AccountConfig, SignatureSettings } from '../../bridge';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import { SettingsFrame, type SettingsFrameProps } from './SettingsFrame';
import { SETTINGS_TABS } from './tabs';

beforeEach(() => localStorage.clear());
afterEach(cleanup);

const ACCOUNTS: AccountConfig[] = [
  { id: 'a', kind: 'imap', name: 'Work', email: 'me@example.com', displayName: 'Mia' },
  { id: 'b', kind: 'gmail', name: 'Home', email: 'mia@gmail.com', displayName: 'Mia' },
];
const LIB: SignatureSettings = {
  signatures: [
    { id: 's1', name: 'Work', html: '<b>Mia</b>' },
    { id: 's2', name: 'Home', html: 'M.' },
  ],
  accountDefaults: { a: 's1' },
  placeAboveQuote: true,
  matchFont: false,
};

function frame(over: Partial<SettingsFrameProps> = {}) {
  const props: SettingsFrameProps = {
    windowed: true, tab: 'accounts', onTab: vi.fn(), accounts: ACCOUNTS, settings: DEFAULT_SETTINGS, onSettings: vi.fn(),
    signatures: LIB, onSignatures: vi.fn(), onAccountAdded: vi.fn(), onAccountUpdated: vi.fn(), onAccountRemoved: vi.fn(),
    onVipsChanged: vi.fn(), onCheckUpdates: vi.fn(), onClose: vi.fn(), ...over,
  };
  render(<SettingsFrame {...props} />);
}

type Handlers = Record<string, unknown>;
// The handlers the interface gave an element (React keeps them on the node).
function handlers(el: Element): Handlers {
  const key = Object.keys(el).find((k) => k.startsWith('__reactProps$'));
  return key ? ((el as unknown as Record<string, Handlers>)[key] ?? {}) : {};
}
const ACTS = ['onClick', 'onMouseDown', 'onMouseUp', 'onPointerDown', 'onPointerUp', 'onKeyDown', 'onChange', 'onInput'];
const acts = (el: Element) => ACTS.some((h) => typeof handlers(el)[h] === 'function');

const NATIVE = 'button, input:not([type=hidden]), select, textarea, a[href], [contenteditable=""], [contenteditable=true]';
const ROLES = ['button', 'link', 'tab', 'option', 'radio', 'switch', 'checkbox', 'menuitem', 'menuitemradio', 'menuitemcheckbox', 'treeitem'];
const GROUPS = '[role=listbox], [role=tablist], [role=radiogroup], [role=menu], [role=tree], [role=toolbar]';

function described(el: Element): string {
  const name = el.getAttribute('aria-label') ?? el.getAttribute('title') ?? el.textContent?.trim().slice(0, 30) ?? '';
  return `${el.tagName.toLowerCase()}${el.getAttribute('role') ? `[role=${el.getAttribute('role')}]` : ''} "${name}"`;
}

const tab_stop = (el: Element) => {
  const t = el.getAttribute('tabindex');
  if (t !== null) return Number(t) >= 0;
  return el.matches(NATIVE);
};

// The controls of the frame that cannot be reached with Tab, or that act
// only on a mouse press.
function keyboard_faults(root: Element): string[] {
  const faults: string[] = [];
  for (const el of root.querySelectorAll('*')) {
    if (el.closest('[hidden]') || (el as HTMLButtonElement).disabled) continue;
    const role = el.getAttribute('role') ?? '';
    const control = el.matches(NATIVE) || ROLES.includes(role) || acts(el);
    if (!control || el.matches('label, form')) continue;
    // Wrappers of a native control (a label-like box) are used through it.
    if (!el.matches(NATIVE) && !ROLES.includes(role) && el.querySelector(NATIVE)) continue;
    const h = handlers(el);
    // A list or group that handles the arrows for its entries is reached
    // through them.
    if (el.matches(GROUPS) && !el.matches(NATIVE)) {
      if (![...el.querySelectorAll('*')].some(tab_stop) && el.querySelector('[role]')) faults.push(`${described(el)}: not reached with Tab`);
      continue;
    }
    const group = el.closest(GROUPS);
    const roving = !!group && group !== el && ['option', 'tab', 'radio', 'menuitem', 'treeitem'].includes(role);
    const groupKeys = roving && (typeof handlers(group).onKeyDown === 'function' || typeof h.onKeyDown === 'function');
    const reached = tab_stop(el) || (roving && groupKeys && [...group.querySelectorAll(`[role=${role}]`)].some(tab_stop)) ||
      (roving && !groupKeys && tab_stop(el));
    if (!reached) faults.push(`${described(el)}: not reached with Tab`);
    const field = el.matches('input, select, textarea, [contenteditable=""], [contenteditable=true]');
    const used = field || typeof h.onClick === 'function' || typeof h.onKeyDown === 'function' || (roving && groupKeys) ||
      (el.matches('button[type=submit]') && !!el.closest('form'));
    if (!used && acts(el)) faults.push(`${described(el)}: acts only on a mouse press`);
  }
  return faults;
}

describe('every control of the settings window is reached and used from the keyboard', () => {
  it.each(SETTINGS_TABS.map((t) => [t.id]))('the %s tab', (tab) => {
    frame({ tab });
    expect(keyboard_faults(document.querySelector('.settings-frame')!)).toEqual([]);
  });

  it.each([['iCloud Mail'], ['Gmail'], ['Microsoft 365 / Outlook'], ['Other IMAP Account']])('the add form for %s', async (kind) => {
    frame({ windowed: false, accounts: [] });
    await act(async () => {
      fireEvent.click(screen.getByText(kind, { selector: '.kind-tabs button, .kind-tabs button *' }));
    });
    expect(keyboard_faults(document.querySelector('.settings-frame')!)).toEqual([]);
  });

  it('an account being edited', () => {
    frame({ tab: 'accounts' });
    fireEvent.click(screen.getAllByText('Edit')[0]);
    expect(document.querySelector('.account-editor')).not.toBeNull();
    expect(keyboard_faults(document.querySelector('.settings-frame')!)).toEqual([]);
  });

  it('the signatures tab with an empty library', () => {
    frame({ tab: 'signatures', signatures: { ...LIB, signatures: [], accountDefaults: {} } });
    expect(keyboard_faults(document.querySelector('.settings-frame')!)).toEqual([]);
  });
});
