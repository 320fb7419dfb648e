// Every dialog of the app keeps the keys while it is open: the focus starts
// inside it, Tab and Shift+Tab go round its own controls, a focus that lands
// behind it (a script, a click that got through) comes back, and nothing
// behind it can take the focus or a press (it is inert). Closed, it leaves
// the page as it found it, the focus back where it was.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeHost } from './bridge/fakeHost';
import { NewFolderDialog } from './features/actions/NewFolderDialog';
import { AboutBox, UpdateDialog } from './features/about';
import { RawMessageDialog } from './features/rawSource/RawMessageDialog';
import { DEFAULT_SETTINGS } from './lib/settings';
import { FOLDERS, ACCOUNT } from './test/fixtures';
import { SettingsDialog } from './windows/settings/SettingsDialog';
import { mount, unmount } from './windows/main/main_test_mount';
import type { SettingsOverlayProps } from './windows/main/settings_overlay';

const TABBABLE = 'button, input:not([type=hidden]), select, textarea, a[href], [tabindex], [contenteditable=""], [contenteditable=true]';
const tabbable = (root: ParentNode) =>
  [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (e) => !(e as HTMLButtonElement).disabled && e.tabIndex >= 0 && !e.closest('[hidden]') && !e.closest('[inert]'),
  );
