// The window's frame: the version its brand bar shows, and the settings
// window that the account button, the menu and a compose window's request
// open (the modal over the main window is the root's own).
import type { MainContext } from './context';

export class FrameController {
  constructor(private readonly cx: MainContext) {}

  // Null when the host does not tell it: the brand bar then shows none.
  version(): Promise<string | null> {
    return this.cx.host.appInfo().then(
      (info) => info.version,
      () => null,
    );
  }

  // The settings window on a tab ('' for the one it showed last).
  openSettingsWindow(tab: string): void {
    this.cx.host.openSettingsWindow(tab).catch((e) => this.cx.toastError(e));
  }
}
