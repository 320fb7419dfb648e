// What a paste puts into the editor. The engine inserts the clipboard's HTML
// flavour as it is, which is right for content copied from a page or a
// program. But a copy that began in a form field carries the page around
// the field: the X primary selection of a word double-clicked in this
// window's own Subject holds, as HTML, the whole compose page, with its
// live Subject field, its Font and Size lists and the message's own text a
// second time. Such a copy goes in as the text the person selected.
import { parse_fragment } from './convert';

// The parts of a page's form: no content a person pastes into a message.
export const FORM_CONTROLS = 'input, select, option, optgroup, textarea, button, datalist';

export function is_form_copy(html: string): boolean {
  return html !== '' && parse_fragment(html).querySelector(FORM_CONTROLS) !== null;
}

// The text a form copy stands for. The engine's text of it starts with the
// selection and runs on through the rest of the page (its copy of a
// selection inside a field takes in what follows the field). A text field
// of this page holding a selection that text starts with is where the copy
// came from: its selection is the text. Otherwise (a copy from another
// window or program) the engine's text of the copy.
export function form_copy_text(copied: string, doc: Document): string {
  for (const field of Array.from(doc.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>('input, textarea'))) {
    // Fields without a text selection (a checkbox) answer null.
    const [start, end] = [field.selectionStart, field.selectionEnd];
    if (start === null || end === null || end <= start) continue;
    const selected = field.value.slice(start, end);
    if (copied.startsWith(selected)) return selected;
  }
  return copied;
}

// The editor's handler of the engine's paste, seen as the insertion it is
// about to make: the middle button's paste of the X primary selection gives
// the `paste` event no data, while this event carries the fragment. A copy
// of a form goes in as text at the same place, as the engine types text
// (one undo step); anything else is left to the engine.
export function paste_form_copy_as_text(e: InputEvent): void {
  if (e.inputType !== 'insertFromPaste') return;
  const data = e.dataTransfer;
  if (!data || !is_form_copy(data.getData('text/html'))) return;
  const doc = (e.target as Node).ownerDocument ?? document;
  const text = form_copy_text(data.getData('text/plain'), doc);
  const at = e.getTargetRanges?.()[0];
  e.preventDefault();
  if (at) {
    const r = doc.createRange();
    r.setStart(at.startContainer, at.startOffset);
    r.setEnd(at.endContainer, at.endOffset);
    doc.getSelection()?.removeAllRanges();
    doc.getSelection()?.addRange(r);
  }
  if (text) doc.execCommand('insertText', false, text);
}
