// The main window's side of the compose protocol: it opens compose windows
// with a stored set-up, hands the set-up over when a window announces
// itself, follows which draft each window edits, and reacts to sends and
// draft saves. Everything the main window itself owns (its state, toasts,
// list loads) comes in through `ComposeProtocolDeps`.
import {
  COMPOSE_EVENTS,
  compose_window_label,
  subscribe,
} from '../../bridge';
import type { AccountConfig, ComposeWindowDraft, Folder, SignatureSettings } from '../../bridge/types';
import type {
  ComposeDraftNotice,
  ComposeRequest,
  ComposeSentNotice,
  ComposeSetup,
} from '../../features/compose/types';
import { notice_draft_link, setup_draft_link, window_editing, type DraftLink } from '../../features/compose/draft_link';
import { quote_level_colors, type InterfaceSettings } from '../../lib/settings';
import { error_text as text_of } from '../../lib/error_text';

export const SENT_RELOAD_DELAY_MS = 1500;

export interface ComposeProtocolDeps {
  selectedAccount: () => AccountConfig | null;
  // The selected account's folders.
  folders: () => readonly Folder[];
  // An account by its id and its folders, for a compose window set up for
  // the account of the message it answers.
  account?: (id: string) => AccountConfig | null;
  foldersOf?: (accountId: string) => readonly Folder[];
  settings: () => InterfaceSettings;
  // The reader's theme as the main window shows it.
  readerTheme: () => 'light' | 'dark';
  // The addresses an account has written to: the set-up's suggestions come
  // from the account the compose window is for.
  correspondents: (accountId: string) => Iterable<string>;
  signatures: () => SignatureSettings | null;
  newId: () => string;
  openComposeWindow: (id: string) => Promise<void>;
  focusComposeWindow: (id: string) => Promise<void>;
  emitTo: (label: string, event: string, payload: unknown) => Promise<void>;
  toastError: (text: string) => void;
  openSettings: (tab: string | null) => void;
  // after_send
  addCorrespondents: (accountId: string, recipients: string[]) => void;
  toast: (text: string) => void;
  // The folder shown (the selected ids are its messages), or null.
  currentFolderId: () => string | null;
  loadListPageQuiet: () => void;
  reloadSent: (accountId: string) => void;
  // after_draft
  selectedIds: () => Iterable<string>;
  // The message the reader shows; an empty folder id means the current folder.
  opened: () => { folderId: string; id: string } | null;
  clearSelection: () => void;
  refreshFolders: () => Promise<unknown>;
  later?: (fn: () => void, ms: number) => void;
  // Where the registry is kept while the main window's page may start
  // again (its web process ended) with compose windows still open.
  keep?: RegistryKeeper;
}

export interface RegistryKeeper {
  read: () => ComposeRegistry | null;
  write: (registry: ComposeRegistry) => void;
}

export interface ComposeRegistry {
  setups: Map<string, ComposeSetup>;
  drafts: Map<string, DraftLink>;
  open: Set<string>;
}

export function compose_setup(
  request: ComposeRequest,
  account: AccountConfig,
  folders: readonly Folder[],
  settings: InterfaceSettings,
  readerTheme: 'light' | 'dark',
  correspondents: Iterable<string>,
  signatures: SignatureSettings | null,
): ComposeSetup {
  const role = (r: string) => folders.find((f) => f.role === r)?.id ?? null;
  return {
    request,
    account,
    sentFolderId: role('sent'),
    draftsFolderId: role('drafts'),
    trashFolderId: role('trash'),
    font: settings.writingFont,
    quoteColors: quote_level_colors(settings.quoteColors),
    dark: readerTheme === 'dark',
    alwaysShowBcc: settings.alwaysShowBcc,
    alwaysShowFrom: settings.alwaysShowFrom,
    composeFormat: settings.composeFormat,
    contactSuggestions: settings.contactSuggestions,
    contactSources: settings.contactSources,
    knownAddresses: [...correspondents],
    signatures,
    // No folder list yet (a server silent at start, an account just added):
    // the window asks for the folders when it needs them.
    ...(folders.length === 0 ? { foldersPending: true } : {}),
  };
}

