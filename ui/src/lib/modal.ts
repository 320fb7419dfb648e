// A dialog of the page keeps the keys while it is open. Everything outside
// it is made inert (it takes neither the focus nor a press); Tab and
// Shift+Tab go round the dialog's own controls instead of leaving them at
// its ends; a focus that still lands outside (a script's) is brought back;
// and when the dialog closes the focus returns to where it was when it
// opened. Dialogs opened over one another stack: the newest keeps the keys,
// and the one below takes them back when it closes. Every dialog of the
// app (role "dialog") uses this one hook.
import { useLayoutEffect, type RefObject } from 'react';

const open: HTMLElement[] = [];
// How many open dialogs made each element inert; an element that was inert
// before any dialog opened is left as it is.
const inert_by_us = new Map<Element, number>();

const CANDIDATES = 'button, input:not([type=hidden]), select, textarea, a[href], area[href], iframe, [tabindex], [contenteditable=""], [contenteditable=true]';

// The controls Tab stops at inside the root, in document order: enabled,
// not taken out of the order, shown, and for a group of radio buttons only
// its checked one (or its first when none is checked), as the engine does.
export function tab_stops(root: HTMLElement): HTMLElement[] {
  const stops = [...root.querySelectorAll<HTMLElement>(CANDIDATES)].filter(
    (e) =>
      !(e as HTMLButtonElement).disabled &&
      e.tabIndex >= 0 &&
      !e.closest('[hidden], [inert]') &&
      (typeof e.checkVisibility !== 'function' || e.checkVisibility({ visibilityProperty: true })),
  );
  return stops.filter((e) => {
    if (!(e instanceof HTMLInputElement) || e.type !== 'radio' || !e.name) return true;
    const group = stops.filter((r) => r instanceof HTMLInputElement && r.type === 'radio' && r.name === e.name) as HTMLInputElement[];
    return e === (group.find((r) => r.checked) ?? group[0]);
  });
}

// Marks inert every element beside the dialog and beside each of its
// ancestors up to the body; answers the elements it marked.
function make_outside_inert(dialog: HTMLElement): Element[] {
  const marked: Element[] = [];
  for (let at: Element = dialog; at.parentElement && at !== at.ownerDocument.body; at = at.parentElement) {
    for (const sibling of at.parentElement.children) {
      if (sibling === at || sibling.tagName === 'SCRIPT' || sibling.tagName === 'STYLE') continue;
      const count = inert_by_us.get(sibling) ?? 0;
      if (count === 0 && sibling.hasAttribute('inert')) continue;
      inert_by_us.set(sibling, count + 1);
      sibling.setAttribute('inert', '');
      marked.push(sibling);
    }
  }
  return marked;
}

function release(marked: Element[]): void {
  for (const el of marked) {
    const count = (inert_by_us.get(el) ?? 1) - 1;
    if (count > 0) {
      inert_by_us.set(el, count);
    } else {
      inert_by_us.delete(el);
      el.removeAttribute('inert');
    }
  }
}

function focus_inside(dialog: HTMLElement, last: HTMLElement | null, backwards = false): void {
  if (last && last.isConnected && dialog.contains(last) && tab_stops(dialog).includes(last)) {
    last.focus();
    return;
  }
  const stops = tab_stops(dialog);
  const to = backwards ? stops.at(-1) : stops[0];
  if (to) to.focus();
  else focus_box(dialog);
}

// The dialog itself takes the focus (drawn without a ring): the first Tab
// then goes to its first control.
function focus_box(dialog: HTMLElement): void {
  if (!dialog.hasAttribute('tabindex')) dialog.tabIndex = -1;
  dialog.focus({ preventScroll: true });
}

// `active` false leaves the element alone (the settings frame drawn in its
// own window is no dialog).
export function useModal(ref: RefObject<HTMLElement | null>, active = true): void {
  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!active || !dialog) return;
    const doc = dialog.ownerDocument;
    const before = doc.activeElement instanceof HTMLElement && !dialog.contains(doc.activeElement) ? doc.activeElement : null;
    open.push(dialog);
    const marked = make_outside_inert(dialog);
    let last: HTMLElement | null = null;
    if (!dialog.contains(doc.activeElement)) focus_box(dialog);

    const on_top = () => open.at(-1) === dialog;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Tab' || e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey || !on_top()) return;
      const stops = tab_stops(dialog);
      const at = doc.activeElement;
      const inside = at instanceof HTMLElement && at !== dialog && dialog.contains(at);
      // Between its ends the engine moves the focus; at an end (or from
      // anywhere else) it goes round to the other end.
      if (inside && stops.length > 0 && at !== (e.shiftKey ? stops[0] : stops.at(-1))) return;
      e.preventDefault();
      focus_inside(dialog, null, e.shiftKey);
    };
    const onFocus = (e: FocusEvent) => {
      if (!on_top()) return;
      const target = e.target;
      if (target instanceof HTMLElement && dialog.contains(target)) {
        last = target;
        return;
      }
      if (target instanceof Node && open.some((d) => d !== dialog && d.contains(target))) return;
      focus_inside(dialog, last);
    };
    doc.addEventListener('keydown', onKey);
    doc.addEventListener('focusin', onFocus, true);
    return () => {
      doc.removeEventListener('keydown', onKey);
      doc.removeEventListener('focusin', onFocus, true);
      const i = open.lastIndexOf(dialog);
      if (i >= 0) open.splice(i, 1);
      release(marked);
      const now = doc.activeElement;
      const lost = !now || now === doc.body || dialog.contains(now);
      if (lost && before?.isConnected && !before.closest('[inert]')) before.focus();
    };
  }, [ref, active]);
}
