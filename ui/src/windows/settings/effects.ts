// The settings window's host calls and events. Every event it sends goes to
// the main window; failures of events, focus and window operations are
// ignored. Account changes are not among them: the host tells every window.
import {
  ACCOUNT_CHANGED_EVENT, COMPOSE_EVENTS, HostBridge, MAIN_WINDOW_LABEL, SETTINGS_EVENTS, closeWindow, emitTo, focusMainWindow, onCloseRequested,
  subscribe, type AccountChanged, type AccountConfig, type SignatureSettings,
} from '../../bridge';
import { debounced, type Debounced } from '../../lib/debounce';
import { error_text } from '../../lib/error_text';
import type { InterfaceSettings } from '../../lib/settings';

export const SIGNATURE_SAVE_DELAY_MS = 400;
const CLOSE_WAIT_MS = 3000;

type Host = Pick<typeof HostBridge, 'listAccounts' | 'getSignatures' | 'saveSignatures'>;

const send = (event: string, payload?: unknown) => {
  emitTo(MAIN_WINDOW_LABEL, event, payload).catch(() => {});
};

export const settings_effects = {
  loadAccounts: (host: Host = HostBridge) => host.listAccounts().catch(() => [] as AccountConfig[]),
  loadSignatures: (host: Host = HostBridge) => host.getSignatures(),
  sendSettings: (s: InterfaceSettings) => send(SETTINGS_EVENTS.settings, s),
  sendSignatures: (lib: SignatureSettings) => send(SETTINGS_EVENTS.signatures, lib),
  sendVips: (accountId: string) => send(SETTINGS_EVENTS.vips, accountId),
  checkUpdates: async () => {
    await focusMainWindow();
    send(SETTINGS_EVENTS.checkUpdates);
  },
  focusMain: () => focusMainWindow(),
  close: () => closeWindow().catch(() => {}),
  // Waits for the promise, but never longer than the close may take.
  bounded: (p: Promise<void>, ms = CLOSE_WAIT_MS) => Promise.race([p, new Promise<void>((r) => setTimeout(r, ms))]),
  // Accounts added, changed or removed by any window (this one included):
  // the host tells every window, so a window closed before its answer came
  // leaves none of the others behind.
  onAccountChanged: (fn: (c: AccountChanged) => void) => subscribe<AccountChanged>(ACCOUNT_CHANGED_EVENT, (e) => fn(e.payload)),
  onSettingsChanged: (fn: (s: InterfaceSettings) => void) => subscribe<InterfaceSettings>(SETTINGS_EVENTS.settings, (e) => fn(e.payload)),
  onTab: (fn: (tab: string) => void) => subscribe<string>(SETTINGS_EVENTS.tab, (e) => fn(e.payload)),
  onMenu: (fn: (id: string) => void) => subscribe<string>(COMPOSE_EVENTS.menu, (e) => fn(e.payload)),
  onCloseRequested: (fn: () => void) => onCloseRequested(fn),
};

export type SignatureSaver = Debounced<SignatureSettings> & {
  flushed: () => Promise<void>;
  // The library the last save could not write, until a later one did.
  unsaved: () => SignatureSettings | null;
};

// The library's save: 400 ms after the last change; a pending save is
// written at once when the window closes. A failure goes to the console and
// to `report` with the text to show ("Couldn't save signatures: …"), and
// a save that succeeds after it reports null: the window says so where
// the person typed, and keeps the library to save again.
export function signature_saver(host: Host = HostBridge, report: (failure: string | null) => void = () => {}): SignatureSaver {
  let last: Promise<void> = Promise.resolve();
  let unsaved: SignatureSettings | null = null;
  const d = debounced<SignatureSettings>((lib) => {
    last = host.saveSignatures(lib).then(
      () => {
        if (unsaved === null) return;
        unsaved = null;
        report(null);
      },
      (e) => {
        console.error("Couldn't save signatures", e);
        unsaved = lib;
        report(`Couldn't save signatures: ${error_text(e)}`);
      },
    );
  }, SIGNATURE_SAVE_DELAY_MS);
  return {
    ...d,
    flushed: () => {
      d.flush();
      return last;
    },
    unsaved: () => unsaved,
  };
}
