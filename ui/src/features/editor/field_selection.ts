// The text last selected in a text field of any of the app's windows, and
// whether a copy came from such a field (paste.ts).
type TextField = HTMLInputElement | HTMLTextAreaElement;

function selected_text(field: TextField): string {
  // Fields without a text selection (a checkbox) answer null.
  const [start, end] = [field.selectionStart, field.selectionEnd];
  return start === null || end === null || end <= start ? '' : field.value.slice(start, end);
}

// The app's windows tell each other the text last selected in one of their
// text fields: the primary selection a middle click pastes is the last one
// made, and a copy of a field of another window (or of a field whose
// selection has collapsed since) names no field the pasting page could ask.
// Kept in memory only, never stored.
export const FIELD_SELECTION_CHANNEL = 'quorvane-field-selection';
let last_field_selection = '';

// Watches the fields of one window's document for the rest of the page's
// life; answers how to stop.
export function watch_field_selections(doc: Document): () => void {
  const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(FIELD_SELECTION_CHANNEL) : null;
  const heard = (m: MessageEvent) => {
    if (typeof m.data === 'string' && m.data) last_field_selection = m.data;
  };
  channel?.addEventListener('message', heard);
  const noted = () => {
    const field = doc.activeElement;
    if (!field || (field.localName !== 'input' && field.localName !== 'textarea')) return;
    const text = selected_text(field as TextField);
    if (!text || text === last_field_selection) return;
    last_field_selection = text;
    channel?.postMessage(text);
  };
  doc.addEventListener('selectionchange', noted);
  doc.addEventListener('select', noted, true);
  return () => {
    doc.removeEventListener('selectionchange', noted);
    doc.removeEventListener('select', noted, true);
    channel?.close();
  };
}

// The field selection a form copy stands for, or null when it came from no
// field of the app. The engine's text of such a copy starts with the
// selection and runs on through the rest of the page (its copy of a
// selection inside a field takes in what follows the field): a selection
// held now by a field of this page that the text starts with; or the one
// last made in a field of any of the app's windows, when the text starts
// with it and a text field of the copy (`copy`, the copied fragment) holds
// it, as the field it was made in does.
export function field_source(copied: string, copy: Element, doc: Document): string | null {
  const held = Array.from(doc.querySelectorAll<TextField>('input, textarea')).map(selected_text);
  for (const selected of held) if (selected && copied.startsWith(selected)) return selected;
  const s = last_field_selection;
  if (!s || !copied.startsWith(s)) return null;
  const values = Array.from(copy.querySelectorAll('input, textarea')).map((f) =>
    f.localName === 'input' ? (f.getAttribute('value') ?? '') : (f.textContent ?? ''),
  );
  return values.some((v) => v.includes(s)) ? s : null;
}
