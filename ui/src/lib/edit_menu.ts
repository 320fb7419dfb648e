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
