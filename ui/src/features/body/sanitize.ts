// The sanitiser profiles through which every HTML the interface shows or
// reuses passes: message bodies (and quoted messages, reopened drafts),
// signatures, and whatever is put into a compose window's editor. One
// DOMPurify instance serves the page, this module's own, so that its hooks
// are this module's alone. They make every link open apart from the page,
// without telling the target where it came from, except a link to a place in
// the same document; turn media into links; take the app's own markers out
// of what a sender wrote; and stop its motion.
import DOMPurify from 'dompurify';
import { mark_auto_dirs, resolve_auto_dirs } from './direction';
import { decode_css_escapes, without_comments } from './style_sheet';

function purifier() {
  const made = DOMPurify(window);
  made.addHook('uponSanitizeElement', media_hook);
  made.addHook('afterSanitizeAttributes', link_target_hook);
  made.addHook('afterSanitizeAttributes', marker_hook);
  made.addHook('afterSanitizeAttributes', motion_hook);
  return made;
}
let instance: ReturnType<typeof purifier> | null = null;

// ---- the app's own markers ---------------------------------------------

// What the interface gives meaning to in a page's elements. A sender's
// markup carries none of it: a quoted `data-quorvane-drag-region` would move
// the compose window when the person presses on the quote to select it, a
// quoted `qv-signature` would be taken for the window's own signature.
// `editor` marks the markers of the editor's own blocks (the quote header
// and the signature block, which the compose window and a reopened draft
// look for): the profiles of the editor's content keep them.
export interface AppMarker {
  kind: 'attribute' | 'class' | 'id';
  name: string;
  prefix?: boolean;
  editor?: boolean;
}
export const APP_MARKERS: readonly AppMarker[] = [
  // The shell's page script: a pressed element that carries it moves its
  // window; any other of the shell's attributes by the same prefix.
  { kind: 'attribute', name: 'data-quorvane-', prefix: true },
  { kind: 'attribute', name: 'data-quote-header', editor: true },
  { kind: 'attribute', name: 'data-signature', editor: true },
  { kind: 'class', name: 'qv-signature', editor: true },
  { kind: 'class', name: 'qv-', prefix: true },
  // The keys' place of a pane, a row's id, the body document's token.
  { kind: 'attribute', name: 'data-keys-place' },
  { kind: 'attribute', name: 'data-id' },
  { kind: 'attribute', name: 'data-doc' },
  // The page's root, its first answers, the pictures' gradients.
  { kind: 'id', name: 'root' },
  { kind: 'id', name: 'first-answers' },
  { kind: 'id', name: 'qv-', prefix: true },
];

// Which of the app's markers a profile keeps. It travels in the profile's
// options, which the library hands to every hook.
interface Markers {
  // The editor's own markers are kept (a reopened draft, the editor's content).
  keepEditor: boolean;
  // Every class goes but the editor's own: the live page has no style sheet
  // of the message's, so a class there can only ever match the
  // interface's own rules (a `modal-backdrop` would cover the window).
  onlyEditorClasses: boolean;
}
const NO_MARKERS: Markers = { keepEditor: false, onlyEditorClasses: false };

function marker_of(kind: AppMarker['kind'], name: string): AppMarker | undefined {
  const n = name.toLowerCase();
  return APP_MARKERS.find((m) => m.kind === kind && (m.prefix ? n.startsWith(m.name) : n === m.name));
}
export function marker_hook(node: Element, _data?: unknown, config?: object): void {
  if (typeof node.getAttributeNames !== 'function') return;
  const markers = (config as { QV_MARKERS?: Markers } | undefined)?.QV_MARKERS ?? NO_MARKERS;
  const kept = (m: AppMarker | undefined) => m === undefined || (markers.keepEditor && !!m.editor);
  for (const name of node.getAttributeNames()) {
    if (name === 'class' || name === 'id') continue;
    if (!kept(marker_of('attribute', name))) node.removeAttribute(name);
  }
  if (node.hasAttribute('id') && !kept(marker_of('id', node.getAttribute('id')!.trim()))) node.removeAttribute('id');
  if (node.hasAttribute('class')) {
    const classes = (node.getAttribute('class') ?? '').split(/[ \t\n\f\r]+/).filter((c) => c !== '');
    const keep = classes.filter((c) => {
      const m = marker_of('class', c);
      return markers.onlyEditorClasses ? !!m && kept(m) : kept(m);
    });
    if (keep.length === classes.length) return;
    if (keep.length > 0) node.setAttribute('class', keep.join(' '));
    else node.removeAttribute('class');
  }
}

