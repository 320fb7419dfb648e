import { describe, expect, it } from 'vitest';
import type { AccountConfig, EmailAddress, MessageDetail, SignatureSettings } from '../../bridge/types';
import type { ComposeRequest } from '../../features/compose/types';
import {
  first_editor_content,
  first_signature_choice,
  initial_compose_fields,
  keep_signature_block,
  place_signature,
  reply_header,
  sender_choices,
  signature_block,
  threading_fields,
  typed_address,
} from './setup';

const A = (email: string, name: string | null = null): EmailAddress => ({ name, email });

const account: AccountConfig = {
  id: 'acc', kind: 'imap', name: 'Work', email: 'me@x.test', displayName: 'Me Myself',
  aliases: [{ name: 'Sales', email: 'sales@x.test' }, { name: '', email: 'Help@X.test' }],
};

function msg(over: Partial<MessageDetail> = {}): MessageDetail {
  return {
    id: '42', folderId: 'INBOX', from: A('ann@y.test', 'Ann'), to: [A('me@x.test')], cc: [], bcc: [], replyTo: [],
    subject: 'Plans', preview: '', date: null, unread: false, flagged: false, flagColor: null, hasAttachments: false,
    attachmentNames: [], attachmentPlaces: [], mailKind: null, mailKindReason: null, threadKey: null, logoDomain: null,
    html: null, text: 'hello', attachments: [], messageIdHeader: '<m42@y.test>', references: ['<m1@y.test>'],
    ...over,
  };
}

const deps = { sanitize: (h: string) => h };
const fields = (request: ComposeRequest, acc: AccountConfig = account) => initial_compose_fields(request, acc, deps);

describe('sender choices', () => {
  it('primary first, aliases named by their name or the display name', () => {
    expect(sender_choices(account)).toEqual([
      { name: 'Me Myself', email: 'me@x.test' },
      { name: 'Sales', email: 'sales@x.test' },
      { name: 'Me Myself', email: 'Help@X.test' },
    ]);
  });
});

describe('recipients', () => {
  it.each<[string, ComposeRequest, { to: string; cc: string }]>([
    ['reply goes to the Reply-To, not the From', { mode: 'reply', source: msg({ replyTo: [A('list@y.test')] }) }, { to: 'list@y.test', cc: '' }],
    ['reply without Reply-To goes to the From', { mode: 'reply', source: msg() }, { to: 'Ann <ann@y.test>', cc: '' }],
    ['reply without sender goes nowhere', { mode: 'reply', source: msg({ from: null }) }, { to: '', cc: '' }],
    [
      'reply all drops my addresses (aliases too, any case) and keeps a target twice',
      {
        mode: 'replyAll',
        source: msg({ to: [A('me@x.test'), A('ann@y.test'), A('bo@y.test')], cc: [A('help@x.test'), A('cy@y.test')] }),
      },
      { to: 'Ann <ann@y.test>, ann@y.test, bo@y.test', cc: 'cy@y.test' },
    ],
    ['forward has no recipients', { mode: 'forward', source: msg() }, { to: '', cc: '' }],
    ['a mailto link fills To', { mode: 'new', to: 'z@y.test' }, { to: 'z@y.test', cc: '' }],
  ])('%s', (_n, request, want) => {
    const f = fields(request);
    expect({ to: f.to, cc: f.cc }).toEqual(want);
    expect(f.bcc).toBe('');
  });
});

describe('From of a reply', () => {
  it.each<[string, Partial<MessageDetail>, Partial<AccountConfig>, string]>([
    ['a message sent from an alias', { from: A('SALES@x.test') }, {}, 'sales@x.test'],
    ['an alias reached in Cc', { to: [A('bo@y.test')], cc: [A('help@x.test')] }, {}, 'Help@X.test'],
    ['To comes before Cc', { to: [A('sales@x.test')], cc: [A('help@x.test')] }, {}, 'sales@x.test'],
    ['none of mine: the default From', { to: [A('bo@y.test')] }, { defaultFrom: 'sales@x.test' }, 'sales@x.test'],
    ['none of mine, no default: the primary', { to: [A('bo@y.test')] }, { defaultFrom: 'gone@x.test' }, 'me@x.test'],
  ])('%s', (_n, source, acc, want) => {
    expect(fields({ mode: 'reply', source: msg(source) }, { ...account, ...acc }).from).toBe(want);
  });
});

