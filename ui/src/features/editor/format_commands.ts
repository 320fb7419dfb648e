// The format bar's engine side: running an editing command on the editor
// with the selection that was last made inside it, and reading back which
// commands are active at the caret.
import { put_back_selection } from '../../lib/editor_toolbar';

export { selection_inside } from '../../lib/editor_toolbar';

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

// Puts back the editor's selection, runs the command, and raises a
// selection change so that the bar reads its states again.
export function run_command(
  editor: HTMLElement,
  saved: Range | null,
  command: string,
  value?: string,
  styleWithCSS = true,
): void {
  const doc = editor.ownerDocument;
  put_back_selection(editor, saved);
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