// ---- motion ------------------------------------------------------------

// A sender's animations and transitions never run: a few bytes of keyframes
// rotating blurred blocks cost every window of the app (they share one web
// process) nearly all its frames. The body document's style sheet stops
// every one a style rule starts, whatever the rule's weight (document.ts);
// a `style` attribute outweighs any rule, and in an editor it would run the
// page's own keyframes, so its animation and transition declarations go
// here, in every profile. The first frame is what shows. A marquee, which
// moves by itself, goes too; its text stays.
const MOTION_PROPERTY = /^(?:-[a-z]+-)?(?:animation|transition)(?:-|$)/;

// The declarations of a `style` attribute, split where the engine splits
// them: at a ";" outside strings, comments and brackets.
function declarations(style: string): string[] {
  const out: string[] = [];
  const closers: string[] = [];
  let at = 0;
  for (let i = 0; i < style.length; i++) {
    const c = style[i];
    if (c === '\\') i++;
    else if (c === '"' || c === "'") {
      for (i++; i < style.length && style[i] !== c && style[i] !== '\n'; i++) if (style[i] === '\\') i++;
    } else if (c === '/' && style[i + 1] === '*') {
      const close = style.indexOf('*/', i + 2);
      i = close < 0 ? style.length : close + 1;
    } else if (c === '(' || c === '[' || c === '{') closers.push(c === '(' ? ')' : c === '[' ? ']' : '}');
    else if (c === closers[closers.length - 1]) closers.pop();
    else if (c === ';' && closers.length === 0) {
      out.push(style.slice(at, i));
      at = i + 1;
    }
  }
  out.push(style.slice(at));
  return out;
}

// The style text without its motion declarations; the others as written.
export function without_motion(style: string): string {
  if (!/animation|transition|\\/i.test(style)) return style;
  const kept = declarations(style).filter((d) => {
    const colon = d.indexOf(':');
    if (colon < 0) return true;
    const name = decode_css_escapes(without_comments(d.slice(0, colon))).trim().toLowerCase();
    return !MOTION_PROPERTY.test(name);
  });
  return kept.join(';');
}

export function motion_hook(node: Element): void {
  if (typeof node.getAttribute !== 'function') return;
  const style = node.getAttribute('style');
  if (style === null) return;
  const still = without_motion(style);
  if (still === style) return;
  if (still.trim() === '') node.removeAttribute('style');
  else node.setAttribute('style', still);
}

// ---- media -------------------------------------------------------------

