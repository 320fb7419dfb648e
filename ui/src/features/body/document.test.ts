import { describe, expect, it } from 'vitest';
import { body_document, body_style, plain_text_html, plan_body, quote_color_css } from './document';
import { clicked_link, route_link } from './links';

const COLORS = ['#c84fe0', '#3fb6ec', '#4fc56a'] as const;
const font = { family: 'georgia', size: 16 };

describe('plain text', () => {
  it('quote levels from the run of ">" signs', () => {
    const html = plain_text_html('> one\n>> two\n> > two too\n>>>> four\nplain <b>', true);
    expect(html.split('\n')).toEqual([
      '<span class="q1">&gt; one</span>',
      '<span class="q2">&gt;&gt; two</span>',
      '<span class="q2">&gt; &gt; two too</span>',
      '<span class="q1">&gt;&gt;&gt;&gt; four</span>',
      'plain &lt;b&gt;',
    ]);
    expect(plain_text_html('> one', false)).toBe('&gt; one');
  });
  // The lines a plain body draws: the document's parser turns every CR LF
  // and lone CR that reaches it into a line end of its own.
  const drawn = (html: string) => new DOMParser().parseFromString(`<pre>${html}</pre>`, 'text/html').querySelector('pre')!.textContent!.split('\n');
  it.each([
    ['LF', '> a\n> b\n\nreply', ['> a', '> b', '', 'reply']],
    ['CR LF', '> a\r\n> b\r\n\r\nreply', ['> a', '> b', '', 'reply']],
    ['lone CR', '> a\r> b\rreply', ['> a', '> b', 'reply']],
    ['mixed', 'hi\r\n> a\n>> b\r> c\r\n\r\n', ['hi', '> a', '>> b', '> c', '', '']],
    ['CR LF nested, last line open', '>> deep\r\n> up\r\nend', ['>> deep', '> up', 'end']],
    ['a blank line kept as one', '> a\r\n\r\n> b', ['> a', '', '> b']],
  ])('each %s line end draws one line, coloured or not', (_, text, lines) => {
    for (const colored of [true, false]) expect(drawn(plain_text_html(text, colored))).toEqual(lines);
    const quoted = drawn(plain_text_html(text, true)).filter((l) => l.startsWith('>'));
    const spans = new DOMParser().parseFromString(`<pre>${plain_text_html(text, true)}</pre>`, 'text/html').querySelectorAll('span');
    expect([...spans].map((s) => s.textContent)).toEqual(quoted);
  });
  it('addresses in plain text are not links', () => {
    expect(plain_text_html('see https://x.org', true)).toBe('see https://x.org');
  });
});

describe('quote colours', () => {
  it('six levels cycle the three colours; deeper quotes keep the sixth rule', () => {
    const css = quote_color_css(COLORS);
    const rules = css.split('\n');
    expect(rules).toHaveLength(9);
    expect(rules[0]).toBe('blockquote{border-left:2px solid #c84fe0 !important;color:#c84fe0 !important;margin-left:0 !important;padding-left:12px !important}');
    expect(rules[5].startsWith('blockquote blockquote blockquote blockquote blockquote blockquote{border-left:2px solid #4fc56a')).toBe(true);
    expect(rules.slice(6)).toEqual(['.q1{color:#c84fe0}', '.q2{color:#3fb6ec}', '.q3{color:#4fc56a}']);
    expect(quote_color_css(null)).toBe('');
  });
  it('a seven-deep quote takes the third colour in a real layout', () => {
    const style = document.createElement('style');
    style.textContent = quote_color_css(COLORS);
    document.head.append(style);
    let html = 'x';
    for (let i = 0; i < 7; i++) html = `<blockquote>${html}</blockquote>`;
    document.body.innerHTML = html;
    const quotes = document.querySelectorAll('blockquote');
    expect(getComputedStyle(quotes[6]).color).toBe('rgb(79, 197, 106)');
    expect(getComputedStyle(quotes[3]).color).toBe('rgb(200, 79, 224)');
    style.remove();
  });
});