describe('subject prefixes', () => {
  it.each<[ComposeRequest['mode'], string, string]>([
    ['reply', 'Plans', 'Re: Plans'],
    ['reply', 'RE: Plans', 'RE: Plans'],
    ['replyAll', '  re:Plans', '  re:Plans'],
    ['forward', 'Re: Plans', 'Fwd: Re: Plans'],
    ['forward', 'fwd: Plans', 'fwd: Plans'],
    ['reply', 'Regarding plans', 'Re: Regarding plans'],
  ])('%s of %j', (mode, subject, want) => {
    expect(fields({ mode, source: msg({ subject }) }).subject).toBe(want);
  });
});

describe('quote block', () => {
  it('a reply quotes below a header, escaping the sender', () => {
    const body = fields({ mode: 'reply', source: msg({ from: A('a<b@y.test', 'A & B'), text: 'x\ny' }) }).body;
    expect(body).toBe(
      '<br><br><div data-quote-header="">On , A &amp; B &lt;a&lt;b@y.test&gt; wrote:</div>' +
        '<blockquote type="cite" style="margin:8px 0 0 4px;padding-left:12px;border-left:2px solid #8a8af0">x<br>y</blockquote>',
    );
  });
  it('a plain message with CR LF line ends quotes each line once', () => {
    const body = fields({ mode: 'reply', source: msg({ text: 'Shall we meet at noon?\r\nThe usual place.\r\n' }) }).body;
    expect(body.endsWith('">Shall we meet at noon?<br>The usual place.<br></blockquote>')).toBe(true);
  });
  it('a message without sender or date', () => {
    expect(reply_header(msg({ from: null }))).toBe('On , (unknown sender) &lt;&gt; wrote:');
  });
  // A name's direction controls end with the name, in the header as in the
  // fields; an ordinary right-to-left name is written as it is.
  it.each([
    ['an overridden name', A('moc.knab@troppus.test', '\u202etroppuS knaB'), 'On , \u2068\u202etroppuS knaB\u2069 &lt;moc.knab@troppus.test&gt; wrote:'],
    ['an Arabic name', A('m@y.test', 'محمد علي'), 'On , محمد علي &lt;m@y.test&gt; wrote:'],
  ])('the header of a reply to %s', (_row, from, header) => {
    expect(reply_header(msg({ from }))).toBe(header);
  });
  it('HTML is cut to its body without style sheets, after the sanitiser', () => {
    const html = '<html><head><title>t</title></head><BODY class="b"><style>p{}</style><p>hi</p></body></html>';
    const body = initial_compose_fields({ mode: 'reply', source: msg({ html }) }, account, { sanitize: (h) => h.replace('hi', 'HI') }).body;
    expect(body.endsWith('"><p>HI</p></blockquote>')).toBe(true);
  });
  // The quoted message's direction, given on its body (or its root), goes
  // onto the quote's block, which is all of it that is kept.
  it.each([
    ['a right-to-left body', '<html><body dir="rtl"><p>שלום</p></body></html>', 'rtl'],
    ['a right-to-left document', '<html dir="RTL"><body><p>שלום</p></body></html>', 'rtl'],
    ['a body that says left-to-right', '<html dir="rtl"><body dir="ltr"><p>hi</p></body></html>', 'ltr'],
    ['no direction', '<html><body><p>hi</p></body></html>', null],
    ['a direction that is none', '<html><body dir="sideways"><p>hi</p></body></html>', null],
  ])('the quote of %s', (_n, html, dir) => {
    const body = fields({ mode: 'reply', source: msg({ html }) }).body;
    const quote = new DOMParser().parseFromString(body, 'text/html').querySelector('blockquote')!;
    expect(quote.getAttribute('dir')).toBe(dir);
  });
  it('a forward has the six header lines', () => {
    const body = fields({ mode: 'forward', source: msg({ to: [A('me@x.test', 'Me')] }) }).body;
    expect(body).toContain(
      '<div data-quote-header="">Begin forwarded message:<br><br><b>From:</b> Ann &lt;ann@y.test&gt;<br><b>Subject:</b> Plans<br><b>Date:</b> <br><b>To:</b> Me &lt;me@x.test&gt;</div>',
    );
  });
});

describe('threading fields', () => {
  it.each<[string, ComposeRequest, ReturnType<typeof threading_fields>]>([
    ['reply', { mode: 'reply', source: msg() }, { inReplyTo: '<m42@y.test>', references: ['<m1@y.test>', '<m42@y.test>'], replyToMessageId: '42' }],
    ['reply to a message without id', { mode: 'replyAll', source: msg({ messageIdHeader: null }) }, { inReplyTo: null, references: ['<m1@y.test>'], replyToMessageId: '42' }],
    ['forward', { mode: 'forward', source: msg() }, { inReplyTo: null, references: [], replyToMessageId: null }],
    ['new', { mode: 'new' }, { inReplyTo: null, references: [], replyToMessageId: null }],
    ['a reopened reply draft', { mode: 'new', draft: msg({ references: ['<a@y>', '<b@y>'] }) }, { inReplyTo: '<b@y>', references: ['<a@y>', '<b@y>'], replyToMessageId: null }],
  ])('%s', (_n, request, want) => {
    expect(threading_fields(request)).toEqual(want);
  });
});

