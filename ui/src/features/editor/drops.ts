// What a drop does in a window of the app, for every window's page: outside
// an editor nothing (the engine's default would load a dropped link or
// picture as the window's page, or hand it to the browser); into an editor
// what a paste of the same copy adds, through the editor's one insertion
// path (paste.ts), and nothing when the drag names a file of this machine.
// Every paste and drop is checked in the editor as inserted.
import { clean_inserted, names_local_file } from './paste';

// The editor an event happens in: the nearest element that is editable
// rich or plain text (text fields are no editors here: a drop does nothing
// in them).
export function editor_of(target: EventTarget | null): HTMLElement | null {
  const node = target as Node | null;
  const el = node && node.nodeType === 1 ? (node as Element) : (node?.parentElement ?? null);
  const host = el?.closest<HTMLElement>('[contenteditable]') ?? null;
  if (!host) return null;
  const v = (host.getAttribute('contenteditable') ?? '').toLowerCase();
  return v === 'false' ? null : host;
}

const INSERTIONS = new Set(['insertFromPaste', 'insertFromDrop', 'insertFromPasteAsQuotation', 'insertFromYank']);

// Installs the page's handlers for the rest of its life; answers how to stop.
export function guard_drops(doc: Document): () => void {
  // Outside an editor the drag is told no drop is taken here, so the
  // engine never carries one out.
  const over = (e: DragEvent) => {
    if (editor_of(e.target)) return;
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = 'none';
  };
  const drop = (e: DragEvent) => {
    if (editor_of(e.target) && !(e.dataTransfer && names_local_file(e.dataTransfer))) return;
    e.preventDefault();
  };
  // The engine's insertion of a drop, as the editor is about to get it.
  const before = (e: InputEvent) => {
    if (e.inputType === 'insertFromDrop' && e.dataTransfer && names_local_file(e.dataTransfer)) e.preventDefault();
  };
  const inserted = (e: Event) => {
    const editor = INSERTIONS.has((e as InputEvent).inputType) ? editor_of(e.target) : null;
    if (editor) clean_inserted(editor);
  };
  doc.addEventListener('dragenter', over, true);
  doc.addEventListener('dragover', over, true);
  doc.addEventListener('drop', drop, true);
  doc.addEventListener('beforeinput', before as EventListener, true);
  doc.addEventListener('input', inserted, true);
  return () => {
    doc.removeEventListener('dragenter', over, true);
    doc.removeEventListener('dragover', over, true);
    doc.removeEventListener('drop', drop, true);
    doc.removeEventListener('beforeinput', before as EventListener, true);
    doc.removeEventListener('input', inserted, true);
  };
}