describe('the body document', () => {
  it.each<[string, { html: string | null; text?: string | null }, boolean, string]>([
    ['HTML in the light palette: white sheet', { html: '<p style="color:#333">x</p>' }, false, 'white'],
    ['qualifying HTML in the dark palette: dark', { html: '<p style="color:#333">x</p>' }, true, 'dark-html'],
    ['colourful HTML in the dark palette: white sheet', { html: '<p style="color:#ff0000">x</p>' }, true, 'white'],
    ['plain text', { html: '', text: 'hi' }, true, 'plain'],
    ['neither html nor text: an empty block', { html: null, text: null }, false, 'plain'],
  ])('%s', (_n, message, dark, variant) => {
    const plan = plan_body(message, dark, font, COLORS);
    expect(plan.variant).toBe(variant);
    if (variant === 'plain') expect(plan.content.html).toBe(message.text ? `<pre dir="ltr">${message.text}</pre>` : '<pre dir="ltr"></pre>');
  });

  it('style sheets by variant end with the fixed tail', () => {
    const white = body_style('white', false, font, null);
    expect(white.startsWith('@layer{*,::before,::after{animation:none !important;transition:none !important}}\n:root,:root *{color-scheme:light !important}\nhtml,body{margin:0}\n:where(html){background:#fff;color:#111}')).toBe(true);
    expect(white).toContain('font:16px/1.5 Georgia, "Times New Roman", serif');
    expect(white.endsWith('html{overflow-y:hidden !important}')).toBe(true);
    const dark = body_style('dark-html', true, font, COLORS);
    expect(dark).toContain('body *:not(a,blockquote){color:inherit !important');
    expect(dark.indexOf('blockquote{border-left:2px solid #c84fe0')).toBeGreaterThan(dark.indexOf('body *{'));
    expect(body_style('plain', false, font, null)).toContain(':root{color-scheme:light}');
    expect(body_style('plain', false, font, null)).toContain('a{color:#0a66d6}');
  });

  // Every variant stops the sender's animations and transitions with an
  // important rule in a layer of its own, the first the document declares:
  // an important layered rule outweighs every unlayered important one and
  // those of later layers, whatever their selectors' weight.
  it.each<[string, Parameters<typeof body_style>]>([
    ['white sheet', ['white', false, font, null]],
    ['dark HTML', ['dark-html', true, font, COLORS]],
    ['plain, light', ['plain', false, font, COLORS]],
    ['plain, dark', ['plain', true, font, null]],
  ])('the %s sheet holds the sender\'s motion still', (_n, args) => {
    const css = body_style(...args);
    expect(css.startsWith('@layer{*,::before,::after{animation:none !important;transition:none !important}}\n')).toBe(true);
  });

  it('a hostile font choice reaches the style sheet only as an offered size and a cleaned name', () => {
    const css = body_style('white', false, { family: 'custom', size: '9px;}body{display:none' as unknown as number, custom: 'X}</style><script>' }, null);
    expect(css).toContain('font:15px/1.5 "X/stylescript", ');
    expect(css).not.toContain('</style>');
  });

  it('the document carries its token and our head', () => {
    const doc = body_document('abc123', 'p{}', '<html><head><style>q{}</style></head><body>x</body></html>');
    expect(doc.startsWith('<!doctype html><html data-doc="abc123"><head><meta charset="utf-8"><base href="about:srcdoc" target="_blank"><style>p{}</style></head><body dir="ltr">')).toBe(true);
    const parsed = new DOMParser().parseFromString(doc, 'text/html');
    expect(parsed.documentElement.getAttribute('data-doc')).toBe('abc123');
    expect(parsed.querySelectorAll('style').length).toBe(2);
  });

  // A frame given its document as `srcdoc` would resolve "#bottom" against
  // the page that holds it, and following it would load that page into the
  // frame; resolved against the frame's own document it moves the reader.
  it.each([
    ['a link to a place in the message', '#bottom', 'about:srcdoc#bottom'],
    ['a link to the top', '#', 'about:srcdoc#'],
    ['a web link', 'https://x.example/a#b', 'https://x.example/a#b'],
  ])('links resolve in the frame: %s', (_name, href, want) => {
    const doc = body_document('t', '', `<html><body><a href="${href}">x</a></body></html>`);
    expect(new DOMParser().parseFromString(doc, 'text/html').querySelector('a')!.href).toBe(want);
  });
});