// A message's video or audio is never handed to the engine's decoders: what
// a stranger's file holds decides what a demuxer does with it (a GIF served
// for a video spins one without end and hangs the window). The element
// becomes a link to its file, which the person may open in their browser;
// the page's content-security policy (`media-src 'none'`) refuses media
// loads besides. The link follows the element, so it is sanitised in turn.
export function media_hook(node: Node, data: { tagName?: string }): void {
  const tag = data.tagName;
  if ((tag !== 'video' && tag !== 'audio') || !(node instanceof Element) || !node.parentNode) return;
  const doc = node.ownerDocument;
  const source = [node, ...Array.from(node.querySelectorAll('source[src]'))]
    .map((el) => (el.getAttribute('src') ?? '').trim())
    .find((src) => /^https?:\/\//i.test(src));
  const label = tag === 'video' ? 'Video' : 'Audio';
  let name = '';
  if (source) {
    try {
      const path = new URL(source).pathname;
      name = decodeURIComponent(path.slice(path.lastIndexOf('/') + 1)).slice(0, 80);
    } catch {
      name = '';
    }
  }
  const link = doc.createElement(source ? 'a' : 'span');
  if (source) link.setAttribute('href', source);
  link.textContent = `\u25B6 ${label}${name ? `: ${name}` : ''}`;
  node.after(link);
}

// A link to a place in the same document stays in it: it moves the reader
// there, where a new window would be refused and the click would do nothing.
export function link_target_hook(node: Element): void {
  const tag = node.tagName?.toLowerCase();
  if ((tag === 'a' || tag === 'area') && node.hasAttribute('href')) {
    const fragment = /^\s*#/.test(node.getAttribute('href') ?? '');
    node.setAttribute('target', fragment ? '_self' : '_blank');
    node.setAttribute('rel', 'noopener noreferrer');
  }
}

// The whole document comes back, so the `style` elements of the message's
// head survive. Scripts, frames, plugins and every form control go. The
// body's colour attributes stay: a page darkened by `bgcolor` writes its
// light text with `text`, and without it would be drawn dark on dark.
export const MESSAGE_PROFILE = {
  WHOLE_DOCUMENT: true,
  ADD_TAGS: ['style'],
  FORBID_TAGS: ['form', 'input', 'button', 'textarea', 'select', 'script', 'iframe', 'object', 'embed', 'video', 'audio', 'marquee'],
  ADD_ATTR: ['target', 'text', 'link', 'vlink', 'alink'],
} as const;

// A fragment without style sheets. Form controls go here too: a signature is
// pasted into outgoing mail, where a text area or a list box has no place.
export const SIGNATURE_PROFILE = {
  FORBID_TAGS: ['style', 'script', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed', 'video', 'audio', 'marquee'],
} as const;

// The editor's content: a fragment (the start of a message with its quote,
// a reopened draft, a signature block, a window's content kept over a
// restart of its page) that the live page parses, so it is cleaned again
// there whatever cleaned it before; and the outgoing HTML made from it. No
// style sheets: they would restyle the window itself. No form control, nor
// the entries and labels inside one (a list's options, a text area's text,
// a button's label): they are a form's, never a message's.
export const COMPOSE_PROFILE = {
  FORBID_TAGS: [
    'style', 'script', 'form', 'input', 'button', 'textarea', 'select', 'option', 'optgroup', 'datalist', 'iframe', 'object', 'embed',
    'video', 'audio', 'marquee',
  ],
  ADD_FORBID_CONTENTS: ['button', 'textarea', 'select', 'option', 'optgroup', 'datalist'],
  ADD_ATTR: ['target'],
} as const;

function run(html: string, profile: object, markers: Markers): string {
  instance ??= purifier();
  return instance.sanitize(html, { ...profile, QV_MARKERS: markers, RETURN_TRUSTED_TYPE: false } as never) as unknown as string;
}

// A message as the reader shows it, or quoted in a reply or a forward: none
// of the app's markers, and each `dir="auto"` of its own written out as the
// direction it resolves to, without the page's parser ever resolving it
// (direction.ts).
export function sanitize_message_html(html: string): string {
  return resolve_auto_dirs(run(mark_auto_dirs(html), MESSAGE_PROFILE, { keepEditor: false, onlyEditorClasses: false }));
}

// A draft reopened for editing: the message profile, keeping the markers of
// the editor's own blocks that the draft was saved with.
export function sanitize_draft_html(html: string): string {
  return run(html, MESSAGE_PROFILE, { keepEditor: true, onlyEditorClasses: false });
}

export function sanitize_signature_html(html: string): string {
  return run(html, SIGNATURE_PROFILE, { keepEditor: false, onlyEditorClasses: true });
}

export function sanitize_compose_html(html: string): string {
  return run(html, COMPOSE_PROFILE, { keepEditor: true, onlyEditorClasses: true });
}
