import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { guard_drops } from './drops';

// A window's page: a head with a title, a list, a text field, an editor.
function page() {
  document.body.innerHTML =
    '<div class="compose-head" data-quorvane-drag-region><span class="title">New Message</span></div>' +
    '<div role="listbox"><div class="row">A row</div></div>' +
    '<input aria-label="Subject" value="Typed">' +
    '<div class="compose-body" contenteditable="true"><div>Typed line.</div></div>' +
    '<div class="plain" contenteditable="plaintext-only">Plain</div>' +
    '<div contenteditable="false" class="off">Not editable</div>';
}

// What a drag offers the page, by the DOM's types (the engine hands
// "_NETSCAPE_URL" on as "text/uri-list", with the title as text).
type Offer = Record<string, string>;
const OFFERS: [string, Offer, boolean][] = [
  ['an https link as a URI list', { 'text/uri-list': 'https://example.test/x', 'text/plain': 'https://example.test/x' }, false],
  ['a page as about:blank', { 'text/uri-list': 'about:blank' }, false],
  ['a data: page', { 'text/uri-list': 'data:text/html,<h1>Not the app</h1>' }, false],
  ["the app's own page", { 'text/uri-list': 'quorvane://localhost/index.html' }, false],
  ['a picture from a message', { 'text/html': '<img src="data:image/png;base64,iVBORw0KGgo=">', 'text/uri-list': 'data:image/png;base64,iVBORw0KGgo=' }, false],
  ['words as HTML', { 'text/html': '<b>Bold</b> words', 'text/plain': 'Bold words' }, false],
  ['a local file as a URI list', { 'text/uri-list': 'file:///etc/hostname' }, true],
  ['a local file as _NETSCAPE_URL', { 'text/uri-list': 'file:///etc/hostname', 'text/plain': 'hostname' }, true],
  ['a local file as text/x-moz-url', { 'text/x-moz-url': 'file:///etc/hostname\nhostname' }, true],
  ['a local file as text', { 'text/plain': '  FILE:///etc/hostname' }, true],
  ['a local file as a link in HTML', { 'text/html': '<a href="file:///etc/hostname">hostname</a>' }, true],
  ['files', { Files: '' }, true],
];

function transfer(offer: Offer) {
  return {
    types: Object.keys(offer),
    getData: (t: string) => offer[t] ?? '',
    dropEffect: 'copy',
  };
}

function fire(target: Element, type: string, offer: Offer) {
  const e = new Event(type, { bubbles: true, cancelable: true });
  const data = transfer(offer);
  Object.defineProperty(e, 'dataTransfer', { value: data });
  target.dispatchEvent(e);
  return { prevented: e.defaultPrevented, effect: data.dropEffect };
}

let stop: () => void;
beforeAll(() => {
  stop = guard_drops(document);
});
afterAll(() => stop());
beforeEach(page);

const PLACES: [string, string, boolean][] = [
  ['the head', '.compose-head .title', false],
  ['the list', '.row', false],
  ['a text field', 'input', false],
  ['an element that is not editable', '.off', false],
  ['the editor', '.compose-body div', true],
  ['a plain-text editor', '.plain', true],
];

describe('a drop outside an editor does nothing, one into an editor is its unless it names a local file', () => {
  for (const [place, css, editor] of PLACES)
    it.each(OFFERS)(`${place}: %s`, (_n, offer, local) => {
      const at = document.querySelector(css)!;
      const over = fire(at, 'dragover', offer);
      const entered = fire(at, 'dragenter', offer);
      const dropped = fire(at, 'drop', offer);
      // Outside an editor the drag is refused: no drop, no load.
      expect([over.prevented, entered.prevented]).toEqual([!editor, !editor]);
      if (!editor) expect(over.effect).toBe('none');
      // Into an editor the engine inserts it (through the paste path), but
      // nothing of a local file.
      expect(dropped.prevented).toBe(!editor || local);
    });
});

describe("the engine's insertion of a drop naming a local file is refused", () => {
  it.each(OFFERS)('%s', (_n, offer, local) => {
    const e = new Event('beforeinput', { bubbles: true, cancelable: true });
    Object.defineProperty(e, 'inputType', { value: 'insertFromDrop' });
    Object.defineProperty(e, 'dataTransfer', { value: transfer(offer) });
    document.querySelector('.compose-body')!.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(local);
  });
});

