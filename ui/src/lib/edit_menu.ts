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

// The panes whose keys are the message keys carry this attribute (spread
// MESSAGE_KEYS_PANE on them): the message list and the reader. The folder
// pane, the brand bar and anything else keep their own keys.
const MESSAGE_KEYS = 'data-message-keys';
export const MESSAGE_KEYS_PANE = { [MESSAGE_KEYS]: '' } as const;

// Where a key lands: in text (a field, an editable element or a message's
// frame, which edit with every key they take), in a pane of messages (also
// when nothing holds the focus: a removed row leaves it on the page), or
// elsewhere (a folder button, a brand bar button).
export type KeyFocus = 'text' | 'messages' | 'elsewhere';

export function key_focus(doc: Document = document): KeyFocus {
  if (text_focus(doc)) return 'text';
  const el = doc.activeElement;
  if (!el || el === doc.body || el === doc.documentElement) return 'messages';
  return el.closest(`[${MESSAGE_KEYS}]`) ? 'messages' : 'elsewhere';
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
