// What a compose window starts with, computed once from its set-up: the
// From choice, the recipients, the subject, the body with the quoted
// message, the threading fields and the signature with its place; and how
// the signature picker later changes the signature in the editor.
import type { AccountConfig, EmailAddress, MessageDetail, SignatureSettings } from '../../bridge/types';
import { body_parts, draft_body_html, parse_fragment, strip_formatting, strip_signature_fonts } from '../../features/editor/convert';
import type { Threading } from '../../features/compose/outgoing';
import type { ComposeRequest, SenderChoice } from '../../features/compose/types';
import { bidi_isolated, display_name, escape_html, format_addresses, long_date, text_to_html } from '../../lib/display';

export interface ComposeFields {
  to: string;
  cc: string;
  bcc: string;
  subject: string;
  body: string;
  from: string;
}

export interface SetupDeps {
  // A quoted message's HTML: none of the app's markers stays in it.
  sanitize: (html: string) => string;
  // A reopened draft's: it keeps the markers of the editor's own blocks
  // (the quote header, the signature block); the quoted message's when absent.
  sanitizeDraft?: (html: string) => string;
}

const lower = (s: string | null | undefined) => (s ?? '').toLowerCase();

// The account's From choices, the primary address first.
export function sender_choices(account: AccountConfig): SenderChoice[] {
  const out: SenderChoice[] = [{ name: account.displayName, email: account.email }];
  for (const a of account.aliases ?? []) out.push({ name: a.name ? a.name : account.displayName, email: a.email });
  return out;
}

function default_from(account: AccountConfig, choices: SenderChoice[]): string {
  const want = lower(account.defaultFrom);
  return (want && choices.find((c) => lower(c.email) === want)?.email) || choices[0].email;
}

function with_prefix(word: 'Re' | 'Fwd', subject: string): string {
  const t = subject.trim();
  if (t.toLowerCase().startsWith(word.toLowerCase() + ':')) return subject;
  return `${word}: ${subject}`;
}

export function reply_header(source: MessageDetail): string {
  const name = escape_html(display_name(source.from));
  const email = escape_html(bidi_isolated(source.from?.email ?? '', 'ltr'));
  return `On ${escape_html(long_date(source.date))}, ${name} &lt;${email}&gt; wrote:`;
}

export function forward_header(source: MessageDetail): string {
  const from = source.from ? format_addresses([source.from]) : '';
  return [
    'Begin forwarded message:',
    '',
    '<b>From:</b> ' + escape_html(from),
    '<b>Subject:</b> ' + escape_html(source.subject),
    '<b>Date:</b> ' + escape_html(long_date(source.date)),
    '<b>To:</b> ' + escape_html(format_addresses(source.to)),
  ].join('<br>');
}

export const QUOTE_STYLE = 'margin:8px 0 0 4px;padding-left:12px;border-left:2px solid #8a8af0';

// The quote's block carries the direction of the quoted body, whose own
// element is not kept.
export function quote_block(source: MessageDetail, forward: boolean, deps: SetupDeps): string {
  const { html: quoted, dir } = source.html ? body_parts(deps.sanitize(source.html)) : { html: text_to_html(source.text ?? ''), dir: null };
  const header = forward ? forward_header(source) : reply_header(source);
  const direction = dir ? ` dir="${dir}"` : '';
  return `<br><br><div data-quote-header="">${header}</div><blockquote type="cite"${direction} style="${QUOTE_STYLE}">${quoted}</blockquote>`;
}

// A draft keeps an address that was not valid yet as one quoted string (a
// valid address never is one: a quoted local part has its domain after
// it); the field shows it again as it was typed.
export function typed_address(a: EmailAddress): EmailAddress {
  const m = /^"((?:[^"\\]|\\.)*)"$/s.exec(a.email);
  return m ? { ...a, email: m[1].replace(/\\(.)/gs, '$1') } : a;
}

