// The two edit commands the application menu hands a focused compose or
// settings window ("compose-menu"). Each acts only while a text field or an
// editable element has the focus.

export function editable_focus(doc: Document = document): Element | null {
  const el = doc.activeElement;
  if (!el) return null;
  if (el.closest('input, textarea, select')) return el;
  if ((el as HTMLElement).isContentEditable || el.closest('[contenteditable]:not([contenteditable="false"])')) return el;
  return null;
}

// The frame (a message body, where the person selects text) that has the
// focus, or null. Its keys never reach the page around it, but the menu's
// accelerators do: there Select All means the frame's text.
export function focused_frame(doc: Document = document): HTMLIFrameElement | null {
  const el = doc.activeElement;
  return el instanceof HTMLIFrameElement ? el : null;
}

// Text focus: an editable element or a frame has the focus. Select All then
// selects text, never the list's rows.
export function text_focus(doc: Document = document): boolean {
  return editable_focus(doc) !== null || focused_frame(doc) !== null;
}

// The keys' place: the pane the person last clicked or tabbed into,
// whatever element holds the DOM focus then (a click on a heading or on
// empty space leaves it on <body>, and so does a removed row). The panes
// carry it as an attribute: the message list and the reader, whose keys are
// the message keys (spread MESSAGE_KEYS_PANE on them), and the panes that
// keep their own (OWN_KEYS_PANE: the folder pane, the brand bar). A click
// outside every pane (a dialog, a menu, a resizer) leaves the place as it
// was.
export type KeysPlace = 'messages' | 'own';
const KEYS_PLACE = 'data-keys-place';
export const MESSAGE_KEYS_PANE = { [KEYS_PLACE]: 'messages' } as const;
export const OWN_KEYS_PANE = { [KEYS_PLACE]: 'own' } as const;

// A window starts with its keys in the list.
export const FIRST_KEYS_PLACE: KeysPlace = 'messages';

function pane_of(target: EventTarget | null): KeysPlace | null {
  if (!(target instanceof Element)) return null;
  const value = target.closest(`[${KEYS_PLACE}]`)?.getAttribute(KEYS_PLACE);
  return value === 'messages' || value === 'own' ? value : null;
}

// Follows the keys' place in a window: a press of a mouse button in a pane
// (before the page's own handlers, which may keep the focus where it was),
// and the focus entering a pane (Tab). Returns the function that stops it.
export function follow_keys_place(win: Window, onPlace: (place: KeysPlace) => void): () => void {
  const seen = (e: Event) => {
    const place = pane_of(e.target);
    if (place) onPlace(place);
  };
  win.addEventListener('mousedown', seen, true);
  win.addEventListener('focusin', seen, true);
  return () => {
    win.removeEventListener('mousedown', seen, true);
    win.removeEventListener('focusin', seen, true);
  };
}

// Where the keys are, given the place followed so far: a message's frame
// that has the focus was clicked or tabbed into (its clicks never reach
// this document), so its pane is the place.
export function keys_place(last: KeysPlace, doc: Document = document): KeysPlace {
  const frame = focused_frame(doc);
  return (frame && pane_of(frame)) || last;
}

// Where a key lands: in text (a field, an editable element or a message's
// frame, which edit with every key they take), in a pane of messages, or
// in a pane with keys of its own (a folder button, the folder pane's
// heading or empty space, a brand bar button).
export type KeyFocus = 'text' | 'messages' | 'elsewhere';

export function key_focus(last: KeysPlace, doc: Document = document): KeyFocus {
  if (text_focus(doc)) return 'text';
  return keys_place(last, doc) === 'messages' ? 'messages' : 'elsewhere';
}

// Select All where the focus is: inside the focused frame's document, else
// in the document itself.
export function select_all_text(doc: Document = document): void {
  const inner = focused_frame(doc)?.contentDocument;
  (inner ?? doc).execCommand?.('selectAll');
}

// A dialog or a menu open over the page: keys and the menu's message
// commands go to it, not to what is behind it.
export function dialog_or_menu_open(doc: Document = document): boolean {
  return doc.querySelector('[role="dialog"], [role="alertdialog"], [role="menu"]') !== null;
}

// The clipboard's text with CR LF and lone CR made LF, inserted at the
// caret as plain text. A refused or empty clipboard does nothing.
export async function paste_plain_text(doc: Document = document): Promise<void> {
  try {
    const raw = await navigator.clipboard.readText();
    const text = raw.replace(/\r\n?/g, '\n');
    if (text) doc.execCommand('insertText', false, text);
  } catch {
    /* refused: nothing happens */
  }
}

export function edit_menu_command(id: string, doc: Document = document): void {
  if (!editable_focus(doc)) return;
  if (id === 'select-all') doc.execCommand('selectAll');
  else if (id === 'paste-match-style') void paste_plain_text(doc);
}
