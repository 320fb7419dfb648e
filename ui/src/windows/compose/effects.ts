// The compose window's calls to the host and its events to the main window.
// Failures of events and window operations are ignored.
import {
  COMPOSE_EVENTS,
  HostBridge,
  MAIN_WINDOW_LABEL,
  SENT_BY_ROLE,
  destroyWindow,
  emitTo,
  focusMainWindow,
  listen,
  onCloseRequested,
  reportQuitStep,
  setWindowTitle,
  subscribe,
  type QuitStepName,
  type UnlistenFn,
} from '../../bridge';
import type { ComposeStepName, Folder, KeptCompose, OutgoingMessage } from '../../bridge/types';
import type { DraftStore } from '../../features/compose/draft_saver';
import type { PartResult } from '../../features/compose/outgoing';
import type { AttachmentSource, ComposeDraftNotice, ComposeSentNotice, ComposeSetup } from '../../features/compose/types';

// How long a window waits for its set-up before it announces itself again.
export const READY_REPEAT_MS = 2000;

export function listen_for_setup(handler: (setup: ComposeSetup) => void, composeId: string): () => void {
  // `subscribe` registers at once; `compose-ready` goes out only after the
  // registration is confirmed, so the answer cannot be missed. While no
  // set-up came, the announcement is repeated: the main window's page may
  // itself be starting again (after its web process ended) and not yet
  // listening.
  let stop: (() => void) | null = null;
  let cancelled = false;
  let repeat: ReturnType<typeof setInterval> | null = null;
  const quiet = () => {
    if (repeat !== null) clearInterval(repeat);
    repeat = null;
  };
  const announce = () => void emitTo(MAIN_WINDOW_LABEL, COMPOSE_EVENTS.ready, composeId).catch(() => {});
  listen<ComposeSetup>(COMPOSE_EVENTS.init, (e) => {
    quiet();
    handler(e.payload);
  }).then(
    (un: UnlistenFn) => {
      if (cancelled) return un();
      stop = un;
      announce();
      repeat = setInterval(announce, READY_REPEAT_MS);
    },
    () => {},
  );
  return () => {
    cancelled = true;
    quiet();
    stop?.();
  };
}

export function listen_for_menu(handler: (id: string) => void): () => void {
  return subscribe<string>(COMPOSE_EVENTS.menu, (e) => handler(e.payload));
}

export const notify_sent = (n: ComposeSentNotice) => emitTo(MAIN_WINDOW_LABEL, COMPOSE_EVENTS.sent, n).catch(() => {});
export const notify_draft = (n: ComposeDraftNotice) => emitTo(MAIN_WINDOW_LABEL, COMPOSE_EVENTS.draft, n).catch(() => {});
export const open_ai_settings = () => {
  void focusMainWindow();
  emitTo(MAIN_WINDOW_LABEL, COMPOSE_EVENTS.openAiSettings).catch(() => {});
};

// The two host commands the drafting row uses.
export const ai_commands = {
  getAiSettings: () => HostBridge.getAiSettings(),
  aiComplete: (prompt: string, system?: string | null) => HostBridge.aiComplete(prompt, system),
};

export const set_title = (title: string) => {
  setWindowTitle(title).catch(() => {});
};
export const destroy_window = () => destroyWindow().catch(() => {});
export const on_close_requested = (handler: (request: { quit: boolean }) => void) => onCloseRequested(handler);
export const quit_step = (step: QuitStepName) => reportQuitStep(step).catch(() => {});

// The UIDVALIDITY each draft of a window was saved under (or, for the
// draft it opened, listed under), by its id: an IMAP UID names that draft
// only with it, and the host replaces or removes the draft only by it.
const validities = new WeakMap<ComposeSetup, Map<string, number>>();

function validities_of(setup: ComposeSetup): Map<string, number> {
  let known = validities.get(setup);
  if (!known) {
    known = new Map();
    const opened = setup.request.draft?.id;
    if (opened != null && typeof setup.draftUidValidity === 'number') known.set(opened, setup.draftUidValidity);
    validities.set(setup, known);
  }
  return known;
}

export const draft_validity = (setup: ComposeSetup, draftId: string | null): number | null =>
  draftId === null ? null : validities_of(setup).get(draftId) ?? null;

// The account's Drafts, Sent and Trash, for a window whose set-up came
// before the account's folder list: asked for when first needed, and
// again after a failure.
interface AccountFolders {
  drafts: string | null;
  sent: string | null;
  trash: string | null;
}
const folder_lists = new WeakMap<ComposeSetup, Promise<AccountFolders>>();

function roles_of(folders: Folder[]): AccountFolders {
  const role = (r: string) => folders.find((f) => f.role === r)?.id ?? null;
  return { drafts: role('drafts'), sent: role('sent'), trash: role('trash') };
}

