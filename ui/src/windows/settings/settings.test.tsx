import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AccountConfig, SignatureSettings } from '../../bridge';
import { DEFAULT_SETTINGS, load_vips, type InterfaceSettings } from '../../lib/settings';
import { signature_saver } from './effects';
import { SettingsFrame, type SettingsFrameProps } from './SettingsFrame';
import { SETTINGS_TABS } from './tabs';

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const ACCOUNTS: AccountConfig[] = [
  { id: 'a', kind: 'imap', name: 'Work', email: 'me@example.com', displayName: 'Mia' },
  { id: 'b', kind: 'gmail', name: 'Home', email: 'mia@gmail.com', displayName: 'Mia' },
];
const LIB: SignatureSettings = { signatures: [], accountDefaults: {}, placeAboveQuote: true, matchFont: false };

function frame(over: Partial<SettingsFrameProps> = {}) {
  const props: SettingsFrameProps = {
    windowed: true, tab: 'accounts', onTab: vi.fn(), accounts: ACCOUNTS, settings: DEFAULT_SETTINGS, onSettings: vi.fn(),
    signatures: LIB, onSignatures: vi.fn(), onAccountAdded: vi.fn(), onAccountUpdated: vi.fn(), onAccountRemoved: vi.fn(),
    onVipsChanged: vi.fn(), onCheckUpdates: vi.fn(), onClose: vi.fn(), ...over,
  };
  const view = render(<SettingsFrame {...props} />);
  return { props, view };
}

const PANEL_MARK: Record<string, string> = {
  accounts: '.add-kinds',
  appearance: '[aria-label="Mark as read"]',
  fonts: '[aria-label="Reading font"]',
  signatures: '.sig-settings',
  smart: '.vip-add',
  notifications: '[aria-label="New mail notifications"]',
  ai: '.ai-settings',
  updates: '[aria-label="Check for updates automatically"]',
};

describe('tabs', () => {
  it.each(SETTINGS_TABS.map((t) => [t.id, t.label]))('%s: its button is selected and only its panel shows', (id, label) => {
    frame({ tab: id });
    const on = screen.getAllByRole('tab').filter((b) => b.getAttribute('aria-selected') === 'true');
    expect(on.map((b) => b.textContent)).toEqual([label]);
    for (const [tab, mark] of Object.entries(PANEL_MARK)) expect(!!document.querySelector(mark)).toBe(tab === id);
  });

  it('an unknown tab selects no button and shows no panel', () => {
    frame({ tab: 'nope' });
    expect(screen.getAllByRole('tab').some((b) => b.getAttribute('aria-selected') === 'true')).toBe(false);
    expect(document.querySelector('[role=tabpanel]')?.childElementCount).toBe(0);
  });

  it('pressing a tab asks for it; the signatures tab widens the dialog and waits for the library', () => {
    const { props } = frame({ windowed: false, tab: 'signatures', signatures: null });
    expect(document.querySelector('.settings-frame')?.classList.contains('wide')).toBe(true);
    expect(screen.getByText('Loading…')).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'Fonts & Colors' }));
    expect(props.onTab).toHaveBeenCalledWith('fonts');
  });
});

describe('the frame', () => {
  it.each([
    ['window with accounts', true, ACCOUNTS, false, 'Settings'],
    ['dialog with accounts', false, ACCOUNTS, true, 'Settings'],
    ['dialog with no account', false, [], false, 'Add iCloud Mail'],
  ] as const)('%s', (_n, windowed, accounts, close, title) => {
    frame({ windowed, accounts: [...accounts] });
    expect(!!screen.queryByTitle('Close')).toBe(close);
    expect(document.querySelector('.settings-title h2')?.textContent?.trim()).toBe(title);
  });

  it('the backdrop closes the dialog only when an account exists', () => {
    const { props } = frame({ windowed: false, accounts: [] });
    fireEvent.mouseDown(document.querySelector('.modal-backdrop')!);
    expect(props.onClose).not.toHaveBeenCalled();
    cleanup();
    const again = frame({ windowed: false });
    fireEvent.mouseDown(document.querySelector('.modal-backdrop')!);
    expect(again.props.onClose).toHaveBeenCalled();
  });

  it('an add button opens its form under "Add …"; Back returns to the tabs', () => {
    frame();
    fireEvent.click(screen.getByText('Add Other IMAP Account'));
    expect(document.querySelector('.settings-title h2')?.textContent?.trim()).toBe('Add Other IMAP Account');
    fireEvent.click(screen.getByText('Back'));
    expect(screen.getAllByRole('tab')).toHaveLength(8);
  });
});

