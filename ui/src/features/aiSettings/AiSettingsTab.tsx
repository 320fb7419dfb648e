// The settings window's AI tab: what writes the summaries and drafts. The
// host holds the record (ai.json) and the key (the credential store); the
// tab keeps a copy of the record, saves every change at once, and never
// stores or logs a key: the typed key lives in this component's state only,
// in a password field without autocompletion, until it is handed to the
// host.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { HostBridge } from '../../bridge';
import type { AiProvider, AiSettings, DetectedAiTool } from '../../bridge/types';
import {
  AI_OFF, API_PROVIDERS, LOCAL_PROVIDERS, ai_source_kind, is_cli_provider, model_choices, models_status, needs_api_key,
  provider_info, source_provider, test_status, tool_state, with_provider, type AiSource, type AiStatus,
} from './model';
import './aiSettings.css';
import { error_text as as_text } from '../../lib/error_text';

export type AiSettingsHost = Pick<
  typeof HostBridge,
  'getAiSettings' | 'saveAiSettings' | 'aiHasKey' | 'setAiKey' | 'deleteAiKey' | 'detectAiTools' | 'listAiModels' | 'testAi' | 'openUrl'
>;

// A link that opens in the system's browser instead of navigating the window.
function ExternalLink({ host, href, children }: { host: AiSettingsHost; href: string; children: ReactNode }) {
  return (
    <a
      href={href}
      onClick={(e) => {
        e.preventDefault();
        host.openUrl(href).catch(() => {});
      }}
    >
      {children}
    </a>
  );
}

function help_text(provider: AiProvider, host: AiSettingsHost): ReactNode {
  const link = (href: string, text: string) => <ExternalLink host={host} href={href}>{text}</ExternalLink>;
  switch (provider) {
    case 'anthropic':
      return <>Create a key at {link('https://console.anthropic.com/settings/keys', 'console.anthropic.com')}. Usage is billed to that account.</>;
    case 'openai':
      return <>Create a key at {link('https://platform.openai.com/api-keys', 'platform.openai.com')}. Usage is billed to that account.</>;
    case 'gemini':
      return <>Create a key at {link('https://aistudio.google.com/apikey', 'aistudio.google.com')}.</>;
    case 'openai-compatible':
      return 'LM Studio, vLLM, OpenRouter, or any server with an OpenAI-style API. A key is only needed if the server asks for one.';
    case 'claude-code':
      return (
        <>
          Uses the account you signed in to Claude Code with, including a Claude Pro or Max plan.{' '}
          {link('https://www.anthropic.com/claude-code', 'Install Claude Code')}, then run <code>claude</code> once in Terminal to sign in.
        </>
      );
    case 'codex':
      return (
        <>
          Uses the account you signed in to Codex with, including a ChatGPT plan. Install with{' '}
          <code>npm install -g @openai/codex</code>, then run <code>codex</code> once in Terminal to sign in.
        </>
      );
    case 'gemini-cli':
      return (
        <>
          Uses the Google account you signed in to Gemini CLI with. Install with <code>npm install -g @google/gemini-cli</code>, then
          run <code>gemini</code> once in Terminal to sign in.
        </>
      );
    case 'ollama':
      return (
        <>
          Runs models on this computer, with no account. Install from {link('https://ollama.com', 'ollama.com')}, then download a
          model, for example <code>ollama pull llama3.2</code>.
        </>
      );
  }
}