// The frame's scheme follows the sheet it is drawn on: the engine answers
// the message's `prefers-color-scheme` queries from the application's theme,
// so the document gets the sheet's answer written in.
describe('colour scheme of the sheet', () => {
  const darkRules =
    '<html><head><style media="(prefers-color-scheme: dark)">p{color:#eee}</style>' +
    '<style>@media (prefers-color-scheme:/**/dark){body{color:#e8eaed}} @media not (PREFERS-COLOR-SCHEME: light){a{color:#9cf}}' +
    ' :root{color-scheme:light dark}</style></head><body><p>x <a href="https://x.org">l</a></p></body></html>';
  const queries = (html: string) =>
    Array.from(new DOMParser().parseFromString(html, 'text/html').querySelectorAll('style')).map((st) => [st.getAttribute('media'), st.textContent]);
  it.each<[string, boolean, string, [string | null, string][]]>([
    ['the white sheet answers light', false, 'white', [
      ['(width < 0)', 'p{color:#eee}'],
      [null, '@media (width < 0){body{color:#e8eaed}} @media not (width >= 0){a{color:#9cf}} :root{color-scheme:light dark}'],
    ]],
    ['the dark sheet answers dark', true, 'dark-html', [
      ['(width >= 0)', 'p{color:#eee}'],
      [null, '@media (width >= 0){body{color:#e8eaed}} @media not (width < 0){a{color:#9cf}} :root{color-scheme:light dark}'],
    ]],
  ])('%s', (_n, dark, variant, want) => {
    const plan = plan_body({ html: darkRules }, dark, font, null);
    expect(plan.variant).toBe(variant);
    expect(queries(plan.html)).toEqual(want);
    // The message's own colour-scheme rule cannot turn the sheet's around.
    expect(plan.style).toContain(`:root,:root *{color-scheme:${dark ? 'dark' : 'light'} !important}`);
  });
  // A sheet the message imports cannot be rewritten; it is brought in only
  // while the engine's own answer is the sheet's, so its queries get the
  // sheet's answer too. A message that imports goes to the white sheet in
  // either palette.
  const imports =
    '<html><head><style>@import url("https://x.org/dark.css"); @IMPORT \'https://x.org/b.css\' screen, (prefers-color-scheme: dark);' +
    ' @import url(https://x.org/c.css) layer(base) supports(display: grid) (min-width: 1px) or (hover);' +
    ' @import "https://x.org/d.css" not print; @import "https://x.org/e.css" not screen and (color);' +
    ' p{content:"@import url(x);"}</style></head><body><p>x</p></body></html>';
  it.each([
    ['in the light palette', false],
    ['in the dark palette', true],
  ])('imported sheets take the white sheet\'s answer %s', (_n, dark) => {
    const plan = plan_body({ html: imports }, dark, font, null);
    expect(plan.variant).toBe('white');
    const C = '(prefers-color-scheme: light)';
    expect(queries(plan.html)).toEqual([
      [null,
        `@import url("https://x.org/dark.css") ${C}; @IMPORT 'https://x.org/b.css' screen and ${C}, ((width < 0)) and ${C};` +
        ` @import url(https://x.org/c.css) layer(base) supports(display: grid) ((min-width: 1px) or (hover)) and ${C};` +
        ` @import "https://x.org/d.css" ${C}; @import "https://x.org/e.css" not all;` +
        ' p{content:"@import url(x);"}'],
    ]);
  });
  it('a message without such queries is shown as sanitised', () => {
    const plan = plan_body({ html: '<p style="color:#333">prefers-color-scheme: dark, in words</p>' }, true, font, null);
    expect(plan.html).toBe(plan.content.html);
  });
});

