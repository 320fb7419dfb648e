// A key acts where the person is. Each input (a single key as the page
// sees it, an accelerator the host turns into a `menu-key` event, or an item
// chosen with the mouse in the menu bar, a `menu` event) is given with the
// focus in each place of the main window; it reaches the host, or changes
// the selection, only where it belongs: single keys in the list and the
// reader (never with Alt held), message accelerators also from the reader's
// body and a text field of the list, no key from the folder pane (a click
// on its heading or its empty space leaves the DOM focus on <body>, and the
// keys in the folder pane all the same) while a choice in the menu bar acts
// there too, and nothing while a dialog or a menu is open. Ctrl+A is followed by Backspace: selecting the
// rows there would delete them all. Ctrl+Shift+U is a key a text field's
// input method edits with (it starts a Unicode character): there it marks
// nothing unread.
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { editable_focus } from '../../lib/edit_menu';
import { DEFAULT_SETTINGS } from '../../lib/settings';
import type { World } from './drawn_host';
import { button, click, live, menu, menuKey, rowAt, settle, start, world } from './drawn_host';
import { unmount } from './main_test_mount';

afterEach(() => {
  unmount();
  sessionStorage.clear();
});

type Place =
  | 'list'
  | 'list space'
  | 'reader body'
  | 'reader margin'
  | 'text field'
  | 'folder pane'
  | 'folder heading'
  | 'folder pane space'
  | 'About'
  | 'New Folder'
  | 'context menu'
  | 'toolbar menu';

// A click as the engine gives it: the press, the focus moved to the
// focusable element under the pointer (to <body> when there is none), the
// release and the click.
async function point(el: Element) {
  await act(async () => {
    fireEvent.mouseDown(el);
    const focusable = el.closest<HTMLElement>('button, input, select, textarea, a[href], [tabindex]');
    if (focusable) focusable.focus();
    else (document.activeElement as HTMLElement | null)?.blur();
    fireEvent.mouseUp(el);
    fireEvent.click(el);
  });
  expect(document.activeElement).toBe(el.closest('button, input, select, textarea, a[href], [tabindex]') ?? document.body);
}

const PLACES: Record<Place, (w: World) => Promise<void>> = {
  list: async () => {},
  'list space': () => point(document.querySelector('.list-rows')!),
  'reader body': async () => {
    const frame = await waitFor(() => {
      const f = document.querySelector<HTMLIFrameElement>('iframe');
      expect(f).not.toBe(null);
      return f!;
    });
    act(() => frame.focus());
    expect(document.activeElement).toBe(frame);
  },
  'reader margin': () => point(document.querySelector('.reader')!),
  'text field': async () => act(() => document.querySelector<HTMLInputElement>('.list-search input')!.focus()),
  // The folder already shown, clicked: the row stays drawn selected and the
  // focus is the folder's button.
  'folder pane': async () => {
    const shown = document.querySelector<HTMLButtonElement>('.sidebar .side-row.active')!;
    await click(shown);
    act(() => shown.focus());
    expect(document.activeElement).toBe(shown);
  },
  'folder heading': () => point([...document.querySelectorAll('.sidebar .side-heading')].find((e) => e.textContent === 'Mailboxes')!),
  'folder pane space': () => point(document.querySelector('.sidebar .side-scroll')!),
  About: async (w) => {
    await menu(w, 'about');
    await screen.findByRole('dialog');
  },
  'New Folder': async () => {
    await act(async () => live.fx.actions.openNewFolder());
    await screen.findByRole('dialog');
  },
  'context menu': async () => {
    await act(async () => void fireEvent.contextMenu(rowAt(0).querySelector('.msg-subject')!, { clientX: 40, clientY: 50 }));
    await screen.findByRole('menu');
  },
  'toolbar menu': async () => {
    await click(button('.reader-toolbar [aria-label="Move to…"]')!);
    await screen.findByRole('menu');
  },
};

// A key as the page sees it: at the focused element, inside the frame when
// the frame has the focus (its keys never reach the window around it).
async function press(k: string, init: Record<string, unknown> = {}) {
  const at = document.activeElement;
  const target = at instanceof HTMLIFrameElement ? at.contentDocument?.body ?? null : at ?? document.body;
  if (target) await act(async () => void fireEvent.keyDown(target, { key: k, bubbles: true, ...init }));
}

