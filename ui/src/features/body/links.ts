// Where a link clicked in a message body goes. Web and telephone links go to
// the system's handler through the host's opener, "mailto:" starts a new
// message; anything else (a fragment, ftp:, javascript:, data:, file:) goes
// nowhere. The window itself never navigates.
export type LinkRoute = { kind: 'open'; url: string } | { kind: 'mailto'; url: string } | null;

export function route_link(href: string): LinkRoute {
  const url = href.trim();
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(url)?.[1].toLowerCase();
  if (scheme === 'http' || scheme === 'https' || scheme === 'tel') return { kind: 'open', url };
  if (scheme === 'mailto') return { kind: 'mailto', url };
  return null;
}

// The link the click happened in: its href as written, unless it is missing
// or a fragment of the same document (which the frame handles itself).
export function clicked_link(target: EventTarget | null): string | null {
  let node = target as Node | null;
  if (node && node.nodeType !== 1) node = node.parentNode;
  const a = (node as Element | null)?.closest?.('a');
  const href = a?.getAttribute('href');
  if (!href || href.startsWith('#')) return null;
  return href;
}
