// The main window's host calls; each answer goes back through the reducer.
import { HostBridge } from '../../bridge';
import type { MainAction } from './model';

export function load_app_info(dispatch: (a: MainAction) => void): () => void {
  let live = true;
  HostBridge.appInfo().then(
    (info) => live && dispatch({ type: 'app-info', version: info.version }),
    (e: unknown) => live && dispatch({ type: 'failed', error: String(e) }),
  );
  return () => {
    live = false;
  };
}