export function make_compose_protocol(deps: ComposeProtocolDeps) {
  const registry: ComposeRegistry = deps.keep?.read() ?? { setups: new Map(), drafts: new Map(), open: new Set() };
  const changed = () => deps.keep?.write(registry);
  const later = deps.later ?? ((fn, ms) => void setTimeout(fn, ms));

  // `accountId`: the account the gesture was made on (the message's own,
  // for an answer or a draft); without it, the selected account.
  // `listed`: the UIDVALIDITY the request's message (a reopened draft, or
  // the message answered or forwarded) was listed under.
  async function open_compose(request: ComposeRequest, accountId?: string, listed: number | null = null): Promise<void> {
    const draftValidity = request.draft ? listed : null;
    const selected = deps.selectedAccount();
    const account = accountId === undefined || accountId === selected?.id ? selected : deps.account?.(accountId) ?? null;
    if (!account) return;
    const folders = account === selected ? deps.folders() : deps.foldersOf?.(account.id) ?? [];
    const link = setup_draft_link({ account, request }, draftValidity);
    const editing = window_editing(registry.drafts, link);
    if (editing !== null) {
      await deps.focusComposeWindow(editing).catch((e) => deps.toastError(text_of(e)));
      return;
    }
    const id = deps.newId();
    if (link) registry.drafts.set(id, link);
    const setup = compose_setup(
      request,
      account,
      folders,
      deps.settings(),
      deps.readerTheme(),
      deps.correspondents(account.id),
      deps.signatures(),
    );
    // The window replaces or removes the draft it opened by this identity.
    if (link && typeof link.uidValidity === 'number') setup.draftUidValidity = link.uidValidity;
    // A forward's attachments are read from that message only.
    if (request.source && typeof listed === 'number') setup.sourceUidValidity = listed;
    registry.setups.set(id, setup);
    registry.open.add(id);
    changed();
    try {
      await deps.openComposeWindow(id);
    } catch (e) {
      forget(id);
      deps.toastError(text_of(e));
    }
  }

  function forget(id: string) {
    registry.setups.delete(id);
    registry.drafts.delete(id);
    registry.open.delete(id);
    changed();
  }

  const current_role = () => {
    const id = deps.currentFolderId();
    return deps.folders().find((f) => f.id === id)?.role ?? null;
  };

  // `draftKept`: why the message's draft stayed in Drafts, when it did.
  function after_send(accountId: string, recipients: string[], draftKept?: string) {
    deps.addCorrespondents(accountId, recipients);
    deps.toast(draftKept === undefined ? 'Message sent' : `Message sent. Its draft stayed in Drafts: ${draftKept}`);
    if (deps.selectedAccount()?.id === accountId && current_role() === 'sent') deps.loadListPageQuiet();
    later(() => deps.reloadSent(accountId), SENT_RELOAD_DELAY_MS);
  }

  // The replaced draft was in the account's Drafts folder: only a selection
  // of that folder can hold it; a message of another folder that merely
  // has the same UID stays selected.
  function after_draft(accountId: string, replaced: string | null) {
    if (deps.selectedAccount()?.id !== accountId) return;
    const drafts = deps.folders().find((f) => f.role === 'drafts')?.id ?? null;
    const current = deps.currentFolderId();
    if (replaced !== null && drafts !== null) {
      const opened = deps.opened();
      const inSelection = current === drafts && [...deps.selectedIds()].includes(replaced);
      const isOpened = opened !== null && opened.id === replaced && (opened.folderId || current) === drafts;
      if (inSelection || isOpened) deps.clearSelection();
    }
    if (current_role() === 'drafts') deps.loadListPageQuiet();
    deps.refreshFolders().catch(() => {});
  }

  const handlers = {
    ready(id: string) {
      const setup = registry.setups.get(id);
      if (setup) deps.emitTo(compose_window_label(id), COMPOSE_EVENTS.init, setup).catch(() => {});
    },
    sent(n: ComposeSentNotice) {
      after_send(n.accountId, n.recipients, n.draftKept);
    },
    draft(n: ComposeDraftNotice) {
      const link = notice_draft_link(n, registry.drafts.get(n.composeId) ?? null);
      if (link) registry.drafts.set(n.composeId, link);
      else registry.drafts.delete(n.composeId);
      changed();
      after_draft(n.accountId, n.replaced);
    },
    openAiSettings() {
      deps.openSettings('ai');
    },
    closed(label: string) {
      const prefix = 'compose-';
      if (label.startsWith(prefix)) forget(label.slice(prefix.length));
    },
  };

  // The host's word on the open compose windows, asked once the page has
  // started: a window-closed or draft event sent while the page loaded went
  // nowhere. A window the host no longer has is forgotten; a draft it knows
  // replaces the one written down, named whole: with the UIDVALIDITY the
  // host knows it by (else the one written down while it names the same
  // draft).
  function reconcile(windows: readonly ComposeWindowDraft[]) {
    const open = new Set(windows.map((w) => w.id));
    for (const id of [...registry.open]) if (!open.has(id)) forget(id);
    for (const w of windows) {
      if (!w.known) continue;
      const before = registry.drafts.get(w.id) ?? null;
      if (w.draftId === null || w.accountId === null) registry.drafts.delete(w.id);
      else {
        const same = before !== null && before.accountId === w.accountId && before.draftId === w.draftId;
        const uidValidity = typeof w.uidValidity === 'number' ? w.uidValidity : same ? before.uidValidity : null;
        registry.drafts.set(w.id, uidValidity == null ? { accountId: w.accountId, draftId: w.draftId } : { accountId: w.accountId, draftId: w.draftId, uidValidity });
      }
    }
    changed();
  }

  return { registry, open_compose, after_send, after_draft, handlers, reconcile };
}

