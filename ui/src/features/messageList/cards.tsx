// The two cards the reading pane shows when no single message is open: the
// welcome card and the card of a multiple selection.
import { NewMessageIcon } from '../../lib/icons';
import { MOD_KEY_LABEL } from '../../lib/display';
import { useWindowActive } from '../../lib/window_active';
import { ART_STYLE } from './art_motion';
import { greeting_for_hour, welcome_status } from './rows';

function Keys({ hints }: { hints: [string[], string][] }) {
  return (
    <div className="key-hints">
      {hints.map(([keys, word]) => (
        <div className="key-hint" key={word}>
          {keys.map((k) => (
            <kbd key={k}>{k}</kbd>
          ))}
          <span>{word}</span>
        </div>
      ))}
    </div>
  );
}

function EmptyArt() {
  // The loops run while the window is in front; behind other windows they
  // hold still instead of repainting for nobody.
  const active = useWindowActive();
  return (
    <svg className={active ? 'empty-art' : 'empty-art paused'} width="200" height="150" viewBox="0 0 200 150" aria-hidden="true">
      <style>{ART_STYLE}</style>
      <defs>
        <radialGradient id="qv-glow">
          <stop offset="0" stopColor="var(--accent)" stopOpacity="0.28" />
          <stop offset="1" stopColor="var(--accent)" stopOpacity="0" />
        </radialGradient>
        <linearGradient id="qv-env" x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#5aa9f0" />
          <stop offset="1" stopColor="#2f7fd0" />
        </linearGradient>
      </defs>
      <ellipse cx="100" cy="82" rx="92" ry="62" fill="url(#qv-glow)" />
      <path className="art-path" d="M118 40 C 140 18, 160 22, 170 30" fill="none" stroke="var(--accent)" strokeOpacity="0.55" strokeWidth="1.6" strokeDasharray="3 5" />
      <g className="art-letter">
        <rect x="66" y="44" width="68" height="58" rx="5" fill="#fff" stroke="#d6dce5" />
        <path d="M76 58h40M76 68h48M76 78h34" stroke="#b8c2d0" strokeWidth="3" strokeLinecap="round" />
      </g>
      <path d="M56 78 h88 v42 a6 6 0 0 1 -6 6 h-76 a6 6 0 0 1 -6 -6z" fill="url(#qv-env)" />
      <path d="M56 80 l44 28 l44 -28" fill="none" stroke="#fff" strokeOpacity="0.65" strokeWidth="2" />
      <g className="art-plane">
        <path d="M168 22 l18 -8 -8 19 -4 -7z" fill="var(--accent)" />
        <path d="M174 26 l4 7" stroke="#fff" strokeOpacity="0.7" strokeWidth="1.2" />
      </g>
      <path className="art-spark s1" d="M40 40 l2 5 5 2 -5 2 -2 5 -2 -5 -5 -2 5 -2z" fill="#ffcc00" />
      <path className="art-spark s2" d="M150 110 l1.6 4 4 1.6 -4 1.6 -1.6 4 -1.6 -4 -4 -1.6 4 -1.6z" fill="var(--accent)" />
    </svg>
  );
}

export interface WelcomeInfo {
  name: string | null;
  mailboxName: string | null;
  // null: not known (the server gave no counts)
  unread: number | null;
  total: number | null;
}

export function WelcomeCard({ empty, onCompose, hour = new Date().getHours() }: { empty: WelcomeInfo; onCompose: () => void; hour?: number }) {
  const first = (empty.name ?? '').trim().split(/\s+/)[0];
  return (
    <div className="card welcome-card">
      <EmptyArt />
      <h2>
        {greeting_for_hour(hour)}
        {first ? `, ${first}` : ''}
      </h2>
      <p className="card-status">{welcome_status(empty.mailboxName, empty.unread, empty.total)}</p>
      <button type="button" className="primary-btn" onClick={onCompose}>
        <NewMessageIcon size={16} /> New Message
      </button>
      <Keys
        hints={[
          [['↑', '↓'], 'Browse'],
          [['R'], 'Reply'],
          [['E'], 'Archive'],
          [[MOD_KEY_LABEL, 'N'], 'New'],
        ]}
      />
    </div>
  );
}

export function SelectionCard({ count, rows }: { count: number; rows: number }) {
  const shown = Math.max(1, Math.min(3, rows));
  const badge = count > 99 ? '99+' : String(count);
  return (
    <div className="card selection-card">
      <svg width="160" height="130" viewBox="0 0 160 130" aria-hidden="true">
        <defs>
          <radialGradient id="qv-sel-glow">
            <stop offset="0" stopColor="var(--accent)" stopOpacity="0.25" />
            <stop offset="1" stopColor="var(--accent)" stopOpacity="0" />
          </radialGradient>
        </defs>
        <ellipse cx="80" cy="70" rx="76" ry="56" fill="url(#qv-sel-glow)" />
        {Array.from({ length: shown }, (_, i) => {
          const back = shown - 1 - i; // 0 is the front envelope, drawn last
          return (
            <g key={i} transform={`translate(${36 - back * 6} ${38 - back * 6}) rotate(${-back * 8} 44 30)`}>
              <rect width="88" height="60" rx="7" fill="var(--bg-menu)" stroke="var(--border)" />
              <path d="M4 6 L44 34 L84 6" fill="none" stroke="var(--accent)" strokeOpacity={back === 0 ? 0.9 : 0.4} strokeWidth="2" />
            </g>
          );
        })}
        <circle cx="128" cy="30" r="15" fill="var(--accent)" />
        <text x="128" y="35" textAnchor="middle" fontSize="14" fontWeight="600" fill="#fff">
          {badge}
        </text>
      </svg>
      <h2>{count.toLocaleString()} Messages Selected</h2>
      <p className="card-status">Archive, move, delete, flag or mark them read with the toolbar above.</p>
      <Keys
        hints={[
          [['E'], 'Archive'],
          [['Del'], 'Delete'],
          [['esc'], 'Deselect'],
        ]}
      />
    </div>
  );
}