// A row of the settings window: the label (with a note) on the left, the
// control on the right.
function Row({ label, note, wide, children }: { label: string; note?: string; wide?: boolean; children: ReactNode }) {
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

const SOURCES: readonly (readonly [AiSource, string])[] = [
  ['off', 'Off'],
  ['api', 'API key'],
  ['local', 'On this computer'],
];

// The tab as the settings window shows it: it talks to the host alone.
export function AiSettingsTab({ host = HostBridge }: { host?: AiSettingsHost }) {
  const [record, setRecord] = useState<AiSettings | null>(null);
  const [tools, setTools] = useState<DetectedAiTool[] | null>(null);

  useEffect(() => {
    let live = true;
    host.getAiSettings().then(
      (s) => live && setRecord({ ...AI_OFF, ...s }),
      () => live && setRecord(AI_OFF),
    );
    host.detectAiTools().then(
      (t) => live && setTools(t),
      () => live && setTools([]),
    );
    return () => {
      live = false;
    };
  }, [host]);

  if (!record) return <div className="ai-settings ai-loading">Loading…</div>;
  return <AiSettingsForm host={host} initial={record} tools={tools} />;
}

function AiSettingsForm({ host, initial, tools }: { host: AiSettingsHost; initial: AiSettings; tools: DetectedAiTool[] | null }) {
  const [record, setRecordState] = useState<AiSettings>(initial);
  const recordRef = useRef(initial);
  const [hasKey, setHasKey] = useState(false);
  const [typedKey, setTypedKey] = useState('');
  const [replacing, setReplacing] = useState(false);
  const [loaded, setLoaded] = useState<string[]>([]);
  const [custom, setCustom] = useState(false);
  const [focusModel, setFocusModel] = useState(false);
  const [status, setStatus] = useState<AiStatus | null>(null);
  // Counts provider changes: an answer for an earlier provider is dropped.
  const generation = useRef(0);
  // Saves go out one after another, so the last change is the one kept.
  const saving = useRef<Promise<unknown>>(Promise.resolve());

  const save = useCallback(
    (next: AiSettings) => {
      recordRef.current = next;
      setRecordState(next);
      const run = saving.current.then(() => host.saveAiSettings(next));
      saving.current = run.catch(() => {});
      run.catch((e) => setStatus({ kind: 'error', text: as_text(e) }));
    },
    [host],
  );

  const provider = record.provider;

  // On every provider change (and once after opening) the provider's key is
  // looked up and, where the host can list models without asking for a
  // key, the models are listed quietly. The provider's own state starts
  // afresh in `reset`, called where the provider changes.
  useEffect(() => {
    if (!provider) return;
    let live = true;
    void (async () => {
      const stored = await host.aiHasKey(provider).catch(() => false);
      if (!live) return;
      setHasKey(stored);
      if (is_cli_provider(provider) || (needs_api_key(provider) && !stored)) return;
      const names = await host.listAiModels(provider, recordRef.current.baseUrl).catch(() => null);
      // The quiet listing reports nothing; "Load Models" does.
      if (live && names) setLoaded(names);
    })();
    return () => {
      live = false;
    };
  }, [host, provider]);

  const reset = () => {
    generation.current += 1;
    setLoaded([]);
    setCustom(false);
    setFocusModel(false);
    setStatus(null);
    setTypedKey('');
    setReplacing(false);
    setHasKey(false);
  };

  const source = ai_source_kind(provider);
  const chooseSource = (s: AiSource) => {
    if (s === source) return;
    reset();
    save(with_provider(source_provider(s, tools)));
  };
  const chooseProvider = (p: AiProvider) => {
    if (p === provider) return;
    reset();
    save(with_provider(p));
  };

  const busy = status?.kind === 'busy';

  const saveKey = async () => {
    if (!provider || !typedKey.trim()) return;
    const gen = generation.current;
    setStatus({ kind: 'busy', text: 'Saving…' });
    try {
      await host.setAiKey(provider, typedKey);
    } catch (e) {
      if (generation.current === gen) setStatus({ kind: 'error', text: as_text(e) });
      return;
    }
    if (generation.current !== gen) return;
    setHasKey(true);
    setTypedKey('');
    setReplacing(false);
    setStatus({ kind: 'ok', text: 'Key saved in your keychain.' });
  };

  const removeKey = async () => {
    if (!provider) return;
    const gen = generation.current;
    await host.deleteAiKey(provider).catch(() => {});
    if (generation.current !== gen) return;
    setHasKey(false);
    setStatus(null);
  };

  const loadModels = async () => {
    if (!provider) return;
    const gen = generation.current;
    setStatus({ kind: 'busy', text: 'Asking for models…' });
    try {
      const names = await host.listAiModels(provider, recordRef.current.baseUrl, typedKey ? typedKey : undefined);
      if (generation.current !== gen) return;
      setLoaded(names);
      if (!recordRef.current.model && names.length > 0) save({ ...recordRef.current, model: names[0] });
      setStatus({ kind: 'ok', text: models_status(names.length) });
    } catch (e) {
      if (generation.current === gen) setStatus({ kind: 'error', text: as_text(e) });
    }
  };

  const test = async () => {
    const gen = generation.current;
    setStatus({ kind: 'busy', text: 'Sending a test prompt…' });
    try {
      const reply = await host.testAi(recordRef.current);
      if (generation.current === gen) setStatus({ kind: 'ok', text: test_status(reply) });
    } catch (e) {
      if (generation.current === gen) setStatus({ kind: 'error', text: as_text(e) });
    }
  };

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
              onClick={() => chooseSource(value)}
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

      {!provider && status && (
        <span className={`ai-status ${status.kind}`} role="status">
          {status.text}
        </span>
      )}

      {source === 'api' && (
        <Row label="Provider">
          <select
            className="ai-select"
            aria-label="Provider"
            value={provider ?? ''}
            onChange={(e) => chooseProvider(e.target.value as AiProvider)}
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
                onChange={() => chooseProvider(p.id)}
              />
              <span className="ai-card-label">{p.label}</span>
              <span className="ai-card-state" id={`ai-tool-state-${p.id}`}>
                {tool_state(p.id, tools)}
              </span>
            </label>
          ))}
        </div>
      )}

      {provider && (
        <ProviderSection
          key={provider}
          host={host}
          provider={provider}
          record={record}
          tools={tools}
          hasKey={hasKey}
          replacing={replacing}
          typedKey={typedKey}
          loaded={loaded}
          custom={custom}
          focusModel={focusModel}
          busy={busy}
          status={status}
          onServer={(baseUrl) => save({ ...recordRef.current, baseUrl })}
          onModel={(model) => save({ ...recordRef.current, model })}
          onTypedKey={setTypedKey}
          onReplace={() => setReplacing(true)}
          onRemoveKey={() => void removeKey()}
          onSaveKey={() => void saveKey()}
          onOther={() => {
            setCustom(true);
            setFocusModel(true);
          }}
          onList={() => setCustom(false)}
          onLoadModels={() => void loadModels()}
          onTest={() => void test()}
        />
      )}
    </div>
  );
}

