// The message editor: its element, how it is filled once and then watched
// for changes, and the two form controls that rewrite its content (the
// format switch and the signature picker).
import { useEffect, type CSSProperties, type RefObject } from 'react';
import { confirm_dialog } from '../../bridge';
import type { SignatureSettings } from '../../bridge/types';
import { sanitize_compose_html, sanitize_signature_html, strip_neutral_colors } from '../../features/body';
import type { ComposeSetup, MessageFormat } from '../../features/compose/types';
import { FORMATTED_CONTENT, line_feeds_to_breaks, parse_fragment, strip_formatting } from '../../features/editor/convert';
import { paste_as_copied } from '../../features/editor/paste';
import { holds_page_images } from '../../features/editor/pasted_images';
import { LINE_DIRECTIONS_CLASS } from '../../lib/line_directions';
import { font_style } from '../../lib/settings';
import { put_caret } from './caret';
import { type ComposeRecovery } from './recovery';
import type { ComposeSession } from './session';
import { keep_signature_block, place_signature, signature_block } from './setup';
import type { Opening } from './use_compose_session';

// Puts HTML into the editor through an inert document, so the live page
// never parses outside HTML itself, cleaned with the editor's profile
// whatever cleaned it before.
function fill(editor: HTMLElement, html: string) {
  const src = parse_fragment(sanitize_compose_html(html));
  editor.replaceChildren(...Array.from(src.childNodes).map((n) => editor.ownerDocument.importNode(n, true)));
}

function caret_to_start(el: HTMLElement) {
  el.focus();
  const sel = el.ownerDocument.getSelection();
  if (!sel) return;
  const r = el.ownerDocument.createRange();
  r.setStart(el, 0);
  r.collapse(true);
  sel.removeAllRanges();
  sel.addRange(r);
}

export interface EditorControls {
  switchFormat: (format: MessageFormat) => Promise<void>;
  chooseSignature: (id: string) => void;
}

// `keep` writes the window's record down (use_keep_recovery.ts); the focus
// goes to the To field when the opening says so.
export function useComposeEditor(
  session: ComposeSession,
  first: Opening,
  resumed: ComposeRecovery | null,
  library: SignatureSettings | null,
  keep: () => void,
  toInputRef: RefObject<HTMLInputElement | null>,
): EditorControls {
  const saver = session.saver;
  const editor = session.editor;

  // Fill the editor once, then watch it: filling is no change. A resumed
  // editor gets its content as it was shown; what was not saved yet is
  // saved again.
  useEffect(() => {
    const el = editor.current;
    if (!el) return;
    let html = first.start.html;
    if (first.dark && !resumed) html = strip_neutral_colors(html);
    fill(el, html);
    if (first.format === 'plain' && !resumed) strip_formatting(el);
    keep_signature_block(el);
    // A window that comes back puts the focus where the person was typing.
    if (resumed && put_caret(el, resumed.caret)) {
      // placed
    } else if (first.start.focus === 'editor') caret_to_start(el);
    else toInputRef.current?.focus();
    const obs = new MutationObserver(() => {
      saver.change();
      keep();
    });
    obs.observe(el, { childList: true, characterData: true, attributes: true, subtree: true });
    const pasted = paste_as_copied(sanitize_compose_html);
    el.addEventListener('beforeinput', pasted);
    // A line the person's typing split off the signature is their text; an
    // image pasted or dropped from the clipboard takes its bytes.
    const typed = () => {
      keep_signature_block(el);
      if (holds_page_images(el)) void session.keep_images();
    };
    el.addEventListener('input', typed);
    // With a step whose end is not known, nothing is saved until the window
    // has learnt it (pending.ts then saves what was not saved).
    if (resumed?.dirty && resumed.pending.length === 0) saver.change();
    keep();
    return () => {
      obs.disconnect();
      el.removeEventListener('beforeinput', pasted);
      el.removeEventListener('input', typed);
    };
  }, [first, saver, editor, keep, resumed, toInputRef, session]);

  const switchFormat = async (format: MessageFormat) => {
    const el = editor.current;
    if (format === session.form.format) return;
    if (format === 'plain' && el) {
      if (
        el.querySelector(FORMATTED_CONTENT) &&
        !(await confirm_dialog('Switching to plain text removes formatting, links and images from this message.', 'Switch'))
      )
        return;
      strip_formatting(el);
    }
    // The content stays as seen: its line feeds become line breaks.
    if (format === 'html' && el) line_feeds_to_breaks(el);
    session.dispatch({ type: 'format', format });
  };

  const chooseSignature = (id: string) => {
    session.dispatch({ type: 'signature', id });
    const el = editor.current;
    if (!el) return;
    place_signature(el, signature_block(library, id, sanitize_signature_html), {
      placeAboveQuote: library?.placeAboveQuote ?? true,
      dark: first.dark,
      plain: session.form.format === 'plain',
      strip_neutral_colors,
      sanitize: sanitize_compose_html,
    });
  };

  return { switchFormat, chooseSignature };
}

// The editor's element: the window's font, the quote colours when the
// settings give them, dark editing and plain text as classes.
export function ComposeEditor({ session, setup, dark, format }: { session: ComposeSession; setup: ComposeSetup; dark: boolean; format: MessageFormat }) {
  const editorClass = ['compose-body', LINE_DIRECTIONS_CLASS, setup.quoteColors ? 'colored-quotes' : '', dark ? 'dark' : '', format === 'plain' ? 'plain' : '']
    .filter(Boolean)
    .join(' ');
  const editorStyle: CSSProperties & Record<string, string> = { ...font_style(setup.font) } as never;
  if (setup.quoteColors) {
    editorStyle['--q1'] = setup.quoteColors[0];
    editorStyle['--q2'] = setup.quoteColors[1];
    editorStyle['--q3'] = setup.quoteColors[2];
  }
  return (
    <div className="compose-body-area">
      <div
        ref={(el) => session.set_editor(el)}
        className={editorClass}
        style={editorStyle}
        contentEditable={format === 'plain' ? ('plaintext-only' as never) : true}
        suppressContentEditableWarning
        role="textbox"
        aria-multiline="true"
        aria-label="Message"
        dir="auto"
      />
    </div>
  );
}