describe('writing direction', () => {
  // The message's own direction on its html or body element stays (the
  // parser folds those attributes into the frame's document); without one
  // the body is given the direction of its text's first strong letter, as
  // `dir="auto"` would resolve it, but written out: the engine's cost of
  // `dir="auto"` grows with the square of the message. Plain text: the
  // block likewise, and each line by its own text.
  const LONG = 20000;
  type Want = { html: string | null; body: string | null; pre?: string; inner?: string[] };
  it.each<[string, { html: string | null; text?: string | null }, Want]>([
    ['an Arabic message marked rtl on html', { html: '<html dir="rtl" lang="ar"><body><p>مرحبا</p></body></html>' }, { html: 'rtl', body: null }],
    ['marked on body', { html: '<html><body dir="rtl"><p>مرحبا</p></body></html>' }, { html: null, body: 'rtl' }],
    ['an ltr mark is kept too', { html: '<body dir="ltr"><p>مرحبا</p></body>' }, { html: null, body: 'ltr' }],
    ['unmarked HTML, right to left', { html: '<p>مرحبا</p>' }, { html: null, body: 'rtl' }],
    ['unmarked HTML, left to right', { html: '<p>Hello</p>' }, { html: null, body: 'ltr' }],
    ['mixed: Hebrew first', { html: '<p><b>שלום</b> and English</p><p>More English</p>' }, { html: null, body: 'rtl' }],
    ['mixed: English first', { html: '<p>Hello <i>שלום</i></p><p>שלום לכולם</p>' }, { html: null, body: 'ltr' }],
    ['leading neutrals: digits, punctuation, Arabic digits', { html: '<p>12:30 — «٣» !? <span>שלום</span> then English</p>' }, { html: null, body: 'rtl' }],
    ['a right-to-left mark decides', { html: '<p>‏12 items</p>' }, { html: null, body: 'rtl' }],
    ['no letter at all', { html: '<p>1 2 3 — 4</p>' }, { html: null, body: 'ltr' }],
    ['dir only on an inner element', { html: '<div dir="rtl">مرحبا</div>' }, { html: null, body: 'ltr' }],
    ['own-direction, style and bdi text is not read', { html: '<style>p{}</style><div dir="ltr">Hi</div><bdi>Hi</bdi><p>مرحبا Hi</p>' }, { html: null, body: 'rtl' }],
    ['a head title the frame folds into its body', { html: '<html><head><title>שלום</title></head><body><p>Hello</p></body></html>' }, { html: null, body: 'rtl' }],
    ['long: many short words, the first letter at the end', { html: '<b>1</b> '.repeat(LONG) + '<b>مرحبا</b>' }, { html: null, body: 'rtl' }],
    ['the message\'s own auto on body, written out', { html: '<html><body dir="auto"><p>שלום</p></body></html>' }, { html: null, body: 'rtl' }],
    ['its own auto on html, in capitals', { html: '<html DIR=AUTO><head><title>Hi</title></head><body><p>שלום</p></body></html>' }, { html: 'ltr', body: null }],
    ['each line auto, as this app sends it', { html: '<div dir="auto">Hello</div><div dir=\'auto\'>שלום</div><div dir=" auto ">12</div>' }, { html: null, body: 'ltr', inner: ['ltr', 'rtl', 'ltr'] }],
    ['nested: an own direction inside is not read', { html: '<div dir="auto"><span dir="rtl">שלום</span> Hello<div title="x" dir=auto>\u200f!</div></div>' }, { html: null, body: 'ltr', inner: ['ltr', 'rtl', 'rtl'] }],
    ['the first of two dir attributes holds', { html: '<p dir="rtl" dir="auto">Hello</p><p dir="auto" dir="rtl">Hello</p>' }, { html: null, body: 'ltr', inner: ['rtl', 'ltr'] }],
    ['words that only look like the attribute', { html: '<p data-dir="auto">dir="auto" <code>&lt;p dir=auto&gt;</code></p>' }, { html: null, body: 'ltr', inner: [] }],
    ['the words in an attribute\'s value', { html: '<p title=\'a dir="auto" b\' alt="x dir=auto">Hello</p><!-- <p dir=auto> -->' }, { html: null, body: 'ltr', inner: [] }],
    ['long, its own auto on body', { html: '<body dir="auto">' + '<b>1</b> '.repeat(LONG) + '<b>مرحبا</b></body>' }, { html: null, body: 'rtl' }],
    ['plain text, right to left first', { html: null, text: 'مرحبا\nhello' }, { html: null, body: 'rtl', pre: 'rtl' }],
    ['plain text, left to right first', { html: null, text: '> 1\nhello\nمرحبا' }, { html: null, body: 'ltr', pre: 'ltr' }],
    ['plain text without a letter', { html: null, text: '> 12\n\n-- ' }, { html: null, body: 'ltr', pre: 'ltr' }],
    ['long plain text: many quoted lines, the first letter at the end', { html: null, text: '> 1\n'.repeat(LONG) + 'שלום' }, { html: null, body: 'rtl', pre: 'rtl' }],
  ])('%s', (_n, message, want) => {
    const plan = plan_body(message, false, font, COLORS);
    const doc = new DOMParser().parseFromString(body_document('t', plan.style, plan.content.html, plan.content.dir), 'text/html');
    const got: Want = { html: doc.documentElement.getAttribute('dir'), body: doc.body.getAttribute('dir') };
    if (want.inner) got.inner = [...doc.body.querySelectorAll('[dir]')].map((el) => el.getAttribute('dir')!);
    if (!plan.content.isHtml) {
      got.pre = doc.querySelector('pre')!.getAttribute('dir')!;
      expect(plan.style).toContain('unicode-bidi:plaintext');
    }
    expect(got).toEqual(want);
    // Decided once: the document builder, asked without it, decides alike.
    if (plan.content.isHtml) expect(body_document('t', '', plan.content.html)).toBe(body_document('t', '', plan.content.html, plan.content.dir));
    // Nowhere is the engine left to resolve `dir="auto"` over the message,
    // and the name it carried in between is gone.
    expect(doc.querySelectorAll('[dir="auto" i]').length).toBe(0);
    expect(plan.content.html).not.toContain('data-qv');
    if (message.html?.includes('title=\'a')) expect(doc.querySelector('p')!.getAttribute('title')).toBe('a dir="auto" b');
    if (message.html?.includes('data-dir')) expect(plan.content.html).toContain('<p data-dir="auto">dir="auto" <code>&lt;p dir=auto&gt;</code></p>');
  });
});

