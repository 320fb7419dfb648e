// What a paste puts into the editor. The engine inserts the clipboard's HTML
// flavour as it is, which is right for content copied from a page or a
// program. But a copy that began in a form field carries the page around
// the field: the X primary selection of a word double-clicked in this
// window's own Subject holds, as HTML, the whole compose page, with its
// live Subject field, its Font and Size lists and the message's own text a
// second time. Such a copy goes in as the clipboard's text, which is what
// the person selected.
import { parse_fragment } from './convert';

// The parts of a page's form: no content a person pastes into a message.
export const FORM_CONTROLS = 'input, select, option, optgroup, textarea, button, datalist';

export function is_form_copy(html: string): boolean {
  return html !== '' && parse_fragment(html).querySelector(FORM_CONTROLS) !== null;
}

// The editor's paste handler: a copy of a form is pasted as its text, as
// the engine pastes text (one undo step); anything else is left to the
// engine.
export function paste_form_copy_as_text(e: ClipboardEvent): void {
  const data = e.clipboardData;
  if (!data || !is_form_copy(data.getData('text/html'))) return;
  e.preventDefault();
  const text = data.getData('text/plain');
  if (text) document.execCommand('insertText', false, text);
}
