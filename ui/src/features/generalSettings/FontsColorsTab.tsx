// The Fonts & Colors tab: the reading and writing fonts and the quote
// colors.
import { FONT_FAMILIES, FONT_SIZES, QUOTE_COLORS, font_style, type FontChoice, type InterfaceSettings, type QuoteColorSettings } from '../../lib/settings';
import type { Change } from './rows';
import { QUOTE_LEVEL_LABELS } from './tables';
import './generalSettings.css';

export function FontPicker({ label, sample, choice, onChange }: { label: string; sample: string; choice: FontChoice; onChange: (c: FontChoice) => void }) {
  return (
    <div className="font-picker">
      <div className="setting-label">{label}</div>
      <div className="font-controls">
        <select aria-label={`${label} font`} value={choice.family} onChange={(e) => onChange({ ...choice, family: e.target.value })}>
          {FONT_FAMILIES.map((f) => (
            <option key={f.id} value={f.id}>
              {f.label}
            </option>
          ))}
          <option value="custom">Custom…</option>
        </select>
        <select aria-label={`${label} size`} value={choice.size} onChange={(e) => onChange({ ...choice, size: Number(e.target.value) })}>
          {FONT_SIZES.map((n) => (
            <option key={n} value={n}>
              {n}
            </option>
          ))}
        </select>
        {choice.family === 'custom' && (
          <input
            aria-label={`${label} custom font name`}
            placeholder="Font name, e.g. IBM Plex Sans"
            value={choice.custom ?? ''}
            onChange={(e) => onChange({ ...choice, custom: e.target.value })}
          />
        )}
      </div>
      <div className="font-sample" style={font_style(choice)}>
        {sample}
      </div>
    </div>
  );
}

export function QuoteColorSetting({ value, onChange }: { value: QuoteColorSettings; onChange: (q: QuoteColorSettings) => void }) {
  const css = (i: number) => QUOTE_COLORS.find((c) => c.id === value.levels[i])?.css ?? QUOTE_COLORS[0].css;
  return (
    <div className="quote-colors">
      <label>
        <input type="checkbox" checked={value.enabled} onChange={(e) => onChange({ ...value, enabled: e.target.checked })} />
        Color quoted text
      </label>
      <div className={`quote-pickers${value.enabled ? '' : ' dim'}`}>
        {QUOTE_LEVEL_LABELS.map((name, i) => (
          <div className="quote-picker" key={name}>
            <span className="swatch" style={{ background: css(i) }} />
            <select
              aria-label={`${name} color`}
              disabled={!value.enabled}
              value={value.levels[i] ?? QUOTE_COLORS[0].id}
              onChange={(e) => onChange({ ...value, levels: [0, 1, 2].map((j) => (j === i ? e.target.value : value.levels[j] ?? QUOTE_COLORS[0].id)) })}
            >
              {QUOTE_COLORS.map((c) => (
                <option key={c.id} value={c.id}>
                  {c.label}
                </option>
              ))}
            </select>
          </div>
        ))}
        <div className="quote-preview" aria-hidden="true">
          {QUOTE_LEVEL_LABELS.map((name, n) => (
            <div key={name} className="quote-line" style={{ paddingLeft: 20 * n + 12, color: css(n) }}>
              {Array.from({ length: n + 1 }, (_, k) => (
                <span key={k} className="quote-bar" style={{ left: 20 * k, background: css(k) }} />
              ))}
              {name}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}

export function FontsColorsTab({ s, onChange }: { s: InterfaceSettings; onChange: Change }) {
  return (
    <div className="smart-settings">
      <FontPicker
        label="Reading"
        sample="Thanks for the update. I'll review the itinerary tonight and confirm by morning."
        choice={s.readingFont}
        onChange={(readingFont) => onChange({ readingFont })}
      />
      <FontPicker label="Writing" sample="Hi Sam, good to hear from you. Talk soon!" choice={s.writingFont} onChange={(writingFont) => onChange({ writingFont })} />
      <p className="muted">Reading applies to plain-text emails and is the default for HTML emails that don't set their own fonts.</p>
      <QuoteColorSetting value={s.quoteColors} onChange={(quoteColors) => onChange({ quoteColors })} />
    </div>
  );
}
