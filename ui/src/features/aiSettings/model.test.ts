// The AI tab's rules.
import { expect, it } from 'vitest';
import type { AiProvider, DetectedAiTool } from '../../bridge/types';
import { ai_source_kind, model_choices, models_status, provider_info, source_provider, test_status, tool_state, tool_version } from './model';

const tool = (provider: string, version: string | null = null): DetectedAiTool => ({ provider, path: `/usr/bin/${provider}`, version });

it.each<[AiProvider | null, string]>([
  [null, 'off'], ['anthropic', 'api'], ['openai-compatible', 'api'], ['claude-code', 'local'], ['ollama', 'local'],
])('source of %s is %s', (p, kind) => {
  expect(ai_source_kind(p)).toBe(kind);
});

it.each<[string, 'off' | 'api' | 'local', DetectedAiTool[] | null, AiProvider | null]>([
  ['Off', 'off', [tool('codex')], null],
  ['API key starts with Anthropic', 'api', [], 'anthropic'],
  ['only Codex installed', 'local', [tool('codex')], 'codex'],
  ['nothing installed', 'local', [], 'claude-code'],
  ['detection still running', 'local', null, 'claude-code'],
  ['the first found tool', 'local', [tool('codex'), tool('gemini-cli')], 'codex'],
])('choosing a source: %s', (_n, source, tools, provider) => {
  expect(source_provider(source, tools)).toBe(provider);
});

it.each<[string | null, string | null]>([
  ['codex-cli 0.46.0', '0.46.0'],
  ['2.0.14 (Claude Code)', '2.0.14'],
  ['gemini 7', null],
  [null, null],
])('version of %s', (text, version) => {
  expect(tool_version(text)).toBe(version);
});

it.each<[AiProvider, DetectedAiTool[] | null, string]>([
  ['ollama', null, 'Local server'],
  ['codex', null, 'Looking…'],
  ['codex', [tool('codex', 'codex 0.46.0')], '0.46.0'],
  ['codex', [tool('codex', null)], 'Installed'],
  ['gemini-cli', [tool('codex', '1.0')], 'Not installed'],
])('state line of %s', (p, tools, line) => {
  expect(tool_state(p, tools)).toBe(line);
});

it.each<[AiProvider, string[], string, string[]]>([
  ['claude-code', [], '', ['sonnet', 'opus', 'haiku']],
  ['claude-code', ['opus', 'claude-x'], 'custom-1', ['sonnet', 'opus', 'haiku', 'claude-x', 'custom-1']],
  ['anthropic', [], '', []],
  ['ollama', ['llama3.2', 'qwen'], 'qwen', ['llama3.2', 'qwen']],
])('model choices of %s', (p, loaded, model, choices) => {
  expect(model_choices(provider_info(p), loaded, model)).toEqual(choices);
});

it.each([
  [0, 'Connected, but no models are available.'],
  [1, 'Connected. 1 model available.'],
  [2, 'Connected. 2 models available.'],
])('%s models', (n, text) => {
  expect(models_status(n)).toBe(text);
});

it.each([
  ['ready', 'Working. The model replied: “ready”'],
  ['x'.repeat(80), `Working. The model replied: “${'x'.repeat(80)}”`],
  ['y'.repeat(100), `Working. The model replied: “${'y'.repeat(80)}…”`],
])('test reply %#', (reply, text) => {
  expect(test_status(reply)).toBe(text);
});
