// The list filter's button and menu: Unread, Flagged, Pinned, how they
// combine, and a way back to no filter.
import { useEffect, useRef, useState } from 'react';
import { FilterIcon, FlagIcon, PinIcon } from '../../lib/icons';
import type { ListFilter } from './rows';
import { EMPTY_FILTER, describe_filter, filter_active } from './rows';

export function FilterMenu({ filter, onFilter }: { filter: ListFilter; onFilter: (f: ListFilter) => void }) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const active = filter_active(filter);
  const on = [filter.unread, filter.flagged, filter.pinned].filter(Boolean).length;

  useEffect(() => {
    if (!open) return;
    const down = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    const key = (e: KeyboardEvent) => e.key === 'Escape' && setOpen(false);
    document.addEventListener('mousedown', down);
    document.addEventListener('keydown', key);
    return () => {
      document.removeEventListener('mousedown', down);
      document.removeEventListener('keydown', key);
    };
  }, [open]);

  const test = (k: 'unread' | 'flagged' | 'pinned', label: string, mark: React.ReactNode) => (
    <label className="filter-check">
      <input type="checkbox" checked={filter[k]} onChange={(e) => onFilter({ ...filter, [k]: e.target.checked })} />
      <span className="filter-mark">{mark}</span>
      {label}
    </label>
  );

  return (
    <div className="filter" ref={box}>
      <button
        type="button"
        className={`icon-btn accent${active ? ' on' : ''}`}
        title={active ? `Filtered: ${describe_filter(filter)}` : 'Filter messages'}
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <FilterIcon size={18} />
      </button>
      {open && (
        <div className="filter-menu" role="menu">
          <div className="filter-title">Show only</div>
          {test('unread', 'Unread', <span className="dot" />)}
          {test('flagged', 'Flagged', <FlagIcon filled size={13} />)}
          {test('pinned', 'Pinned', <PinIcon filled size={13} />)}
          <div className="filter-match" role="radiogroup" aria-label="Match">
            <span>Match</span>
            {(['any', 'all'] as const).map((m) => (
              <label key={m}>
                <input type="radio" name="filter-match" disabled={on < 2} checked={filter.match === m} onChange={() => onFilter({ ...filter, match: m })} />
                {m === 'any' ? 'Any' : 'All'}
              </label>
            ))}
          </div>
          <button type="button" className="link-btn" disabled={!active} onClick={() => onFilter(EMPTY_FILTER)}>
            Clear Filter
          </button>
        </div>
      )}
    </div>
  );
}