describe('general tabs', () => {
  const changes = (over: Partial<InterfaceSettings>, tab: string) => {
    const { props } = frame({ tab, settings: { ...DEFAULT_SETTINGS, ...over } });
    return props.onSettings as ReturnType<typeof vi.fn>;
  };

  it('Mark as read offers the delays in order', () => {
    frame({ tab: 'appearance' });
    const options = [...(screen.getByLabelText('Mark as read') as HTMLSelectElement).options].map((o) => o.text);
    expect(options).toEqual(['Immediately', 'After 1 second', 'After 2 seconds', 'After 3 seconds', 'After 5 seconds', 'After 10 seconds', 'After 30 seconds', 'Never']);
  });

  it.each([
    [false, true, true, 'Show only selected message'],
    [true, false, false, 'Show all messages from selected conversation'],
  ])('threading %s: reading-pane radios disabled %s', (threading, disabled, expandDisabled, chosen) => {
    frame({ tab: 'appearance', settings: { ...DEFAULT_SETTINGS, threading, readingPane: 'conversation' } });
    const radios = [...document.querySelectorAll<HTMLInputElement>('[aria-label="Reading pane"] input')];
    expect(radios.every((r) => r.disabled === disabled)).toBe(true);
    expect(radios.find((r) => r.checked)?.parentElement?.textContent).toBe(chosen);
    expect((screen.getByLabelText('Expand conversations by default') as HTMLButtonElement).disabled).toBe(expandDisabled);
  });

  it('a switch sends the inverted value', () => {
    const onSettings = changes({ showLogos: true }, 'appearance');
    fireEvent.click(screen.getByLabelText('Show sender logos'));
    expect(onSettings).toHaveBeenCalledWith({ showLogos: false });
  });

  it.each([
    ['  Ann@Example.COM ', ['ann@example.com']],
    ['ann@localhost', []],
    ['a b@example.com', []],
  ])('a VIP typed as %j is stored as %j', (typed, stored) => {
    const { props } = frame({ tab: 'smart', accounts: [ACCOUNTS[0]] });
    fireEvent.change(screen.getByLabelText('Add a VIP'), { target: { value: typed } });
    fireEvent.click(screen.getByText('Add VIP'));
    expect([...load_vips('a')]).toEqual(stored);
    expect((props.onVipsChanged as ReturnType<typeof vi.fn>).mock.calls.length).toBe(stored.length);
  });

  it('removing the last placed sender sends an empty object and shows the None note', () => {
    const { props, view } = frame({ tab: 'smart', settings: { ...DEFAULT_SETTINGS, smartInboxSenders: { 'x@y.io': 'newsletters' } } });
    fireEvent.click(screen.getByTitle('Let Smart Inbox decide for x@y.io'));
    expect(props.onSettings).toHaveBeenCalledWith({ smartInboxSenders: {} });
    view.rerender(<SettingsFrame {...props} settings={{ ...DEFAULT_SETTINGS, smartInboxSenders: {} }} />);
    expect(screen.getByText('None. Right-click a message in the Inbox and choose Move Sender to.')).toBeTruthy();
  });

  it('with notifications off the rows are disabled, but the test button still works', () => {
    frame({ tab: 'notifications', settings: { ...DEFAULT_SETTINGS, notifications: { ...DEFAULT_SETTINGS.notifications, enabled: false } } });
    expect((screen.getByRole('radio', { name: 'All mail' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('Send Test Notification'));
    expect(screen.getByText('Notifications are available in the desktop app.')).toBeTruthy();
  });

  it('the Updates tab switch flips checkForUpdates; Check Now asks the main window', () => {
    const { props } = frame({ tab: 'updates' });
    fireEvent.click(screen.getByLabelText('Check for updates automatically'));
    expect(props.onSettings).toHaveBeenCalledWith({ checkForUpdates: false });
    fireEvent.click(screen.getByText('Check Now'));
    expect(props.onCheckUpdates).toHaveBeenCalled();
  });
});

describe('the signature save', () => {
  it('waits 400 ms after the last change and saves the last library once', () => {
    vi.useFakeTimers();
    const saveSignatures = vi.fn(async () => {});
    const saver = signature_saver({ saveSignatures } as never);
    saver.push({ ...LIB, matchFont: true });
    vi.advanceTimersByTime(300);
    saver.push({ ...LIB, placeAboveQuote: false });
    vi.advanceTimersByTime(399);
    expect(saveSignatures).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(saveSignatures.mock.calls).toEqual([[{ ...LIB, placeAboveQuote: false }]]);
  });

  it('a save still pending when the window closes is written at once', async () => {
    vi.useFakeTimers();
    const saveSignatures = vi.fn(async () => {});
    const saver = signature_saver({ saveSignatures } as never);
    saver.push(LIB);
    await saver.flushed();
    expect(saveSignatures).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1000);
    expect(saveSignatures).toHaveBeenCalledTimes(1);
  });

  it('a failed save goes to the console as "Couldn\'t save signatures"', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const saver = signature_saver({ saveSignatures: vi.fn(async () => Promise.reject('disk full')) } as never);
    saver.push(LIB);
    await act(async () => {
      await saver.flushed();
    });
    expect(error).toHaveBeenCalledWith("Couldn't save signatures", 'disk full');
  });
});
