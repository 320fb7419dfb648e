// How the reader shows people: the names a message went to and the star
// that adds a sender to the VIPs or removes one.
import type { EmailAddress } from '../../bridge/types';
import { display_name } from '../../lib/display';
import { StarIcon } from '../../lib/icons';

export function names(list: EmailAddress[]): string {
  return list.length ? list.map((a) => display_name(a)).join(', ') : 'undisclosed recipients';
}

export function VipToggle({ vip, onToggle, inButton }: { vip: boolean; onToggle?: () => void; inButton?: boolean }) {
  if (!onToggle) return null;
  const title = vip ? 'Remove Sender from VIP' : 'Add Sender to VIP';
  const act = (e: React.SyntheticEvent) => {
    e.stopPropagation();
    onToggle();
  };
  const common = { className: `vip-toggle${vip ? ' on' : ''}`, title, 'aria-label': title, 'aria-pressed': vip };
  if (inButton)
    return (
      <span
        {...common}
        role="button"
        tabIndex={0}
        onClick={act}
        onKeyDown={(e) => {
          if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            act(e);
          }
        }}
      >
        <StarIcon filled={vip} size={14} />
      </span>
    );
  return (
    <button type="button" {...common} onClick={act}>
      <StarIcon filled={vip} size={14} />
    </button>
  );
}

export function is_vip(vips: ReadonlySet<string>, a: EmailAddress | null): boolean {
  return !!a && vips.has(a.email.toLowerCase());
}