describe('links', () => {
  it.each([
    ['https://x.org/a', { kind: 'open', url: 'https://x.org/a' }],
    ['HTTP://x.org', { kind: 'open', url: 'HTTP://x.org' }],
    ['tel:+4930123', { kind: 'open', url: 'tel:+4930123' }],
    ['mailto:ann@x.org?subject=Hi', { kind: 'mailto', url: 'mailto:ann@x.org?subject=Hi' }],
    ['ftp://x.org', null],
    ['javascript:alert(1)', null],
    ['data:text/html,x', null],
    ['file:///etc/passwd', null],
    ['relative/path', null],
  ])('route_link(%s)', (href, route) => expect(route_link(href)).toEqual(route));

  it('clicked_link finds the enclosing anchor and leaves fragments alone', () => {
    document.body.innerHTML = '<a href="https://x.org"><b><i id="in">x</i></b></a><a href="#top"><span id="frag">t</span></a><a id="bare">b</a>';
    expect(clicked_link(document.getElementById('in'))).toBe('https://x.org');
    expect(clicked_link(document.getElementById('in')!.firstChild)).toBe('https://x.org');
    expect(clicked_link(document.getElementById('frag'))).toBeNull();
    expect(clicked_link(document.getElementById('bare'))).toBeNull();
    expect(clicked_link(document.body)).toBeNull();
  });
});
