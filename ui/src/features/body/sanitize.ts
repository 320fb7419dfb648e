// The sanitiser profiles through which every HTML the interface shows or
// reuses passes: message bodies (and quoted messages, reopened drafts),
// signatures, and whatever is put into a compose window's editor. One DOMPurify instance serves the page; its one hook makes
// every link open apart from the page, without telling the target where it
// came from, except a link to a place in the same document.
import DOMPurify from 'dompurify';

let hooked = false;
function purifier() {
  if (!hooked) {
    DOMPurify.addHook('afterSanitizeAttributes', link_target_hook);
    hooked = true;
  }
  return DOMPurify;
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
  FORBID_TAGS: ['form', 'input', 'button', 'textarea', 'select', 'script', 'iframe', 'object', 'embed'],
  ADD_ATTR: ['target', 'text', 'link', 'vlink', 'alink'],
} as const;

// A fragment without style sheets. Form controls go here too: a signature is
// pasted into outgoing mail, where a text area or a list box has no place.
export const SIGNATURE_PROFILE = {
  FORBID_TAGS: ['style', 'script', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed'],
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
  ],
  ADD_FORBID_CONTENTS: ['button', 'textarea', 'select', 'option', 'optgroup', 'datalist'],
  ADD_ATTR: ['target'],
} as const;

export function sanitize_message_html(html: string): string {
  return purifier().sanitize(html, { ...MESSAGE_PROFILE, RETURN_TRUSTED_TYPE: false } as never) as unknown as string;
}

export function sanitize_signature_html(html: string): string {
  return purifier().sanitize(html, { ...SIGNATURE_PROFILE, RETURN_TRUSTED_TYPE: false } as never) as unknown as string;
}

export function sanitize_compose_html(html: string): string {
  return purifier().sanitize(html, { ...COMPOSE_PROFILE, RETURN_TRUSTED_TYPE: false } as never) as unknown as string;
}
