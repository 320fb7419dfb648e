// The AI tab's state and its host calls: the record as saved last, the
// provider's key and models, and the status line. Every change of the record
// is saved at once; saves go out one after another. The typed key lives in
// this state only, until it is handed to the host.
import type { HostBridge } from '../../bridge';
import type { AiProvider, AiSettings, DetectedAiTool } from '../../bridge/types';
import { error_text as as_text } from '../../lib/error_text';
import {
  AI_OFF, ai_source_kind, is_cli_provider, models_status, needs_api_key, source_provider, test_status, with_provider,
  type AiSource, type AiStatus,
} from './model';

export type AiSettingsHost = Pick<
  typeof HostBridge,
  'getAiSettings' | 'saveAiSettings' | 'aiHasKey' | 'setAiKey' | 'deleteAiKey' | 'detectAiTools' | 'listAiModels' | 'testAi' | 'openUrl'
>;

export interface AiTabView {
  // null until the host has answered.
  record: AiSettings | null;
  // null while the tools are being looked for.
  tools: DetectedAiTool[] | null;
  hasKey: boolean;
  typedKey: string;
  replacing: boolean;
  // The names the provider listed.
  loaded: string[];
  // The model row is a text field ("Other…"), focused once it shows.
  custom: boolean;
  focusModel: boolean;
  status: AiStatus | null;
}

// What belongs to one provider and starts afresh when it changes.
const FRESH_PROVIDER = {
  hasKey: false,
  typedKey: '',
  replacing: false,
  loaded: [],
  custom: false,
  focusModel: false,
  status: null,
} satisfies Partial<AiTabView>;

export class AiSettingsController {
  private view: AiTabView = { record: null, tools: null, ...FRESH_PROVIDER };
  private listeners = new Set<() => void>();
  // Count provider changes and server address changes: an answer is kept
  // only while what it was asked for is still chosen (`asked`).
  private generation = 0;
  private serverGeneration = 0;
  // Saves go out one after another, so the last change is the one kept.
  private saving: Promise<unknown> = Promise.resolve();

  constructor(private readonly host: AiSettingsHost) {}

  readonly subscribe = (fn: () => void) => {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  };
  readonly get = (): AiTabView => this.view;

  private set(change: Partial<AiTabView>) {
    this.view = { ...this.view, ...change };
    this.listeners.forEach((fn) => fn());
  }

  private get record(): AiSettings {
    return this.view.record ?? AI_OFF;
  }

  // Reads the record and looks for the tools; an answer that comes after
  // the returned function was called is dropped.
  open(): () => void {
    let live = true;
    this.host.getAiSettings().then(
      (s) => live && this.set({ record: { ...AI_OFF, ...s } }),
      () => live && this.set({ record: AI_OFF }),
    );
    this.host.detectAiTools().then(
      (t) => live && this.set({ tools: t }),
      () => live && this.set({ tools: [] }),
    );
    return () => {
      live = false;
    };
  }

  // On every provider change (and once after opening) the provider's key is
  // looked up and, where the host can list models without asking for a key,
  // the models are listed quietly. What answers after the returned function
  // was called is dropped.
  lookUp(provider: AiProvider): () => void {
    let live = true;
    const current = this.asked(true);
    void (async () => {
      const stored = await this.host.aiHasKey(provider).catch(() => false);
      if (!live) return;
      this.set({ hasKey: stored });
      if (is_cli_provider(provider) || (needs_api_key(provider) && !stored)) return;
      const names = await this.host.listAiModels(provider, this.record.baseUrl).catch(() => null);
      // The quiet listing reports nothing; "Load Models" does.
      if (live && current() && names) this.set({ loaded: names });
    })();
    return () => {
      live = false;
    };
  }

  // A token for a request about the current provider, or (`ofServer`) about
  // the current provider at the current server address: it answers whether
  // the answer is still about what is chosen.
  private asked(ofServer: boolean): () => boolean {
    const gen = this.generation;
    const server = this.serverGeneration;
    return () => this.generation === gen && (!ofServer || this.serverGeneration === server);
  }

