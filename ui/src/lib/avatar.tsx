// The round picture of a correspondent: the sender's logo when the host has
// one for its domain, else initials, else a person glyph. The list and the
// reader both draw it. Logos are asked once per domain for the window's
// life; a failure (this build may answer that logos are not available yet)
// is kept as null and never asked again.
import { useEffect, useState } from 'react';
import { HostBridge } from '../bridge';
import type { EmailAddress } from '../bridge/types';
import { initials } from './display';
import { PersonIcon } from './icons';

const logos = new Map<string, Promise<string | null>>();

export function cached_sender_logo(domain: string, ask: (d: string) => Promise<string | null> = HostBridge.senderLogo): Promise<string | null> {
  let p = logos.get(domain);
  if (!p) {
    p = ask(domain).then(
      (v) => (typeof v === 'string' && v ? v : null),
      () => null,
    );
    logos.set(domain, p);
  }
  return p;
}

export function forget_sender_logos(): void {
  logos.clear();
}

export function Avatar({ who, logoDomain, showLogos, large }: { who: EmailAddress | null; logoDomain: string | null; showLogos: boolean; large?: boolean }) {
  const [logo, setLogo] = useState<{ domain: string; url: string } | null>(null);
  useEffect(() => {
    if (!showLogos || !logoDomain) return;
    let live = true;
    cached_sender_logo(logoDomain).then((url) => {
      if (live && url) setLogo({ domain: logoDomain, url });
    });
    return () => {
      live = false;
    };
  }, [logoDomain, showLogos]);
  const shown = showLogos && logo && logo.domain === logoDomain ? logo.url : null;
  const text = who && (who.name ?? '').trim() ? initials(who) : '';
  return (
    <div className={`avatar${large ? ' lg' : ''}${shown ? ' has-logo' : ''}`} aria-hidden="true">
      {shown ? <img src={shown} alt="" draggable={false} /> : text ? <span>{text}</span> : <PersonIcon size={large ? 24 : 20} />}
    </div>
  );
}
