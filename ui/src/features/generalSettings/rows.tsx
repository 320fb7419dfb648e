// What the general tabs' rows are made of: a labelled row and a row of
// radio buttons.
import type { ReactNode } from 'react';
import type { InterfaceSettings } from '../../lib/settings';

export type Change = (changes: Partial<InterfaceSettings>) => void;

export function Row({ label, note, control, dim }: { label: ReactNode; note?: ReactNode; control?: ReactNode; dim?: boolean }) {
  return (
    <div className={`setting-row${dim ? ' dim' : ''}`}>
      <div className="setting-text">
        <div className="setting-label">{label}</div>
        {note && <div className="muted">{note}</div>}
      </div>
      {control && <div className="setting-control">{control}</div>}
    </div>
  );
}

export function Radios<T extends string | number>({
  label, options, value, onChange, disabled,
}: { label: string; options: readonly { id: T; label: string }[]; value: T; onChange: (v: T) => void; disabled?: boolean }) {
  return (
    <div className="segmented" role="radiogroup" aria-label={label}>
      {options.map((o) => (
        <button
          key={String(o.id)}
          type="button"
          role="radio"
          aria-checked={o.id === value}
          className={o.id === value ? 'on' : ''}
          disabled={disabled}
          onClick={() => onChange(o.id)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}