  private save(next: AiSettings) {
    this.set({ record: next });
    const run = this.saving.then(() => this.host.saveAiSettings(next));
    this.saving = run.catch(() => {});
    run.catch((e) => this.set({ status: { kind: 'error', text: as_text(e) } }));
  }

  // The provider's own state starts afresh wherever the provider changes.
  private switchTo(provider: AiProvider | null) {
    this.generation += 1;
    this.set(FRESH_PROVIDER);
    this.save(with_provider(provider));
  }

  chooseSource(s: AiSource) {
    if (s === ai_source_kind(this.record.provider)) return;
    this.switchTo(source_provider(s, this.view.tools));
  }

  chooseProvider(p: AiProvider) {
    if (p === this.record.provider) return;
    this.switchTo(p);
  }

  // Another server: what was asked of the earlier one (models, a test) is
  // no answer about this one, and its status line goes with it.
  setServer(baseUrl: string) {
    if (baseUrl !== this.record.baseUrl) {
      this.serverGeneration += 1;
      this.set({ status: null });
    }
    this.save({ ...this.record, baseUrl });
  }

  setModel(model: string) {
    this.save({ ...this.record, model });
  }

  setTypedKey(typedKey: string) {
    this.set({ typedKey });
  }

  replaceKey() {
    this.set({ replacing: true });
  }

  // "Other…": the model row becomes a text field; "List" brings the list back.
  otherModel() {
    this.set({ custom: true, focusModel: true });
  }

  listModels() {
    this.set({ custom: false });
  }

  openLink(href: string) {
    this.host.openUrl(href).catch(() => {});
  }

  async saveKey(): Promise<void> {
    const provider = this.record.provider;
    const typedKey = this.view.typedKey;
    if (!provider || !typedKey.trim()) return;
    const current = this.asked(false);
    this.set({ status: { kind: 'busy', text: 'Saving…' } });
    try {
      await this.host.setAiKey(provider, typedKey);
    } catch (e) {
      if (current()) this.set({ status: { kind: 'error', text: as_text(e) } });
      return;
    }
    if (!current()) return;
    this.set({ hasKey: true, typedKey: '', replacing: false, status: { kind: 'ok', text: 'Key saved in your keychain.' } });
  }

  // A key the host could not delete (the keyring is locked) is still
  // stored and still used: it stays shown as saved, and the host's reason is
  // the status line.
  async removeKey(): Promise<void> {
    const provider = this.record.provider;
    if (!provider) return;
    const current = this.asked(false);
    try {
      await this.host.deleteAiKey(provider);
    } catch (e) {
      if (current()) this.set({ status: { kind: 'error', text: as_text(e) } });
      return;
    }
    if (!current()) return;
    this.set({ hasKey: false, status: null });
  }

  // "Load Models": the typed key, if any, goes with the request.
  async loadModels(): Promise<void> {
    const provider = this.record.provider;
    if (!provider) return;
    const typedKey = this.view.typedKey;
    const current = this.asked(true);
    this.set({ status: { kind: 'busy', text: 'Asking for models…' } });
    try {
      const names = await this.host.listAiModels(provider, this.record.baseUrl, typedKey ? typedKey : undefined);
      if (!current()) return;
      this.set({ loaded: names });
      if (!this.record.model && names.length > 0) this.save({ ...this.record, model: names[0] });
      this.set({ status: { kind: 'ok', text: models_status(names.length) } });
    } catch (e) {
      if (current()) this.set({ status: { kind: 'error', text: as_text(e) } });
    }
  }

  async test(): Promise<void> {
    const current = this.asked(true);
    this.set({ status: { kind: 'busy', text: 'Sending a test prompt…' } });
    try {
      const reply = await this.host.testAi(this.record);
      if (current()) this.set({ status: { kind: 'ok', text: test_status(reply) } });
    } catch (e) {
      if (current()) this.set({ status: { kind: 'error', text: as_text(e) } });
    }
  }
}
