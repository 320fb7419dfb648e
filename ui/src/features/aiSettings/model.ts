// The AI tab's rules as plain functions: the provider tables' data, the
// source and provider choices, the model list, and the texts of the status
// line. The tab (AiSettingsTab.tsx) binds them to the host.
import type { AiProvider, AiSettings, DetectedAiTool } from '../../bridge/types';
import { in_sentence } from '../../lib/display';

export type AiSource = 'off' | 'api' | 'local';

export interface AiProviderInfo {
  id: AiProvider;
  label: string;
  // Who receives the messages, for the privacy line; none for Ollama.
  sentTo?: string;
  modelHint: string;
  suggestions: readonly string[];
  // The API key row, with its field's placeholder.
  keyPlaceholder?: string;
  // The Server row, with its field's placeholder.
  serverPlaceholder?: string;
}

export const API_PROVIDERS: readonly AiProviderInfo[] = [
  { id: 'anthropic', label: 'Anthropic (Claude)', sentTo: 'Anthropic', modelHint: 'Choose a model', suggestions: [], keyPlaceholder: 'Paste your key' },
  { id: 'openai', label: 'OpenAI', sentTo: 'OpenAI', modelHint: 'Choose a model', suggestions: [], keyPlaceholder: 'Paste your key' },
  { id: 'gemini', label: 'Google Gemini', sentTo: 'Google', modelHint: 'Choose a model', suggestions: [], keyPlaceholder: 'Paste your key' },
  {
    id: 'openai-compatible', label: 'OpenAI-compatible server', sentTo: 'the server you enter', modelHint: 'Model name', suggestions: [],
    keyPlaceholder: 'Optional', serverPlaceholder: 'http://localhost:1234/v1',
  },
];

export const LOCAL_PROVIDERS: readonly AiProviderInfo[] = [
  { id: 'claude-code', label: 'Claude Code', sentTo: 'Anthropic', modelHint: "Claude Code's default", suggestions: ['sonnet', 'opus', 'haiku'] },
  { id: 'codex', label: 'OpenAI Codex', sentTo: 'OpenAI', modelHint: "Codex's default", suggestions: [] },
  { id: 'gemini-cli', label: 'Gemini CLI', sentTo: 'Google', modelHint: "Gemini CLI's default", suggestions: [] },
  { id: 'ollama', label: 'Ollama', modelHint: 'Choose a model', suggestions: [], serverPlaceholder: 'http://localhost:11434' },
];

export const AI_OFF: AiSettings = { provider: null, model: '', baseUrl: '' };

export function provider_info(id: AiProvider): AiProviderInfo {
  return [...API_PROVIDERS, ...LOCAL_PROVIDERS].find((p) => p.id === id)!;
}

export function ai_source_kind(provider: AiProvider | null): AiSource {
  if (provider === null) return 'off';
  return LOCAL_PROVIDERS.some((p) => p.id === provider) ? 'local' : 'api';
}

export function is_cli_provider(provider: AiProvider | null): boolean {
  return provider === 'claude-code' || provider === 'codex' || provider === 'gemini-cli';
}

export function needs_api_key(provider: AiProvider | null): boolean {
  return provider === 'anthropic' || provider === 'openai' || provider === 'gemini';
}

// The provider a source starts with; model and server start empty.
export function source_provider(source: AiSource, tools: readonly DetectedAiTool[] | null): AiProvider | null {
  if (source === 'off') return null;
  if (source === 'api') return 'anthropic';
  const first = tools?.find((t) => is_cli_provider(t.provider as AiProvider));
  return first ? (first.provider as AiProvider) : 'claude-code';
}

export function with_provider(provider: AiProvider | null): AiSettings {
  return { provider, model: '', baseUrl: '' };
}

// A tool's version as its version text shows it: the first run of digits
// with at least one dotted part ("claude 2.0.14 (Claude Code)" → "2.0.14").
export function tool_version(text: string | null): string | null {
  const m = text ? /\d+(?:\.\d+)+/.exec(text) : null;
  return m ? m[0] : null;
}

// The state line of a card "On this computer".
export function tool_state(provider: AiProvider, tools: readonly DetectedAiTool[] | null): string {
  if (provider === 'ollama') return 'Local server';
  if (tools === null) return 'Looking…';
  const tool = tools.find((t) => t.provider === provider);
  if (!tool) return 'Not installed';
  return tool_version(tool.version) ?? 'Installed';
}

// The model choices: suggestions, then loaded names, then the record's own
// model, each once.
export function model_choices(info: AiProviderInfo, loaded: readonly string[], model: string): string[] {
  const out: string[] = [];
  for (const m of [...info.suggestions, ...loaded, ...(model ? [model] : [])]) if (!out.includes(m)) out.push(m);
  return out;
}

export function models_status(count: number): string {
  if (count === 0) return 'Connected, but no models are available.';
  return `Connected. ${count} model${count === 1 ? '' : 's'} available.`;
}

export const TEST_REPLY_LIMIT = 80;

export function test_status(reply: string): string {
  const shown = reply.length > TEST_REPLY_LIMIT ? `${reply.slice(0, TEST_REPLY_LIMIT)}…` : reply;
  return `Working. The model replied: “${in_sentence(shown)}”`;
}

export type StatusKind = 'busy' | 'ok' | 'error';
export interface AiStatus {
  kind: StatusKind;
  text: string;
}
