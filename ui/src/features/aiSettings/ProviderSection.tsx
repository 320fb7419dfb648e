// The rows of the chosen provider in the AI tab. What they change goes to
// the tab's controller.
import { useEffect, useRef, type ReactNode } from 'react';
import type { AiProvider, AiSettings } from '../../bridge/types';
import type { AiSettingsController, AiTabView } from './controller';
import { is_cli_provider, model_choices, provider_info } from './model';
import { Row } from './Row';

// A link that opens in the system's browser instead of navigating the window.
function ExternalLink({ open, href, children }: { open: (href: string) => void; href: string; children: ReactNode }) {
  return (
    <a
      href={href}
      onClick={(e) => {
        e.preventDefault();
        open(href);
      }}
    >
      {children}
    </a>
  );
}

function help_text(provider: AiProvider, open: (href: string) => void): ReactNode {
  const link = (href: string, text: string) => <ExternalLink open={open} href={href}>{text}</ExternalLink>;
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

interface SectionProps {
  ctl: AiSettingsController;
  view: AiTabView;
  provider: AiProvider;
  record: AiSettings;
}

// The value of the "Other…" entry; no model name carries an ellipsis.
const OTHER = 'other…';

// The chosen provider's rows: its help, server, key and model, the test and
// where the messages go.
export function ProviderSection({ ctl, view, provider, record }: SectionProps) {
  const info = provider_info(provider);
  const cli = is_cli_provider(provider);
  const tool = cli ? view.tools?.find((t) => t.provider === provider) : undefined;
  const choices = model_choices(info, view.loaded, record.model);
  const showList = !view.custom && (choices.length > 0 || cli);
  const busy = view.status?.kind === 'busy';
  const modelField = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    if (view.custom && view.focusModel) modelField.current?.focus();
  }, [view.custom, view.focusModel]);

  return (
    <div className="ai-provider">
      <p className="muted ai-help">{help_text(provider, (href) => ctl.openLink(href))}</p>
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
            value={record.baseUrl}
            onChange={(e) => ctl.setServer(e.target.value)}
          />
        </Row>
      )}

      {info.keyPlaceholder && (
        <Row label="API key" wide>
          {view.hasKey && !view.replacing ? (
            <div className="ai-key-saved">
              <span>Saved in your keychain</span>
              <button type="button" className="link-btn" onClick={() => ctl.replaceKey()}>
                Replace
              </button>
              <button type="button" className="plain-btn ai-btn" onClick={() => void ctl.removeKey()}>
                Remove
              </button>
            </div>
          ) : (
            <form
              className="ai-key-form"
              autoComplete="off"
              onSubmit={(e) => {
                e.preventDefault();
                if (view.typedKey.trim()) void ctl.saveKey();
              }}
            >
              <input
                className="ai-text"
                type="password"
                aria-label="API key"
                autoComplete="off"
                spellCheck={false}
                placeholder={info.keyPlaceholder}
                value={view.typedKey}
                onChange={(e) => ctl.setTypedKey(e.target.value)}
              />
              <button type="submit" className="plain-btn ai-btn" disabled={!view.typedKey.trim()}>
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
              value={record.model}
              onChange={(e) => (e.target.value === OTHER ? ctl.otherModel() : ctl.setModel(e.target.value))}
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
                value={record.model}
                onChange={(e) => ctl.setModel(e.target.value)}
              />
              {view.custom && choices.length > 0 && (
                <button type="button" className="link-btn" onClick={() => ctl.listModels()}>
                  List
                </button>
              )}
            </>
          )}
          {!cli && (
            <button type="button" className="plain-btn ai-btn" disabled={busy} onClick={() => void ctl.loadModels()}>
              Load Models
            </button>
          )}
        </div>
      </Row>

      <div className="ai-test">
        <button type="button" className="plain-btn ai-btn" disabled={busy} onClick={() => void ctl.test()}>
          Test
        </button>
        {view.status && (
          <span className={`ai-status ${view.status.kind}`} role="status">
            {view.status.text}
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
