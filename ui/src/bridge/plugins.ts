// The plugin commands the interface calls directly, and the two host
// commands it invokes without a wrapper. Window operations act on the
// calling window; their failures are ignored by callers.
import { currentLabel, in_host, invoke, listen, type UnlistenFn } from './core';
import type { MenuState } from './types';

export const PRODUCT_NAME = 'Quorvane';

// Asks a yes/no question; true when the OK button was pressed.
export async function confirm_dialog(message: string, okLabel = 'OK'): Promise<boolean> {
  if (!in_host) return window.confirm(message);
  const answer = await invoke<string>('plugin:dialog|message', {
    message,
    title: PRODUCT_NAME,
    kind: 'warning',
    buttons: { OkCancelCustom: [okLabel, 'Cancel'] },
  });
  return answer === okLabel;
}

export const setWindowTheme = (value: 'light' | 'dark' | null) =>
  invoke<void>('plugin:window|set_theme', { label: currentLabel(), value });
export const setWindowTitle = (value: string) => invoke<void>('plugin:window|set_title', { label: currentLabel(), value });
export const closeWindow = () => invoke<void>('plugin:window|close', { label: currentLabel() });
export const destroyWindow = () => invoke<void>('plugin:window|destroy', { label: currentLabel() });
export const setBadgeCount = (value: number | null) =>
  invoke<void>('plugin:window|set_badge_count', { label: currentLabel(), value: value || undefined });
export const isNotificationPermissionGranted = () => invoke<boolean>('plugin:notification|is_permission_granted');
export const restartApp = () => invoke<void>('plugin:process|restart');
export const appVersion = () => invoke<string>('plugin:app|version');

// The window's own close request (title bar, keyboard, closeWindow). While
// a listener is registered the window stays open and the page decides; it
// ends the window with destroyWindow. `quit` marks the request the host
// sends to every such window when the user quits the application: the
// application ends once none of them is left. The host sends a request
// again until the page reports a quit step (its first delivery may come
// before the listener is in place), each time with the request's number:
// the handler hears each request once, so only a new one (the person's
// next close, or the quit's) counts as another close.
export const CLOSE_REQUESTED_EVENT = 'close-requested';
export function onCloseRequested(handler: (request: { quit: boolean }) => void): Promise<UnlistenFn> {
  const label = currentLabel();
  let heard = 0;
  return listen<{ quit?: unknown; request?: unknown } | null>(
    CLOSE_REQUESTED_EVENT,
    (e) => {
      const n = e.payload?.request;
      if (typeof n === 'number') {
        if (n <= heard) return;
        heard = n;
      }
      handler({ quit: e.payload?.quit === true });
    },
    { target: { kind: 'Window', label } },
  );
}

// A window asked to close for a quit tells the host how its close step goes:
// "saving" while its draft is saved, "sending" while its message is sent
// (past the quit's time bound the host asks the person about either),
// "hold" while the user answers the window's own question or Delete Draft
// runs (the host waits for that), "stay" when the user kept the window open
// (the quit is called off).
export type QuitStepName = 'hold' | 'saving' | 'sending' | 'stay';
export const reportQuitStep = (step: QuitStepName) => invoke<void>('plugin:window|quit_step', { label: currentLabel(), step });

// Invoked directly; answers ignored, failures swallowed.
export function updateMenuState(state: MenuState): void {
  if (in_host) invoke('update_menu_state', { state }).catch(() => {});
}
export function focusMainWindow(): Promise<void> {
  return in_host ? invoke<void>('focus_main_window').catch(() => {}) : Promise.resolve();
}
