// Where the person was typing, written down with the window's record, so
// that a window whose page starts again puts their next key there: the
// address or subject field that had the focus with its selection, or the
// editor with its selection as paths from the editor (the editor comes
// back with the same content, so the same nodes).
export type FieldName = 'to' | 'cc' | 'bcc' | 'subject';

export interface Point {
  // Child indexes from the editor down to the node.
  path: number[];
  offset: number;
}

export type Caret = { field: FieldName; start: number; end: number } | { field: 'editor'; start: Point; end: Point };

// The form's text fields, by their labels.
const LABELS: Record<FieldName, string> = { to: 'To', cc: 'Cc', bcc: 'Bcc', subject: 'Subject' };
const FIELDS = Object.keys(LABELS) as FieldName[];

const form_of = (editor: HTMLElement): ParentNode => editor.closest('.compose') ?? editor.ownerDocument;

function field_input(editor: HTMLElement, field: FieldName): HTMLInputElement | null {
  return form_of(editor).querySelector<HTMLInputElement>(`input[aria-label="${LABELS[field]}"]`);
}

function point_of(editor: HTMLElement, node: Node, offset: number): Point | null {
  const path: number[] = [];
  for (let n = node; n !== editor; n = n.parentNode!) {
    if (!n.parentNode) return null;
    path.unshift(Array.prototype.indexOf.call(n.parentNode.childNodes, n));
  }
  return { path, offset };
}

// The caret as the window shows it now; null when no field of the message
// has the focus.
export function caret_of(editor: HTMLElement): Caret | null {
  const doc = editor.ownerDocument;
  const active = doc.activeElement;
  if (!active) return null;
  if (active === editor || editor.contains(active)) {
    const sel = doc.getSelection();
    if (!sel || sel.rangeCount === 0) return null;
    const r = sel.getRangeAt(0);
    if (!editor.contains(r.startContainer) || !editor.contains(r.endContainer)) return null;
    const start = point_of(editor, r.startContainer, r.startOffset);
    const end = point_of(editor, r.endContainer, r.endOffset);
    return start && end ? { field: 'editor', start, end } : null;
  }
  for (const field of FIELDS) {
    const input = field_input(editor, field);
    if (input && input === active) {
      const length = input.value.length;
      return { field, start: input.selectionStart ?? length, end: input.selectionEnd ?? length };
    }
  }
  return null;
}

const is_count = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0;

// The node and offset a point names in the editor as it is, or null.
function resolve(editor: HTMLElement, p: unknown): [Node, number] | null {
  const point = p as Point | null;
  if (!point || !Array.isArray(point.path) || !is_count(point.offset)) return null;
  let node: Node = editor;
  for (const i of point.path) {
    if (!is_count(i) || i >= node.childNodes.length) return null;
    node = node.childNodes[i];
  }
  const size = node.nodeType === Node.ELEMENT_NODE ? node.childNodes.length : (node.nodeValue ?? '').length;
  return point.offset <= size ? [node, point.offset] : null;
}

// Puts the focus back where `caret` says: the field with its selection, or
// the editor with its selection, at the end of its content when the place
// is not found. Answers false when the caret names no field of the window
// (nothing written down, or a row that is not shown).
export function put_caret(editor: HTMLElement, caret: Caret | null | undefined): boolean {
  if (!caret || typeof caret !== 'object') return false;
  if (caret.field === 'editor') {
    const doc = editor.ownerDocument;
    editor.focus();
    const r = doc.createRange();
    const start = resolve(editor, caret.start);
    const end = resolve(editor, caret.end);
    if (start && end) {
      r.setStart(...start);
      r.setEnd(...end);
    } else {
      r.selectNodeContents(editor);
      r.collapse(false);
    }
    const sel = doc.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(r);
    return true;
  }
  const input = FIELDS.includes(caret.field) ? field_input(editor, caret.field) : null;
  if (!input) return false;
  const length = input.value.length;
  const at = (v: unknown) => (is_count(v) ? Math.min(v, length) : length);
  input.focus();
  input.setSelectionRange(at(caret.start), at(caret.end));
  return true;
}