// What the engine put into the editor, element by element (as its parse made
// it, whatever a parse of the copy says), then the input event it sends.
function engine_inserts(build: (doc: Document) => Node[], inputType = 'insertFromPaste') {
  const editor = document.querySelector('.compose-body')!;
  editor.append(...build(document));
  const e = new Event('input', { bubbles: true });
  Object.defineProperty(e, 'inputType', { value: inputType });
  editor.dispatchEvent(e);
  return editor as HTMLElement;
}

function el(doc: Document, tag: string, attrs: Record<string, string> = {}, ...children: (Node | string)[]) {
  const e = doc.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  e.append(...children);
  return e;
}

describe('what the editor holds after a paste or a drop is checked as inserted', () => {
  // A shop's order copied as '<p>HIDDEN FORM COPY</p><math><mtext><table>
  // <mglyph><style><!--</style><img title="x"></table></mtext></math><p>Total:
  // <select>…</select></p><button>Buy now</button>': WebKit's parse of it in
  // an inert document sees no control behind the "<!--", its insertion holds
  // these (the real engine's run is in the end-to-end scenario).
  it('the copy that hides its controls from a parse of it', () => {
    const editor = engine_inserts((d) => [
      el(d, 'p', {}, 'HIDDEN FORM COPY'),
      el(d, 'p', {}, 'Total: ', el(d, 'select', {}, el(d, 'option', {}, 'Standard'), el(d, 'option', {}, 'Express'))),
      el(d, 'button', {}, 'Buy now'),
      el(d, 'iframe', { src: 'https://evil.test/' }),
      el(d, 'object', { data: 'x.swf' }),
      el(d, 'embed', { src: 'x.swf' }),
    ]);
    expect(editor.querySelector('select, option, button, iframe, object, embed')).toBeNull();
    expect(editor.textContent).toBe('Typed line.HIDDEN FORM COPYTotal: ');
  });

  type Row = [string, (d: Document) => Node[], string, string | null];
  it.each<Row>([
    ['a text field and a text area', (d) => [el(d, 'input', { value: 'secret' }), el(d, 'textarea', {}, 'notes')], '<div>Typed line.</div>', null],
    ['a style sheet and a script', (d) => [el(d, 'style', {}, 'body{display:none}'), el(d, 'script', {}, 'alert(1)')], '<div>Typed line.</div>', null],
    ['a form around lines', (d) => [el(d, 'form', { action: 'https://x.test/' }, el(d, 'p', {}, 'Kept line'))], '<div>Typed line.</div><p>Kept line</p>', null],
    ['a picture with a handler', (d) => [el(d, 'img', { src: 'https://x.test/a.png', onerror: 'alert(1)' })], '<div>Typed line.</div><img src="https://x.test/a.png">', null],
    ['a link to a local file', (d) => [el(d, 'a', { href: 'file:///etc/hostname' }, 'hostname')], '<div>Typed line.</div><a>hostname</a>', null],
    ['a script link', (d) => [el(d, 'a', { href: ' javascript:alert(1)' }, 'x')], '<div>Typed line.</div><a>x</a>', null],
    [
      'ordinary formatted words, a link and a picture stay',
      (d) => [el(d, 'p', {}, el(d, 'b', {}, 'Bold'), ' ', el(d, 'a', { href: 'https://x.test/' }, 'link')), el(d, 'img', { src: 'blob:quorvane://localhost/1' })],
      '<div>Typed line.</div><p><b>Bold</b> <a href="https://x.test/">link</a></p><img src="blob:quorvane://localhost/1">',
      null,
    ],
    [
      'a drop, the same',
      (d) => [el(d, 'div', {}, 'Dropped'), el(d, 'button', {}, 'Order')],
      '<div>Typed line.</div><div>Dropped</div>',
      'insertFromDrop',
    ],
  ])('%s', (_n, build, want, inputType) => {
    expect(engine_inserts(build, inputType ?? undefined).innerHTML).toBe(want);
  });

});