interface SectionProps {
  host: AiSettingsHost;
  provider: AiProvider;
  record: AiSettings;
  tools: DetectedAiTool[] | null;
  hasKey: boolean;
  replacing: boolean;
  typedKey: string;
  loaded: string[];
  custom: boolean;
  focusModel: boolean;
  busy: boolean;
  status: AiStatus | null;
  onServer: (v: string) => void;
  onModel: (v: string) => void;
  onTypedKey: (v: string) => void;
  onReplace: () => void;
  onRemoveKey: () => void;
  onSaveKey: () => void;
  onOther: () => void;
  onList: () => void;
  onLoadModels: () => void;
  onTest: () => void;
}

// The value of the "Other…" entry; no model name carries an ellipsis.
const OTHER = 'other…';

function ProviderSection(p: SectionProps) {
  const info = provider_info(p.provider);
  const cli = is_cli_provider(p.provider);
  const tool = cli ? p.tools?.find((t) => t.provider === p.provider) : undefined;
  const choices = model_choices(info, p.loaded, p.record.model);
  const showList = !p.custom && (choices.length > 0 || cli);
  const modelField = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    if (p.custom && p.focusModel) modelField.current?.focus();
  }, [p.custom, p.focusModel]);

  return (
    <div className="ai-provider">
      <p className="muted ai-help">{help_text(p.provider, p.host)}</p>
      {tool && <p className="muted ai-found">Found at {tool.path}</p>}

      {info.serverPlaceholder && (
        <Row label="Server" wide>
          <input
            className="ai-text"
            type="text"
            aria-label="Server"
            spellCheck={false}
            autoComplete="off"
            placeholder={info.serverPlaceholder}
            value={p.record.baseUrl}
            onChange={(e) => p.onServer(e.target.value)}
          />
        </Row>
      )}

      {info.keyPlaceholder && (
        <Row label="API key" wide>
          {p.hasKey && !p.replacing ? (
            <div className="ai-key-saved">
              <span>Saved in your keychain</span>
              <button type="button" className="link-btn" onClick={p.onReplace}>
                Replace
              </button>
              <button type="button" className="plain-btn ai-btn" onClick={p.onRemoveKey}>
                Remove
              </button>
            </div>
          ) : (
            <form
              className="ai-key-form"
              autoComplete="off"
              onSubmit={(e) => {
                e.preventDefault();
                if (p.typedKey.trim()) p.onSaveKey();
              }}
            >
              <input
                className="ai-text"
                type="password"
                aria-label="API key"
                autoComplete="off"
                spellCheck={false}
                placeholder={info.keyPlaceholder}
                value={p.typedKey}
                onChange={(e) => p.onTypedKey(e.target.value)}
              />
              <button type="submit" className="plain-btn ai-btn" disabled={!p.typedKey.trim()}>
                Save
              </button>
            </form>
          )}
        </Row>
      )}

      <Row label="Model" wide>
        <div className="ai-model">
          {showList ? (
            <select
              className="ai-select"
              aria-label="Model"
              value={p.record.model}
              onChange={(e) => (e.target.value === OTHER ? p.onOther() : p.onModel(e.target.value))}
            >
              <option value="" disabled={!cli}>
                {info.modelHint}
              </option>
              {choices.map((m) => (
                <option key={m} value={m}>
                  {m}
                </option>
              ))}
              <option value={OTHER}>Other…</option>
            </select>
          ) : (
            <>
              <input
                ref={modelField}
                className="ai-text"
                type="text"
                aria-label="Model"
                spellCheck={false}
                autoComplete="off"
                placeholder={cli ? info.modelHint : 'Model name'}
                value={p.record.model}
                onChange={(e) => p.onModel(e.target.value)}
              />
              {p.custom && choices.length > 0 && (
                <button type="button" className="link-btn" onClick={p.onList}>
                  List
                </button>
              )}
            </>
          )}
          {!cli && (
            <button type="button" className="plain-btn ai-btn" disabled={p.busy} onClick={p.onLoadModels}>
              Load Models
            </button>
          )}
        </div>
      </Row>

      <div className="ai-test">
        <button type="button" className="plain-btn ai-btn" disabled={p.busy} onClick={p.onTest}>
          Test
        </button>
        {p.status && (
          <span className={`ai-status ${p.status.kind}`} role="status">
            {p.status.text}
          </span>
        )}
      </div>

      <p className="muted ai-privacy">
        {info.sentTo
          ? `The messages you use with AI features are sent to ${info.sentTo}.`
          : 'Ollama runs on your computer, so the messages you use with AI features stay here.'}
      </p>
    </div>
  );
}