export type ComposeProtocol = ReturnType<typeof make_compose_protocol>;

// Registers the compose events for the main window's life (inside the host
// only); answers the function that removes them.
export function listen_compose_events(protocol: ComposeProtocol): () => void {
  const h = protocol.handlers;
  const stops = [
    subscribe<string>(COMPOSE_EVENTS.ready, (e) => h.ready(e.payload)),
    subscribe<ComposeSentNotice>(COMPOSE_EVENTS.sent, (e) => h.sent(e.payload)),
    subscribe<ComposeDraftNotice>(COMPOSE_EVENTS.draft, (e) => h.draft(e.payload)),
    subscribe<null>(COMPOSE_EVENTS.openAiSettings, () => h.openAiSettings()),
    subscribe<string>(COMPOSE_EVENTS.closed, (e) => h.closed(e.payload)),
  ];
  return () => stops.forEach((s) => s());
}

// The registry in the main window's session storage, which belongs to the
// window's view and outlives its page.
const REGISTRY_KEY = 'quorvane.composeWindows';

export function session_registry_keeper(storage: Storage): RegistryKeeper {
  return {
    read: () => {
      try {
        const raw = storage.getItem(REGISTRY_KEY);
        if (!raw) return null;
        const r = JSON.parse(raw) as { setups: [string, ComposeSetup][]; drafts: [string, DraftLink][]; open: string[] };
        return { setups: new Map(r.setups), drafts: new Map(r.drafts), open: new Set(r.open) };
      } catch {
        return null;
      }
    },
    write: (registry) => {
      const r = { setups: [...registry.setups], drafts: [...registry.drafts], open: [...registry.open] };
      try {
        storage.setItem(REGISTRY_KEY, JSON.stringify(r));
      } catch {
        // Too large: the windows that have their set-up keep it themselves.
        try {
          storage.setItem(REGISTRY_KEY, JSON.stringify({ ...r, setups: [] }));
        } catch {
          storage.removeItem(REGISTRY_KEY);
        }
      }
    },
  };
}
