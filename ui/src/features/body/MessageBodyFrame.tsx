// A message body in a sandboxed frame: scripts never run in it (no
// allow-scripts), the page can read its document to measure it and catch its
// links (allow-same-origin), and links clicked in it never navigate anything:
// they go to `onOpenLink`. The frame hides while a new document loads, then
// shows at its content's height and follows later changes (images arriving)
// through a resize observer; content it stops following scrolls inside.
import { useEffect, useMemo, useRef } from 'react';
import type { FontChoice } from '../../lib/settings';
import { can_render_dark } from './colors';
import { body_content, body_document, body_style, body_variant, new_doc_token, variant_content, type QuoteColors } from './document';
import { arrived_resources, content_height, HeightTracker } from './height';
import { clicked_link } from './links';

export interface BodyMessage {
  html?: string | null;
  text?: string | null;
}

export interface MessageBodyFrameProps {
  message: BodyMessage;
  dark: boolean;
  font: FontChoice;
  quoteColors: QuoteColors;
  onOpenLink: (href: string) => void;
}

export const FRAME_SANDBOX = 'allow-same-origin allow-popups';
export const INITIAL_FRAME_HEIGHT = 200;

export function MessageBodyFrame({ message, dark, font, quoteColors, onOpenLink }: MessageBodyFrameProps) {
  const frame = useRef<HTMLIFrameElement>(null);
  const openLink = useRef(onOpenLink);
  useEffect(() => {
    openLink.current = onOpenLink;
  }, [onOpenLink]);

  const colored = !!quoteColors;
  const content = useMemo(() => body_content({ html: message.html, text: message.text }, colored), [message.html, message.text, colored]);
  // The analysis depends on the content only, so a palette switch reuses it.
  const darkAllowed = useMemo(() => content.isHtml && can_render_dark(content.html), [content]);
  const variant = body_variant(content.isHtml, dark, darkAllowed);
  const html = useMemo(() => variant_content(content, variant, dark), [content, variant, dark]);
  const q0 = quoteColors?.[0];
  const q1 = quoteColors?.[1];
  const q2 = quoteColors?.[2];
  const style = useMemo(
    () => body_style(variant, dark, font, q0 === undefined ? null : [q0, q1 ?? q0, q2 ?? q0]),
    [variant, dark, font, q0, q1, q2],
  );

  // A new token and document only when the content or the style sheet text
  // changes; an unchanged document is never reloaded.
  useEffect(() => {
    const el = frame.current;
    if (!el) return;
    const token = new_doc_token();
    el.style.visibility = 'hidden';
    el.srcdoc = body_document(token, style, html, content.dir);

    const tracker = new HeightTracker();
    let raf = 0;
    let observer: ResizeObserver | null = null;
    let watchedDoc: Document | null = null;
    let done = false;

    // WebKit runs no listener inside a frame whose scripts are disabled, not
    // even one the page attached, so there links never reach this handler:
    // with their target "_blank" they become new-window requests of the
    // frame, which the host's navigation policy sends to the same places
    // (web and telephone links to the system, "mailto:" to a new message).
    const onClick = (e: MouseEvent) => {
      const href = clicked_link(e.target);
      if (href === null) return;
      e.preventDefault();
      openLink.current(href);
    };

    const measure = () => {
      const doc = watchedDoc;
      if (!doc?.body) return;
      const h = tracker.measure(content_height(doc.body), arrived_resources(doc));
      if (h !== null) {
        el.style.height = `${h}px`;
        // Read at once, the content answers the frame's new height alone:
        // whether it moved with it, nothing else can have changed yet.
        tracker.answered(content_height(doc.body));
      }
      // Content the frame stopped following stays within reach: the
      // document scrolls inside the frame (the inline rule outweighs the
      // style sheet's hidden overflow).
      if (tracker.cutOff && doc.documentElement.style.getPropertyValue('overflow-y') !== 'auto')
        doc.documentElement.style.setProperty('overflow-y', 'auto', 'important');
    };

    const ready = () => {
      if (done) return true;
      const doc = el.contentDocument;
      if (!doc || !doc.body || doc.documentElement.getAttribute('data-doc') !== token || doc.readyState === 'loading')
        return false;
      done = true;
      watchedDoc = doc;
      measure();
      el.style.visibility = 'visible';
      if (typeof ResizeObserver !== 'undefined') {
        observer = new ResizeObserver(measure);
        observer.observe(doc.body);
      }
      doc.addEventListener('click', onClick);
      return true;
    };

    const tick = () => {
      if (!ready()) raf = requestAnimationFrame(tick);
    };
    const onLoad = () => {
      if (ready()) cancelAnimationFrame(raf);
    };
    el.addEventListener('load', onLoad);
    raf = requestAnimationFrame(tick);

    return () => {
      cancelAnimationFrame(raf);
      el.removeEventListener('load', onLoad);
      observer?.disconnect();
      watchedDoc?.removeEventListener('click', onClick);
    };
  }, [html, style, content.dir]);

  return (
    <iframe
      ref={frame}
      className={variant === 'white' ? 'mail-frame html' : 'mail-frame'}
      title="Message body"
      sandbox={FRAME_SANDBOX}
      referrerPolicy="no-referrer"
      style={{ height: INITIAL_FRAME_HEIGHT, visibility: 'hidden' }}
    />
  );
}
