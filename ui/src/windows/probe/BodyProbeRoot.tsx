// A test-only root ("index.html?e2e-body"): shows one message body from
// local storage in a reading area, so the end-to-end run can render hostile
// mail in the real app before the main window's reader exists. Nothing is
// shown until the "Show body" button is pressed, so a test can watch the
// bridge first. Links go where the reader sends them: web and telephone
// links to the host's opener, "mailto:" to a new message (recorded here).
// In this web engine a frame without scripts runs no listener at all, even
// one the page attached, so its links reach the host as new-window requests
// instead: the host opens web and telephone links with the system and sends
// "mailto:" links back as `compose-mailto`, which this root records too.
import { useEffect, useState } from 'react';
import { COMPOSE_MAILTO_EVENT, HostBridge, in_host, subscribe } from '../../bridge';
import { MessageBodyFrame, route_link, type BodyMessage } from '../../features/body';
import { DEFAULT_SETTINGS, quote_level_colors, read_stored_json } from '../../lib/settings';
import { use_window_theme } from '../../lib/theme';

export const PROBE_BODY_KEY = 'quorvane.e2e.body';

interface ProbeBody extends BodyMessage {
  dark?: boolean;
}

export function BodyProbeRoot() {
  const [body, setBody] = useState<ProbeBody | null>(null);
  const [mailto, setMailto] = useState<string[]>([]);
  const [failures, setFailures] = useState<string[]>([]);
  const theme = use_window_theme(body?.dark ? 'dark' : 'light');
  useEffect(() => {
    if (!in_host) return;
    return subscribe<string>(COMPOSE_MAILTO_EVENT, (e) => setMailto((m) => [...m, e.payload]));
  }, []);
  const open = (href: string) => {
    const route = route_link(href);
    if (route?.kind === 'open') HostBridge.openUrl(route.url).catch((e: unknown) => setFailures((f) => [...f, String(e)]));
    else if (route?.kind === 'mailto') setMailto((m) => [...m, route.url]);
  };
  return (
    <main className="body-probe" style={{ height: '100%', overflowY: 'auto' }}>
      <button type="button" data-testid="show" onClick={() => setBody(read_stored_json<ProbeBody | null>(PROBE_BODY_KEY, null))}>
        Show body
      </button>
      <output data-testid="mailto">{mailto.join('\n')}</output>
      <output data-testid="failures">{failures.join('\n')}</output>
      {body && (
        <div className="reading-area" data-theme={theme} style={{ background: 'var(--bg-reader)' }}>
          <MessageBodyFrame
            message={body}
            dark={theme === 'dark'}
            font={DEFAULT_SETTINGS.readingFont}
            quoteColors={quote_level_colors(DEFAULT_SETTINGS.quoteColors)}
            onOpenLink={open}
          />
        </div>
      )}
    </main>
  );
}