export function initial_compose_fields(request: ComposeRequest, account: AccountConfig, deps: SetupDeps): ComposeFields {
  const choices = sender_choices(account);
  const def = default_from(account, choices);
  const choice_for = (email: string | null | undefined) => choices.find((c) => lower(c.email) === lower(email))?.email;
  const draft = request.draft;
  if (draft) {
    return {
      to: format_addresses(draft.to.map(typed_address)),
      cc: format_addresses(draft.cc.map(typed_address)),
      bcc: format_addresses((draft.bcc ?? []).map(typed_address)),
      subject: draft.subject,
      body: draft_body_html(draft, deps.sanitizeDraft ?? deps.sanitize, text_to_html),
      from: choice_for(draft.from?.email) ?? def,
    };
  }
  const source = request.source;
  if (!source || request.mode === 'new') {
    return { to: request.to ?? '', cc: '', bcc: '', subject: '', body: '', from: def };
  }
  const mine = (a: EmailAddress) => choices.some((c) => lower(c.email) === lower(a.email));
  const targets: EmailAddress[] = source.replyTo.length > 0 ? source.replyTo : source.from ? [source.from] : [];
  let to: EmailAddress[] = [];
  let cc: EmailAddress[] = [];
  if (request.mode === 'reply') to = targets;
  if (request.mode === 'replyAll') {
    to = [...targets, ...source.to.filter((a) => !mine(a))];
    cc = source.cc.filter((a) => !mine(a));
  }
  const reached =
    (source.from && mine(source.from) ? source.from : null) ??
    source.to.find(mine) ??
    source.cc.find(mine) ??
    null;
  const forward = request.mode === 'forward';
  return {
    to: format_addresses(to),
    cc: format_addresses(cc),
    bcc: '',
    subject: with_prefix(forward ? 'Fwd' : 'Re', source.subject),
    body: quote_block(source, forward, deps),
    from: (reached && choice_for(reached.email)) || def,
  };
}

export function threading_fields(request: ComposeRequest): Threading {
  const draft = request.draft;
  if (draft) {
    const refs = draft.references ?? [];
    return { inReplyTo: refs.length ? refs[refs.length - 1] : null, references: [...refs], replyToMessageId: null };
  }
  const s = request.source;
  if (s && (request.mode === 'reply' || request.mode === 'replyAll')) {
    const refs = [...(s.references ?? [])];
    if (s.messageIdHeader) refs.push(s.messageIdHeader);
    return { inReplyTo: s.messageIdHeader ?? null, references: refs, replyToMessageId: s.id };
  }
  return { inReplyTo: null, references: [], replyToMessageId: null };
}

// The signature's block; its HTML passes the signature sanitiser again as it
// goes into the editor, whatever the library held.
export function signature_block(
  library: SignatureSettings | null,
  id: string,
  sanitize_signature: (html: string) => string,
): string {
  const sig = library?.signatures.find((s) => s.id === id);
  if (!sig || !id) return '';
  const safe = sanitize_signature(sig.html);
  const html = library!.matchFont ? strip_signature_fonts(safe) : safe;
  return `<div class="qv-signature" data-signature="${escape_html(sig.id)}">${html}</div>`;
}

export function first_signature_choice(
  request: ComposeRequest,
  library: SignatureSettings | null,
  account: AccountConfig,
  firstBody: string,
): string {
  const known = (id: string | null | undefined) => !!id && !!library?.signatures.some((s) => s.id === id);
  if (request.draft) {
    const el = parse_fragment(firstBody).querySelector('[data-signature]');
    const id = el?.getAttribute('data-signature');
    return known(id) ? id! : '';
  }
  const d = library?.accountDefaults[account.id];
  return known(d) ? d! : '';
}

// The editor's first content and where the focus goes.
export function first_editor_content(
  request: ComposeRequest,
  body: string,
  signature: string,
  placeAboveQuote: boolean,
  toText: string,
): { html: string; focus: 'editor' | 'to' } {
  if (request.draft) return { html: body || '<br>', focus: toText.trim() ? 'editor' : 'to' };
  const quoted = !!request.source && request.mode !== 'new';
  if (quoted) {
    const html = placeAboveQuote
      ? signature
        ? '<br><br>' + signature + body
        : body
      : body + (signature ? '<br>' + signature : '');
    return { html, focus: request.mode === 'forward' ? 'to' : 'editor' };
  }
  return { html: '<br>' + (signature ? '<br>' + signature : ''), focus: 'to' };
}

// The signature block of each editor: the one element that was put there
// as the signature (by the picker, or with the editor's first content),
// with the elements it held then. The engine's Enter at the end of the
// signature gives the new line a copy of the block, class and
// `data-signature` included, after it (before it at its start); or, when
// the signature ends in a paragraph of its own, a new paragraph inside the
// block. What is typed there is the person's text, not the signature. Only
// identity tells the block and its own paragraphs from such copies.
interface Placed {
  block: Element;
  parts: WeakSet<Element>;
}
const signatures = new WeakMap<HTMLElement, Placed>();

