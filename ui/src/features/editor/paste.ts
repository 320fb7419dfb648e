// What a paste or a drop puts into the editor. The engine inserts the
// clipboard's HTML flavour as it is, which is right for content copied from
// a page or a program. But a copy that holds form controls is no content a
// person means to send:
// - A copy that began in a text field of one of the app's windows carries
//   the page around the field: the X primary selection of a word
//   double-clicked in a Subject holds, as HTML, the whole compose page, with
//   its live fields, its Font and Size lists and that message's own text.
//   Such a copy goes in as the text the person selected in the field.
// - A copy of a web page or a document with a button, a list box or a check
//   box: the engine's text of it runs every line, every option of a list,
//   the style sheet and the page's title together. It goes in as its HTML
//   without the controls (and without style sheets and titles), with its
//   lines; in plain text as the text of that HTML.
// What the editor holds after a paste or a drop is then checked as it was
// inserted, not as a parse of the copy predicted it: a copy can read one way
// in an inert document and another in the engine's insertion (a "<!--"
// inside MathML hides the rest of it from one and not the other), so what
// reached the editor is cleaned where it stands (`clean_inserted`).
import { html_to_plain_text, parse_fragment } from './convert';
import { field_source } from './field_selection';

// The parts of a page's form: no content a person pastes into a message.
export const FORM_CONTROLS = 'input, select, option, optgroup, textarea, button, datalist';

export function is_form_copy(html: string): boolean {
  return html !== '' && parse_fragment(html).querySelector(FORM_CONTROLS) !== null;
}

// What goes into the editor for a copy with form controls: a field's
// selection as text; else the copy's HTML without the controls, or in
// plain text that HTML's text with its lines.
// `sanitize` is the editor's sanitiser, which drops form controls with
// their labels and options, style sheets and titles.
export function form_copy_insertion(
  html: string,
  copied: string,
  doc: Document,
  plain: boolean,
  sanitize: (html: string) => string,
): { text: string } | { html: string } {
  const selected = field_source(copied, parse_fragment(html), doc);
  if (selected !== null) return { text: selected };
  const clean = sanitize(html);
  return plain ? { text: html_to_plain_text(parse_fragment(clean)) } : { html: clean };
}

// What no editor holds, whatever was pasted or dropped: the parts of a form
// with the entries and labels inside them (a list's options, a button's
// label, a text area's text), frames, plugins, scripts, style sheets and
// the document's own head elements.
const NOT_IN_EDITOR = [
  'input', 'select', 'option', 'optgroup', 'textarea', 'button', 'datalist', 'iframe', 'frame', 'frameset', 'object', 'embed',
  'applet', 'script', 'noscript', 'style', 'link', 'meta', 'base', 'template', 'title',
].join(', ');
// A form's own element goes, what it holds stays.
const UNWRAPPED = 'form, fieldset, legend, label';
// Addresses that never stand in an editor: a file of this machine, script.
const NO_ADDRESS = /^\s*(file|javascript|vbscript):/i;
const ADDRESSES = ['href', 'src', 'action', 'formaction', 'xlink:href', 'background', 'poster', 'cite'];

// Cleans what an editor holds as it stands; answers whether anything went.
export function clean_inserted(editor: Element): boolean {
  let changed = false;
  for (const el of Array.from(editor.querySelectorAll(NOT_IN_EDITOR))) {
    el.remove();
    changed = true;
  }
  for (const el of Array.from(editor.querySelectorAll(UNWRAPPED))) {
    el.replaceWith(...Array.from(el.childNodes));
    changed = true;
  }
  for (const el of Array.from(editor.querySelectorAll('*'))) {
    for (const a of Array.from(el.attributes)) {
      const name = a.name.toLowerCase();
      if (name.startsWith('on') || (ADDRESSES.includes(name) && NO_ADDRESS.test(a.value))) {
        el.removeAttribute(a.name);
        changed = true;
      }
    }
  }
  return changed;
}

// Whether a drag's data names a file of this machine, under any of its
// types: a dropped file puts nothing of it into the page, not even its path
// as a link.
export function names_local_file(data: Pick<DataTransfer, 'getData' | 'types'>): boolean {
  if (Array.from(data.types ?? []).includes('Files')) return true;
  for (const type of ['text/uri-list', 'text/x-moz-url', 'text/plain', 'URL']) {
    const text = data.getData(type) ?? '';
    if (text.split(/\r?\n/).some((line) => /^\s*file:/i.test(line))) return true;
  }
  const html = data.getData('text/html') ?? '';
  if (!/file:/i.test(html)) return false;
  return Array.from(parse_fragment(html).querySelectorAll('*')).some((el) =>
    Array.from(el.attributes).some((a) => /^\s*file:/i.test(a.value)),
  );
}

// The editor's handler of the engine's paste or drop, seen as the insertion
// it is about to make: the middle button's paste of the X primary selection
// gives the `paste` event no data, while this event carries the fragment.
// A copy of a form goes in as said above at the same place, as the engine
// types text (one undo step); anything else is left to the engine.
export const paste_as_copied = (sanitize: (html: string) => string) => (e: InputEvent): void => {
  if (e.inputType !== 'insertFromPaste' && e.inputType !== 'insertFromDrop') return;
  if (e.defaultPrevented) return;
  const data = e.dataTransfer;
  const html = data?.getData('text/html') ?? '';
  if (!data || !is_form_copy(html)) return;
  const editor = (e.currentTarget ?? e.target) as HTMLElement;
  const doc = editor.ownerDocument ?? document;
  const plain = editor.getAttribute('contenteditable') === 'plaintext-only';
  const insertion = form_copy_insertion(html, data.getData('text/plain'), doc, plain, sanitize);
  const at = e.getTargetRanges?.()[0];
  e.preventDefault();
  if (at) {
    const r = doc.createRange();
    r.setStart(at.startContainer, at.startOffset);
    r.setEnd(at.endContainer, at.endOffset);
    doc.getSelection()?.removeAllRanges();
    doc.getSelection()?.addRange(r);
  }
  if ('text' in insertion) {
    if (insertion.text) doc.execCommand('insertText', false, insertion.text);
  } else if (insertion.html) doc.execCommand('insertHTML', false, insertion.html);
  // The engine parsed that HTML again as it inserted it.
  clean_inserted(editor);
};