function account_folders(setup: ComposeSetup): Promise<AccountFolders> {
  let asked = folder_lists.get(setup);
  if (!asked) {
    const p = HostBridge.listFolders(setup.account.id).then(roles_of);
    folder_lists.set(setup, p);
    p.catch(() => folder_lists.get(setup) === p && folder_lists.delete(setup));
    asked = p;
  }
  return asked;
}

// A window whose set-up named no folders saves into the Drafts folder the
// account's folder list names once it is asked for; a list without one
// leaves the window with nowhere to save (the store says so).
function late_draft_store(setup: ComposeSetup): DraftStore {
  const accountId = setup.account.id;
  const known = validities_of(setup);
  let folderId = '';
  let nowhere = false;
  const folders = async () => {
    const f = await account_folders(setup);
    if (f.drafts === null) {
      nowhere = true;
      throw 'This account has no Drafts folder.';
    }
    folderId = f.drafts;
    return { drafts: f.drafts, trash: f.trash };
  };
  return {
    get folderId() {
      return folderId;
    },
    save: async (message, replaceId) => {
      const f = await folders();
      const validity = replaceId === null ? null : known.get(replaceId) ?? null;
      const saved = await HostBridge.saveDraft(accountId, message, f.drafts, replaceId, f.trash, validity);
      if (typeof saved.uidValidity === 'number') known.set(saved.draftId, saved.uidValidity);
      return saved.draftId;
    },
    remove: async (draftId) => {
      const f = await folders();
      return HostBridge.deleteDraft(accountId, f.drafts, draftId, f.trash, known.get(draftId) ?? null);
    },
    uidValidity: (draftId) => known.get(draftId) ?? null,
    nowhere: () => nowhere,
  };
}

export function draft_store(setup: ComposeSetup): DraftStore | null {
  if (setup.foldersPending) return late_draft_store(setup);
  const folderId = setup.draftsFolderId;
  if (folderId === null) return null;
  const accountId = setup.account.id;
  const known = validities_of(setup);
  return {
    folderId,
    save: async (message, replaceId) => {
      const validity = replaceId === null ? null : known.get(replaceId) ?? null;
      const saved = await HostBridge.saveDraft(accountId, message, folderId, replaceId, setup.trashFolderId, validity);
      if (typeof saved.uidValidity === 'number') known.set(saved.draftId, saved.uidValidity);
      return saved.draftId;
    },
    remove: (draftId) => HostBridge.deleteDraft(accountId, folderId, draftId, setup.trashFolderId, known.get(draftId) ?? null),
    uidValidity: (draftId) => known.get(draftId) ?? null,
  };
}

// A window whose set-up named no folders files its copy in the Sent folder
// the account's folder list names (the host's cached list when the server
// does not answer); none when a list names none. With no list at all (a
// new account's server unreachable) the host files the copy in the folder
// whose role is Sent once it can, as it would any copy that waits.
async function late_sent_folder(setup: ComposeSetup): Promise<string | null> {
  try {
    return (await account_folders(setup)).sent;
  } catch {
    const cached = await HostBridge.cachedFolders(setup.account.id).catch(() => null);
    return cached ? roles_of(cached).sent : SENT_BY_ROLE;
  }
}

export const send_message = (setup: ComposeSetup, message: OutgoingMessage) =>
  setup.foldersPending
    ? late_sent_folder(setup).then((sent) => HostBridge.sendMessage(setup.account.id, message, sent))
    : HostBridge.sendMessage(setup.account.id, message, setup.sentFolderId);

// What became of this window's last Send or draft save (waits while it runs).
export const step_outcome = (step: ComposeStepName) => HostBridge.composeStepOutcome(step);

// What the host keeps for this window over a restart of its page.
export const keep_state = (setup: ComposeSetup | null, form: unknown, fileKeys: string[]) =>
  HostBridge.keepComposeState(setup ?? undefined, form, fileKeys);
export const keep_file = (key: string, data: string): Promise<void> => HostBridge.keepComposeFile(key, data);
export const kept_state = (): Promise<KeptCompose | null> => HostBridge.composeState();

// Carried attachments are read from the message they were listed with
// only, every part of one message from one read of it.
export const fetch_attachments = (accountId: string, from: AttachmentSource, attachmentIds: string[]): Promise<PartResult[]> =>
  HostBridge.attachmentsData(accountId, from.folderId, from.messageId, attachmentIds, from.uidValidity).then((parts) =>
    parts.map((p) => (p.error === null ? { data: p.data } : { error: p.error })),
  );

export const open_carried_attachment = (accountId: string, from: AttachmentSource) =>
  HostBridge.openAttachment(accountId, from.folderId, from.messageId, from.attachmentId, from.uidValidity);

export const open_file_data = (name: string, data: string) => HostBridge.openFileData(name, data);

export const suggestion_commands = {
  contactsStatus: () => HostBridge.contactsStatus(),
  requestContactsAccess: () => HostBridge.requestContactsAccess(),
  searchContacts: (query: string, limit: number, sources: { contacts: boolean; google: boolean; microsoft: boolean; mail: boolean }) =>
    HostBridge.searchContacts(query, limit, sources),
};
