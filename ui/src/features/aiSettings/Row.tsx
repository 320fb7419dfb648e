// The AI tab's rows, laid out like the other settings rows.
import type { ReactNode } from 'react';

// A row of the settings window: the label (with a note) on the left, the
// control on the right.
export function Row({ label, note, wide, children }: { label: string; note?: string; wide?: boolean; children: ReactNode }) {
  return (
    <div className={`setting-row ai-row${wide ? ' wide' : ''}`}>
      <div className="setting-text">
        <div className="setting-label">{label}</div>
        {note && <div className="muted">{note}</div>}
      </div>
      <div className="setting-control">{children}</div>
    </div>
  );
}