// A key the menu binds, taken as the main window's host takes it: while a
// text field has the focus the field gets it first, and its input method
// keeps Ctrl+Shift+U (a Unicode character); elsewhere the window's
// accelerator fires, a `menu-key` event.
const bound = (id: string) => async (w: World) => {
  if (!editable_focus()) await menuKey(w, id);
};

interface Input {
  name: string;
  accelerator: boolean;
  give: (w: World) => Promise<void>;
}

const single = (k: string, init: Record<string, unknown> = {}) => () => press(k, init);

const INPUTS: Input[] = [
  ...['Delete', 'Backspace', 'e', 'r', 'f', 'ArrowDown'].flatMap((k) => [
    { name: k, accelerator: false, give: single(k) },
    { name: `Alt+${k}`, accelerator: false, give: single(k, { altKey: true }) },
  ]),
  {
    name: 'Ctrl+A (the Edit menu), then Backspace',
    accelerator: true,
    give: async (w) => {
      await menuKey(w, 'select-all');
      await settle();
      await press('Backspace');
    },
  },
  ...['archive', 'mark-unread', 'flag-red', 'reply'].map((id) => ({ name: `the accelerator of "${id}"`, accelerator: true, give: (w: World) => menuKey(w, id) })),
  { name: 'Ctrl+Shift+U', accelerator: true, give: bound('mark-unread') },
  // Chosen with the mouse in the menu bar: no key, so no keys' place.
  ...['archive', 'reply'].map((id) => ({ name: `"${id}" chosen in the menu bar`, accelerator: true, give: (w: World) => menu(w, id) })),
];

// Whether an input acts with the focus there. In the folder pane only the
// window's own chord that acts on no message does: Select All.
function acts(input: Input, place: Place): boolean {
  if (place === 'list' || place === 'list space' || place === 'reader margin') return !input.name.startsWith('Alt+');
  if (place === 'text field') return input.accelerator && !input.name.startsWith('Ctrl+A') && input.name !== 'Ctrl+Shift+U';
  if (place === 'reader body') return input.accelerator && !input.name.startsWith('Ctrl+A');
  if (place === 'folder pane' || place === 'folder heading' || place === 'folder pane space') return input.name.startsWith('Ctrl+A') || input.name.endsWith('in the menu bar');
  return false;
}

const REACHES = ['delete_messages', 'move_messages', 'set_read', 'set_flag', 'open_compose_window', 'create_folder'];

const CELLS = INPUTS.flatMap((i) => (Object.keys(PLACES) as Place[]).map((p) => [`${i.name} | ${p}`, i, p] as const));

it.each(CELLS)('%s', async (_name, input, place) => {
  const w = world();
  await start(w, { ...DEFAULT_SETTINGS, markReadDelay: -1 });
  await click(rowAt(0));
  await waitFor(() => expect(document.querySelector('.reader-subject')?.textContent).toBe('P1'));
  await PLACES[place](w);
  await settle();
  const before = w.h.calls.length;
  const sel = live.fx.state.sel;
  const was = { selectedId: sel.selectedId, selected: sel.selected.length };
  await input.give(w);
  await settle();
  const reached = w.h.calls.slice(before).filter((c) => REACHES.includes(c.cmd)).map((c) => c.cmd);
  const now = live.fx.state.sel;
  const moved = now.selectedId !== was.selectedId || now.selected.length !== was.selected;
  expect({ reached: reached.length > 0 || moved }).toEqual({ reached: acts(input, place) });
});

it('a menu opened for a message closes when another message opens', async () => {
  const w = world();
  await start(w, { ...DEFAULT_SETTINGS, markReadDelay: -1 });
  await click(rowAt(0));
  await PLACES['toolbar menu'](w);
  // Not by a click (any click closes the menu): as a removal or a key would.
  await act(async () => live.fx.reading.openMessage(live.rowsOf.displayed_rows(live.fx.state)[1].message));
  await waitFor(() => expect(document.querySelector('.reader-subject')?.textContent).toBe('N2'));
  expect(screen.queryByRole('menu')).toBe(null);
});
