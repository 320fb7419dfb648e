// A formatting toolbar's buttons beside a rich-text editor (the compose
// window's format bar, the signature editor's toolbar). A button acts on the
// mouse press with the press's default prevented, so the focus and the
// selection stay in the editor. From the keyboard (Tab to the button, then
// Enter or Space) it acts on the click those keys make, which no press came
// before; the command then puts back the selection the editor last had,
// which the engine dropped when the focus left the editor.
import { useEffect, useRef, type MouseEvent, type RefObject } from 'react';

export function toolbar_press(act: () => void) {
  return {
    onMouseDown: (e: MouseEvent) => {
      e.preventDefault();
      act();
    },
    // A click with a count follows a press that has acted already.
    onClick: (e: MouseEvent) => {
      if (e.detail === 0) act();
    },
  };
}

export function selection_inside(editor: HTMLElement): Range | null {
  const sel = editor.ownerDocument.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.anchorNode) return null;
  return editor.contains(sel.anchorNode) ? sel.getRangeAt(0) : null;
}

// The selection last made inside the editor, kept while the focus is away.
export function useKeptSelection(editor: RefObject<HTMLElement | null>): RefObject<Range | null> {
  const kept = useRef<Range | null>(null);
  useEffect(() => {
    const onChange = () => {
      const range = editor.current && selection_inside(editor.current);
      if (range) kept.current = range.cloneRange();
    };
    document.addEventListener('selectionchange', onChange);
    return () => {
      document.removeEventListener('selectionchange', onChange);
      kept.current = null;
    };
  }, [editor]);
  return kept;
}

// Focuses the editor and puts back the selection last made in it when the
// document's selection is now elsewhere (a click in the subject field, the
// focus moved to a toolbar button with Tab).
export function put_back_selection(editor: HTMLElement, saved: Range | null): void {
  const sel = editor.ownerDocument.getSelection();
  // Where the selection was is read before focusing: focusing an editable
  // element puts a caret into it, which would hide that it had left.
  const outside = !(sel?.anchorNode && editor.contains(sel.anchorNode));
  editor.focus();
  // A range kept from an editor that has since been replaced stays out.
  if (sel && saved && outside && editor.contains(saved.startContainer)) {
    sel.removeAllRanges();
    sel.addRange(saved);
  }
}