const placed = (block: Element): Placed => ({ block, parts: new WeakSet(Array.from(block.querySelectorAll('*'))) });

// The elements the person's typing added at one edge of `el` (none of
// `parts`), also at that edge of the element's own last (or first)
// paragraph, in document order.
function added_at_edge(el: Element, parts: WeakSet<Element>, end: boolean): Element[] {
  const added: Element[] = [];
  let inner: Element[] = [];
  for (let node = end ? el.lastChild : el.firstChild; node; node = end ? node.previousSibling : node.nextSibling) {
    if (node instanceof Element && !parts.has(node)) added.push(node);
    else if (node.nodeType === Node.TEXT_NODE && !/\S/.test(node.nodeValue ?? '')) continue;
    else {
      if (node instanceof Element) inner = added_at_edge(node, parts, end);
      break;
    }
  }
  return end ? [...inner, ...added.reverse()] : [...added, ...inner];
}

// Moves the lines added at the signature's edges out of it, beside it,
// the caret staying where it was in them.
function move_added_lines_out({ block, parts }: Placed): void {
  const after = added_at_edge(block, parts, true);
  const before = added_at_edge(block, parts, false);
  if (after.length === 0 && before.length === 0) return;
  const sel = block.ownerDocument.getSelection();
  const at = sel && sel.rangeCount > 0 ? ([sel.anchorNode, sel.anchorOffset, sel.focusNode, sel.focusOffset] as const) : null;
  block.after(...after);
  block.before(...before);
  if (sel && at && at[0] && at[2]) sel.setBaseAndExtent(at[0], at[1], at[2], at[3]);
}

// Keeps the editor's one signature block and makes every line the person
// added to it or split off it their own text: copies of the block lose the
// class and `data-signature`, lines added at its edges move out of it. A
// block that came with the content (a reopened draft, a page that started
// again) is the first one. Answers the block, or null.
export function keep_signature_block(editor: HTMLElement): Element | null {
  const known = signatures.get(editor);
  const blocks = Array.from(editor.querySelectorAll('.qv-signature, [data-signature]'));
  const sig = known && editor.contains(known.block) ? known : blocks[0] ? placed(blocks[0]) : null;
  for (const copy of blocks) {
    if (copy === sig?.block) continue;
    copy.classList.remove('qv-signature');
    if (copy.getAttribute('class') === '') copy.removeAttribute('class');
    copy.removeAttribute('data-signature');
  }
  if (sig) {
    move_added_lines_out(sig);
    signatures.set(editor, sig);
  } else signatures.delete(editor);
  return sig?.block ?? null;
}

// The signature picker's action on the editor element.
export function place_signature(
  editor: HTMLElement,
  block: string,
  opts: {
    placeAboveQuote: boolean;
    dark: boolean;
    plain: boolean;
    strip_neutral_colors: (html: string) => string;
    // The editor's sanitiser: what enters the editor passes it.
    sanitize: (html: string) => string;
  },
): void {
  const doc = editor.ownerDocument;
  // A template's content is inert: nothing in it loads or runs.
  const fragment = (html: string) => {
    const t = doc.createElement('template');
    t.innerHTML = opts.sanitize(html);
    return t.content;
  };
  let block_placed: Element | null = null;
  const existing = keep_signature_block(editor);
  if (existing) {
    if (block) {
      const f = fragment(block);
      block_placed = f.firstElementChild;
      existing.replaceWith(f);
    } else existing.remove();
  } else if (block) {
    const header = editor.querySelector('[data-quote-header]');
    const f = fragment(block);
    block_placed = f.firstElementChild;
    if (header && opts.placeAboveQuote) {
      f.appendChild(doc.createElement('br'));
      header.parentNode!.insertBefore(f, header);
    } else {
      editor.appendChild(doc.createElement('br'));
      editor.appendChild(f);
    }
  }
  if (block_placed && opts.dark) {
    const light = block_placed;
    const f = fragment(opts.strip_neutral_colors(light.outerHTML));
    block_placed = f.firstElementChild;
    light.replaceWith(f);
  }
  if (block_placed) signatures.set(editor, placed(block_placed));
  else signatures.delete(editor);
  if (opts.plain) strip_formatting(editor);
}