const tab = (shift = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Tab', shiftKey: shift });

const overlayProps = (over: Partial<SettingsOverlayProps> = {}): SettingsOverlayProps => ({
  tab: 'accounts', accounts: [], settings: DEFAULT_SETTINGS, onSettings: vi.fn(), signatures: null, onSignatures: vi.fn(),
  onSignatureSaveFailed: vi.fn(), onAccountAdded: vi.fn(), onAccountUpdated: vi.fn(), onAccountRemoved: vi.fn(), onVipsChanged: vi.fn(),
  onCheckUpdates: vi.fn(), onTab: vi.fn(), onClose: vi.fn(), ...over,
});

const MESSAGE = {
  id: '7', folderId: 'INBOX', from: null, to: [], subject: 'Hello', preview: '', date: null, unread: false, flagged: false, flagColor: null,
  hasAttachments: false, attachmentNames: [], attachmentPlaces: [], mailKind: null, mailKindReason: null, threadKey: null, logoDomain: null,
};

const DIALOGS: [string, string, () => ReactNode][] = [
  ['the first-run add-account form', 'Settings', () => <SettingsDialog {...overlayProps()} />],
  ['the settings', 'Settings', () => <SettingsDialog {...overlayProps({ accounts: [ACCOUNT], tab: 'appearance' })} />],
  ['New Folder', 'New Folder', () => <NewFolderDialog folders={FOLDERS} moveCount={0} onCreate={async () => {}} onClose={() => {}} />],
  ['the raw source', 'Raw message', () => (
    <RawMessageDialog accountId="a" message={MESSAGE as never} onClose={() => {}} load={async () => 'Subject: Hello\r\n\r\nHi'} />
  )],
  ['About', 'About Quorvane', () => <AboutBox onClose={() => {}} host={{ appInfo: async () => ({ version: '1', build: 'b' }) } as never} />],
  ['Software Update', 'Software Update', () => (
    <UpdateDialog state={{ status: 'error', version: null, message: 'offline' } as never} onClose={() => {}} onInstall={() => {}} onTryAgain={() => {}} />
  )],
];

// The main window's controls around a dialog, as the window lays them out.
function Page({ dialog }: { dialog: () => ReactNode }) {
  const [open, setOpen] = useState(false);
  const [hidden, setHidden] = useState(0);
  return (
    <div className="main-window">
      <div className="brandbar">
        <button type="button" onClick={() => setOpen(true)}>
          Open
        </button>
        <button type="button" onClick={() => setHidden((n) => n + 1)}>
          Hide sidebar
        </button>
        <input aria-label="Search" />
      </div>
      <main>
        <button type="button" data-hidden={hidden}>
          New Message
        </button>
      </main>
      {open && (
        <div data-testid="dialog-slot">
          {dialog()}
          <button type="button" onClick={() => setOpen(false)}>
            Take down
          </button>
        </div>
      )}
    </div>
  );
}

afterEach(() => {
  cleanup();
  delete window.__QUORVANE__;
  localStorage.clear();
});

describe('a dialog keeps the keys while it is open', () => {
  it.each(DIALOGS)('%s', async (_name, label, dialog) => {
    render(<Page dialog={dialog} />);
    const opener = screen.getByText('Open');
    opener.focus();
    await act(async () => {
      fireEvent.click(opener);
      await new Promise((r) => setTimeout(r, 0));
    });
    const box = screen.getByRole('dialog', { name: label });
    const own = tabbable(box);
    expect(own.length).toBeGreaterThan(0);
    // The focus starts inside: on the dialog's own first choice, or on the
    // box itself, from which the first Tab goes to its first control.
    expect(box.contains(document.activeElement)).toBe(true);
    if (document.activeElement === box) {
      tab();
      expect(document.activeElement).toBe(own[0]);
    }
    // Tab from its last control comes round to its first, Shift+Tab back.
    own.at(-1)!.focus();
    tab();
    expect(document.activeElement).toBe(own[0]);
    tab(true);
    expect(document.activeElement).toBe(own.at(-1));
    // What is behind it takes neither the focus nor a press.
    const behind = ['Hide sidebar', 'New Message', 'Open'].map((t) => screen.getByText(t));
    behind.push(screen.getByLabelText('Search'));
    for (const el of behind) expect(el.closest('[inert]'), el.textContent ?? '').not.toBeNull();
    expect(tabbable(document.body).every((e) => box.contains(e) || e.textContent === 'Take down')).toBe(true);
    await act(async () => screen.getByText('Hide sidebar').focus());
    expect(box.contains(document.activeElement)).toBe(true);
    // Taken down, the page is as before and the focus is back on the opener.
    await act(async () => fireEvent.click(screen.getByText('Take down')));
    expect(document.querySelector('[inert]')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('two dialogs: the newer holds the keys, and the older takes them back when it closes', async () => {
    function Two() {
      const [top, setTop] = useState(true);
      return (
        <div>
          <button type="button">Behind</button>
          <SettingsDialog {...overlayProps({ accounts: [ACCOUNT], tab: 'appearance' })} />
          {top && <NewFolderDialog folders={FOLDERS} moveCount={0} onCreate={async () => {}} onClose={() => setTop(false)} />}
        </div>
      );
    }
    render(<Two />);
    await act(async () => {});
    const settings = screen.getByRole('dialog', { name: 'Settings' });
    const folder = screen.getByRole('dialog', { name: 'New Folder' });
    expect(settings.closest('[inert]')).not.toBeNull();
    expect(folder.contains(document.activeElement)).toBe(true);
    await act(async () => fireEvent.click(screen.getByText('Cancel')));
    expect(settings.closest('[inert]')).toBeNull();
    expect(screen.getByText('Behind').closest('[inert]')).not.toBeNull();
    screen.getByText('Behind').focus();
    expect(settings.contains(document.activeElement)).toBe(true);
  });
});

describe('the main window with no account yet', () => {
  it('the add-account dialog holds the keys: the window behind it is inert', async () => {
    const h = new FakeHost();
    h.answer = (cmd) => {
      switch (cmd) {
        case 'app_info': return { version: '1', build: 'b' };
        case 'list_accounts': return [];
        default: return null;
      }
    };
    await mount(h, { settingsOverlay: (p) => <SettingsDialog {...p} /> });
    const box = await screen.findByRole('dialog', { name: 'Settings' });
    expect(box.contains(document.activeElement)).toBe(true);
    const controls = [...document.querySelectorAll<HTMLElement>('button, input, select')].filter((e) => !box.contains(e));
    expect(controls.length).toBeGreaterThan(0);
    expect(controls.filter((e) => !e.closest('[inert]')).map((e) => e.getAttribute('title') ?? e.textContent)).toEqual([]);
    const own = tabbable(box);
    own.at(-1)!.focus();
    tab();
    expect(document.activeElement).toBe(own[0]);
    unmount();
  });
});