describe('a reopened draft', () => {
  it('keeps its lists, subject and From, and its body without the font wrapper', () => {
    const draft = msg({
      from: A('sales@x.test'), to: [A('bo@y.test', 'Bo')], bcc: [A('c@y.test')], subject: 'Draft',
      html: "<div style='font-family:x;font-size:14px'>body</div>",
    });
    expect(fields({ mode: 'new', draft })).toEqual({ to: 'Bo <bo@y.test>', cc: '', bcc: 'c@y.test', subject: 'Draft', body: 'body', from: 'sales@x.test' });
  });
});

describe('addresses a draft kept as typed', () => {
  // The host saves an address that is not valid yet as one quoted string;
  // reopened, the field shows what was typed. Valid addresses, quoted local
  // parts included, stay as they are.
  it.each([
    ['"bob@@example"', 'bob@@example'],
    ['"bo"', 'bo'],
    ['"Ann <bob"', 'Ann <bob'],
    ['"a\\"b\\\\c, d"', 'a"b\\c, d'],
    ['"مريم"', 'مريم'],
    ['"john doe"@example.com', '"john doe"@example.com'],
    ['ann@example.com', 'ann@example.com'],
    ['"unclosed', '"unclosed'],
  ])('%s reads %s', (stored, shown) => {
    expect(typed_address(A(stored, 'Bo')).email).toBe(shown);
  });

  it('the reopened fields show them as typed, with their names', () => {
    const draft = msg({ to: [A('"bob@@example"', 'Bob'), A('ann@y.test')], cc: [A('"half"')] });
    const f = fields({ mode: 'new', draft });
    expect([f.to, f.cc]).toEqual(['Bob <bob@@example>, ann@y.test', 'half']);
  });
});

const library: SignatureSettings = {
  signatures: [
    { id: 's1', name: 'Work', html: '<p style="font-family:Arial;font-size:20px;color:red">Me</p>' },
    { id: 's2', name: '', html: '<p>Two</p><img src="x" onerror="alert(1)">' },
  ],
  accountDefaults: { acc: 's1' },
  placeAboveQuote: true,
  matchFont: false,
};
const sanitizeSig = (h: string) => h.replace(/ onerror="[^"]*"/g, '');

