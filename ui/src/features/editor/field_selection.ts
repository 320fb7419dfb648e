// The text last selected in a text field of any of the app's windows, and
// whether a copy came from such a field (paste.ts).
type TextField = HTMLInputElement | HTMLTextAreaElement;

function selected_text(field: TextField): string {
  // Fields without a text selection (a checkbox) answer null.
  const [start, end] = [field.selectionStart, field.selectionEnd];
  return start === null || end === null || end <= start ? '' : field.value.slice(start, end);
}

// A selection made in a text field: its text and the field's whole value,
// by which a copy of the field is known.
interface FieldSelection {
  text: string;
  value: string;
}

// The app's windows tell each other the selection last made in one of their
// text fields: the primary selection a middle click pastes is the last one
// made, and a copy of a field of another window (or of a field whose
// selection has collapsed since) names no field the pasting page could ask.
// Kept in memory only, never stored.
export const FIELD_SELECTION_CHANNEL = 'quorvane-field-selection';
let last_field_selection: FieldSelection | null = null;

function is_field_selection(v: unknown): v is FieldSelection {
  const s = v as FieldSelection | null;
  return typeof s === 'object' && s !== null && typeof s.text === 'string' && s.text !== '' && typeof s.value === 'string';
}

// Watches the fields of one window's document for the rest of the page's
// life; answers how to stop.
export function watch_field_selections(doc: Document): () => void {
  const channel = typeof BroadcastChannel === 'function' ? new BroadcastChannel(FIELD_SELECTION_CHANNEL) : null;
  const heard = (m: MessageEvent) => {
    if (is_field_selection(m.data)) last_field_selection = { text: m.data.text, value: m.data.value };
  };
  channel?.addEventListener('message', heard);
  const noted = () => {
    const field = doc.activeElement;
    if (!field || (field.localName !== 'input' && field.localName !== 'textarea')) return;
    const text = selected_text(field as TextField);
    const value = (field as TextField).value;
    if (!text || (text === last_field_selection?.text && value === last_field_selection.value)) return;
    last_field_selection = { text, value };
    channel?.postMessage(last_field_selection);
  };
  doc.addEventListener('selectionchange', noted);
  doc.addEventListener('select', noted, true);
  return () => {
    doc.removeEventListener('selectionchange', noted);
    doc.removeEventListener('select', noted, true);
    channel?.close();
  };
}

// The field selection a form copy stands for, or null when the copy is no
// field's of the app. The engine's copy of a selection inside a field is the
// page around it: its text starts with the selection and runs on through the
// rest of the page (it takes in what follows the field), and its HTML holds
// the field with its whole value. A copy is a field's only when both hold,
// for a selection held now by a field of this page as for the one last made
// in a field of any of the app's windows: another program's copy whose text
// merely starts with the selected word is an outside copy.
export function field_source(copied: string, copy: Element, doc: Document): string | null {
  const held = Array.from(doc.querySelectorAll<TextField>('input, textarea')).map((f) => ({ text: selected_text(f), value: f.value }));
  const candidates = last_field_selection ? [...held, last_field_selection] : held;
  const values = Array.from(copy.querySelectorAll('input, textarea')).map((f) =>
    f.localName === 'input' ? (f.getAttribute('value') ?? '') : (f.textContent ?? ''),
  );
  for (const s of candidates) if (s.text && copied.startsWith(s.text) && values.includes(s.value)) return s.text;
  return null;
}
