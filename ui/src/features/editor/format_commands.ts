// The format bar's engine side: running an editing command on the editor
// with the selection that was last made inside it, and reading back which
// commands are active at the caret.

export const TRACKED_COMMANDS = [
  'bold',
  'italic',
  'underline',
  'strikeThrough',
  'insertUnorderedList',
  'insertOrderedList',
  'justifyCenter',
  'justifyRight',
] as const;
export type TrackedCommand = (typeof TRACKED_COMMANDS)[number];

export const TEXT_COLORS: { name: string; value: string }[] = [
  { name: 'Red', value: '#e0352b' },
  { name: 'Orange', value: '#e8770c' },
  { name: 'Green', value: '#2e9e44' },
  { name: 'Teal', value: '#159a9c' },
  { name: 'Blue', value: '#1a6fe0' },
  { name: 'Purple', value: '#8e44d6' },
  { name: 'Pink', value: '#d63384' },
  { name: 'Gray', value: '#8a8a8e' },
];

export const LINK_ERROR = 'Links must start with https://, http://, mailto: or tel:';

// The answer of the link prompt: the URL to link, or null (nothing to do),
// or an error for the alert.
export function link_target(answer: string | null): { url: string } | { error: string } | null {
  const t = (answer ?? '').trim();
  if (!t) return null;
  if (/^(https?|mailto|tel):/i.test(t)) return { url: t };
  return { error: LINK_ERROR };
}

export function selection_inside(editor: HTMLElement): Range | null {
  const sel = editor.ownerDocument.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.anchorNode) return null;
  return editor.contains(sel.anchorNode) ? sel.getRangeAt(0) : null;
}

// Focuses the editor, puts back the selection last made in it when the
// document's selection is now elsewhere (a click in the subject field, a
// press on a bar control), runs the command, and raises a selection change
// so that the bar reads its states again.
export function run_command(
  editor: HTMLElement,
  saved: Range | null,
  command: string,
  value?: string,
  styleWithCSS = true,
): void {
  const doc = editor.ownerDocument;
  const sel = doc.getSelection();
  // Where the selection was is read before focusing: focusing an editable
  // element puts a caret into it, which would hide that it had left.
  const outside = !(sel?.anchorNode && editor.contains(sel.anchorNode));
  editor.focus();
  if (sel && saved && outside) {
    sel.removeAllRanges();
    sel.addRange(saved);
  }
  doc.execCommand('styleWithCSS', false, String(styleWithCSS));
  doc.execCommand(command, false, value);
  doc.dispatchEvent(new Event('selectionchange'));
}

function first_family(value: string): string {
  return (value.split(',')[0] ?? '').replace(/["']/g, '').trim().toLowerCase();
}

// The entry of a font table whose stack starts with the same family as a
// computed font-family value.
export function font_of_family<T extends { id: string; stack: string }>(families: readonly T[], computed: string): string | null {
  const f = first_family(computed);
  if (!f) return null;
  return families.find((x) => first_family(x.stack) === f)?.id ?? null;
}