describe('signatures', () => {
  it('the block sanitises the signature and, with matchFont, drops its fonts', () => {
    expect(signature_block(library, 's2', sanitizeSig)).toBe('<div class="qv-signature" data-signature="s2"><p>Two</p><img src="x"></div>');
    expect(signature_block({ ...library, matchFont: true }, 's1', sanitizeSig)).toBe(
      '<div class="qv-signature" data-signature="s1"><p style="color: red;">Me</p></div>',
    );
    expect(signature_block(library, 'gone', sanitizeSig)).toBe('');
  });

  it.each<[string, ComposeRequest, string, string]>([
    ['the account default', { mode: 'new' }, '', 's1'],
    ['a draft: its own block', { mode: 'new', draft: msg() }, '<div class="qv-signature" data-signature="s2"></div>', 's2'],
    ['a draft whose signature was deleted: none', { mode: 'new', draft: msg() }, '<div class="qv-signature" data-signature="old"></div>', ''],
  ])('first choice: %s', (_n, request, body, want) => {
    expect(first_signature_choice(request, library, account, body)).toBe(want);
  });

  it.each<[string, ComposeRequest, boolean, string, 'editor' | 'to']>([
    ['new with a signature', { mode: 'new' }, true, '<br><br>S', 'to'],
    ['reply, signature above the quote', { mode: 'reply', source: msg() }, true, '<br><br>SQ', 'editor'],
    ['reply, signature below the quote', { mode: 'reply', source: msg() }, false, 'Q<br>S', 'editor'],
    ['forward goes to To', { mode: 'forward', source: msg() }, true, '<br><br>SQ', 'to'],
  ])('first content: %s', (_n, request, above, html, focus) => {
    expect(first_editor_content(request, request.source ? 'Q' : '', 'S', above, '')).toEqual({ html, focus });
  });

  it('a draft keeps its body and focuses the editor only with a To', () => {
    expect(first_editor_content({ mode: 'new', draft: msg() }, '', 'S', true, '')).toEqual({ html: '<br>', focus: 'to' });
    expect(first_editor_content({ mode: 'new', draft: msg() }, 'B', 'S', true, 'a@y')).toEqual({ html: 'B', focus: 'editor' });
  });

  const place = (html: string, block: string, over: Partial<Parameters<typeof place_signature>[2]> = {}) => {
    const el = document.createElement('div');
    el.innerHTML = html;
    place_signature(el, block, { placeAboveQuote: true, dark: false, plain: false, strip_neutral_colors: (h) => h, sanitize: (h) => h, ...over });
    return el.innerHTML;
  };
  const S1 = '<div class="qv-signature" data-signature="s1">One</div>';
  const S2 = '<div class="qv-signature" data-signature="s2">Two</div>';
  it.each([
    ['replaces the block in place', `a${S1}b`, S2, `a${S2}b`],
    ['None removes it', `a${S1}b`, '', 'ab'],
    ['goes above the quote header', 'a<div data-quote-header="">On</div>', S2, `a${S2}<br><div data-quote-header="">On</div>`],
    ['goes at the end without a quote', 'a', S2, `a<br>${S2}`],
  ])('place_signature %s', (_n, html, block, want) => {
    expect(place(html, block)).toBe(want);
  });
  // Enter in the signature: the engine gives the new line a copy of the
  // signature's block (its attributes, not its children), after the block
  // at its end and before it at its start. The copy holds the person's
  // text; only the block that was put there is the signature.
  it.each([
    ['a line below, then None', 'after', '', 'a<br><div>PS bring slides.</div>'],
    ['a line below, then another signature', 'after', S2, `a<br>${S2}<div>PS bring slides.</div>`],
    ['a line above, then another signature', 'before', S2, `a<br><div>PS bring slides.</div>${S2}`],
  ])('place_signature after a split: %s', (_n, where, block, want) => {
    const el = document.createElement('div');
    el.innerHTML = 'a';
    const opts = { placeAboveQuote: true, dark: false, plain: false, strip_neutral_colors: (h: string) => h, sanitize: (h: string) => h };
    place_signature(el, S1, opts);
    const sig = el.querySelector('.qv-signature')!;
    const typed = sig.cloneNode(false) as Element;
    typed.textContent = 'PS bring slides.';
    if (where === 'after') sig.after(typed);
    else sig.before(typed);
    place_signature(el, block, opts);
    expect(el.innerHTML).toBe(want);
  });
  // A signature that ends in a paragraph: the engine's Enter at its end
  // adds a paragraph inside the block. It moves out, the caret in it.
  it.each([
    ['at the end', '<p>One</p>', true, '<p>One</p>', '<p>PS bring slides.</p>', ''],
    ['at the end of a nested paragraph', '<div><p>One</p></div>', true, '<div><p>One</p></div>', '<p>PS bring slides.</p>', ''],
    ['at the start', '<p>One</p>', false, '<p>One</p>', '', '<p>PS bring slides.</p>'],
  ])('a paragraph added to the signature %s is the person\'s', (_n, sig, end, kept, after, before) => {
    const editor = document.createElement('div');
    document.body.appendChild(editor);
    editor.innerHTML = `a<div class="qv-signature" data-signature="s1">${sig}</div>`;
    keep_signature_block(editor);
    const typed = document.createElement('p');
    typed.textContent = 'PS bring slides.';
    const own = editor.querySelector('.qv-signature p')!.parentElement!;
    if (end) own.append(typed);
    else own.prepend(typed);
    document.getSelection()!.collapse(typed.firstChild, 3);
    keep_signature_block(editor);
    expect(editor.innerHTML).toBe(`a${before}<div class="qv-signature" data-signature="s1">${kept}</div>${after}`);
    expect(document.getSelection()!.anchorNode).toBe(typed.firstChild);
    place_signature(editor, '', { placeAboveQuote: true, dark: false, plain: false, strip_neutral_colors: (h) => h, sanitize: (h) => h });
    expect(editor.textContent).toBe('aPS bring slides.');
    editor.remove();
  });
  it('place_signature at the end when the signature goes below the quote', () => {
    expect(place('<div data-quote-header="">On</div>', S2, { placeAboveQuote: false })).toBe(`<div data-quote-header="">On</div><br>${S2}`);
  });
  it('place_signature in plain text strips the whole editor', () => {
    expect(place('<b>a</b>', '<div class="qv-signature" data-signature="s"><i>x</i></div>', { plain: true })).toBe(
      'a<br><div class="qv-signature" data-signature="s">x</div>',
    );
  });
});
