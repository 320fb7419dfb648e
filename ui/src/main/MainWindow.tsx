// The main window's first screen: the product and the running version, read
// from the host through the bridge.
import { useEffect, useState } from 'react';
import { HostBridge } from '../bridge';

export function MainWindow() {
  const [version, setVersion] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    HostBridge.appInfo().then(
      (info) => live && setVersion(info.version),
      (e: unknown) => live && setError(String(e)),
    );
    return () => {
      live = false;
    };
  }, []);
  return (
    <main className="first-screen">
      <img src="./app-icon.svg" alt="" width={96} height={96} />
      <h1>Quorvane</h1>
      {version !== null && <p data-testid="version">Version {version}</p>}
      {error !== null && <p role="alert">{error}</p>}
    </main>
  );
}
