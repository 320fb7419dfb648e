// The settings window's AI tab: what writes the summaries and drafts. The
// host holds the record (ai.json) and the key (the credential store); the
// tab's controller keeps a copy of the record, saves every change at once,
// and never stores or logs a key: the typed key lives in the controller's
// state only, in a password field without autocompletion, until it is
// handed to the host.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { HostBridge } from '../../bridge';
import type { AiProvider } from '../../bridge/types';
import { AiSettingsController, type AiSettingsHost } from './controller';
import { API_PROVIDERS, LOCAL_PROVIDERS, ai_source_kind, tool_state, type AiSource } from './model';
import { ProviderSection } from './ProviderSection';
import { Row } from './Row';
import './aiSettings.css';

export type { AiSettingsHost } from './controller';

const SOURCES: readonly (readonly [AiSource, string])[] = [
  ['off', 'Off'],
  ['api', 'API key'],
  ['local', 'On this computer'],
];

// The tab as the settings window shows it: it talks to the host alone.
export function AiSettingsTab({ host = HostBridge }: { host?: AiSettingsHost }) {
  const [ctl] = useState(() => new AiSettingsController(host));
  const view = useSyncExternalStore(ctl.subscribe, ctl.get);
  const record = view.record;
  const provider = record?.provider ?? null;
  useEffect(() => ctl.open(), [ctl]);
  useEffect(() => (provider ? ctl.lookUp(provider) : undefined), [ctl, provider]);

  if (!record) return <div className="ai-settings ai-loading">Loading…</div>;
  const source = ai_source_kind(provider);
  return (
    <div className="ai-settings">
      <Row label="AI model" note="Used by Quorvane's AI features.">
        <div className="segmented" role="radiogroup" aria-label="AI model source">
          {SOURCES.map(([value, label]) => (
            <button
              key={value}
              type="button"
              role="radio"
              aria-checked={source === value}
              className={source === value ? 'on' : ''}
              onClick={() => ctl.chooseSource(value)}
            >
              {label}
            </button>
          ))}
        </div>
      </Row>

      {source === 'off' && (
        <p className="muted ai-help ai-off-help">
          Choose <b>API key</b> to use your own Anthropic, OpenAI or Google key, or <b>On this computer</b> to use Claude Code,
          Codex, Gemini CLI or Ollama with the account you already have.
        </p>
      )}

      {!provider && view.status && (
        <span className={`ai-status ${view.status.kind}`} role="status">
          {view.status.text}
        </span>
      )}

      {source === 'api' && (
        <Row label="Provider">
          <select
            className="ai-select"
            aria-label="Provider"
            value={provider ?? ''}
            onChange={(e) => ctl.chooseProvider(e.target.value as AiProvider)}
          >
            {API_PROVIDERS.map((p) => (
              <option key={p.id} value={p.id}>
                {p.label}
              </option>
            ))}
          </select>
        </Row>
      )}

      {source === 'local' && (
        <div className="ai-cards" role="radiogroup" aria-label="AI tool">
          {LOCAL_PROVIDERS.map((p) => (
            <label key={p.id} className={`ai-card${provider === p.id ? ' on' : ''}`}>
              <input
                type="radio"
                name="ai-tool"
                value={p.id}
                aria-label={p.label}
                aria-describedby={`ai-tool-state-${p.id}`}
                checked={provider === p.id}
                onChange={() => ctl.chooseProvider(p.id)}
              />
              <span className="ai-card-label">{p.label}</span>
              <span className="ai-card-state" id={`ai-tool-state-${p.id}`}>
                {tool_state(p.id, view.tools)}
              </span>
            </label>
          ))}
        </div>
      )}

      {provider && (
        <ProviderSection key={provider} ctl={ctl} view={view} provider={provider} record={record} />
      )}
    </div>
  );
}
