// The Smart Inbox's tab bar and info line above the list's rows, and the
// section icons the sidebar's rows share.
import { useEffect, useRef, type ReactNode, type WheelEvent } from 'react';
import { BellIcon, NewspaperIcon, PersonIcon, PinIcon, StarIcon } from '../../lib/icons';
import type { SmartRow, SmartSection } from './classify';
import { section_label, tab_summary, tab_title, visible_tabs } from './classify';
import './smart.css';

export function SectionIcon({ section, size = 15 }: { section: SmartSection; size?: number }): ReactNode {
  const icon =
    section === 'pinned' ? <PinIcon size={size} filled />
    : section === 'vip' ? <StarIcon size={size} filled className="vip-star" />
    : section === 'personal' ? <PersonIcon size={size} />
    : section === 'notifications' ? <BellIcon size={size} />
    : <NewspaperIcon size={size} />;
  return <span className={`smart-card-icon ${section}`}>{icon}</span>;
}

export interface SmartTabsProps {
  lists: Record<SmartSection, SmartRow[]>;
  tab: SmartSection;
  onTab: (tab: SmartSection) => void;
  onReadAll: () => void;
  onArchiveAll: () => void;
  onDeleteAll: () => void;
}

export function SmartTabs(p: SmartTabsProps) {
  const bar = useRef<HTMLDivElement>(null);
  const tabs = visible_tabs(p.lists, p.tab);
  const rows = p.lists[p.tab];
  const unread = rows.filter((r) => r.unread).length;
  const bulk = p.tab === 'notifications' || p.tab === 'newsletters';
  // A new tab starts at the top of the list, with its tab in view.
  useEffect(() => {
    const rows = bar.current?.closest('.list')?.querySelector('.list-rows');
    if (rows) rows.scrollTop = 0;
    const el = bar.current?.querySelector<HTMLElement>('.smart-tab.on');
    el?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [p.tab]);

  // A vertical wheel over the bar scrolls it sideways.
  const wheel = (e: WheelEvent<HTMLDivElement>) => {
    if (Math.abs(e.deltaY) > Math.abs(e.deltaX) && bar.current) bar.current.scrollLeft += e.deltaY;
  };

  return (
    <>
      <div className="smart-tabs-bar" ref={bar} onWheel={wheel}>
        <div role="tablist" aria-label="Smart Inbox" className="smart-tabs">
          {tabs.map((k) => {
            const list = p.lists[k];
            const u = list.filter((r) => r.unread).length;
            const label = section_label(k);
            return (
              <button
                key={k}
                type="button"
                role="tab"
                aria-selected={k === p.tab}
                className={`smart-tab${k === p.tab ? ' on' : ''}`}
                title={tab_title(label, list.length, u)}
                onClick={() => p.onTab(k)}
              >
                <SectionIcon section={k} />
                <span>{label}</span>
                {u > 0 && <span className="smart-tab-count">{u}</span>}
              </button>
            );
          })}
        </div>
      </div>
      <div className="smart-tab-info">
        <span className="smart-tab-summary">{tab_summary(rows.length, unread)}</span>
        {bulk && (
          <span className="smart-tab-links">
            <button type="button" className="link-btn" disabled={unread === 0} onClick={p.onReadAll}>
              Mark All Read
            </button>
            <button type="button" className="link-btn" onClick={p.onArchiveAll}>
              Archive All
            </button>
            <button type="button" className="link-btn" onClick={p.onDeleteAll}>
              Delete All
            </button>
          </span>
        )}
      </div>
    </>
  );
}
