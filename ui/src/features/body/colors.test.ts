import { describe, expect, it } from 'vitest';
import {
  can_render_dark,
  css_color_keyword,
  declarations_allow_dark,
  is_light_background,
  is_neutral_color,
  is_neutral_text_color,
  parse_css_color,
  parse_style_declarations,
  strip_neutral_colors,
} from './colors';

describe('parse_css_color', () => {
  it.each([
    ['black', [0, 0, 0]],
    [' WindowText ', [0, 0, 0]],
    ['grey', [128, 128, 128]],
    ['silver', [192, 192, 192]],
    ['#abc', [170, 187, 204]],
    ['#FAFAFA', [250, 250, 250]],
    ['#fafafa !important', [250, 250, 250]],
    ['#abcd', null],
    ['#aabbccdd', null],
    ['rgb(1, 2, 3)', [1, 2, 3]],
    ['rgb(1 2 3 / 50%)', [1, 2, 3]],
    ['rgba(10,20,30,0.5)', [10, 20, 30]],
    ['rgba(0, 0, 0, 0)', null],
    ['rgba(0,0,0,0.0)', null],
    ['rgb(1.5, 2, 3)', null],
    ['rgb(50%, 2%, 3%)', null],
    ['hsl(0, 0%, 50%)', null],
    ['red', null],
  ])('%s', (text, rgb) => expect(parse_css_color(text)).toEqual(rgb));
});

describe('colour tests', () => {
  it('keywords', () => {
    expect(css_color_keyword('Transparent')).toBe(true);
    expect(css_color_keyword('currentColor')).toBe(true);
    expect(css_color_keyword('inherited-thing')).toBe(false);
    expect(css_color_keyword('autofill')).toBe(false);
  });
  it.each([
    ['#333', true],
    ['rgb(100, 110, 124)', true],
    ['rgb(100, 110, 125)', false],
    ['red', false],
    ['inherit', true],
  ])('is_neutral_text_color(%s)', (v, yes) => expect(is_neutral_text_color(v)).toBe(yes));
  it.each([
    ['#fafafa', true],
    ['#fafafa url(x.png) no-repeat', false],
    ['linear-gradient(#fff, #fff)', false],
    ['rgba(0, 0, 0, 0)', false],
    ['transparent', true],
    ['#e5e5e5', false],
    ['rgb(230 240 250) none', true],
  ])('is_light_background(%s)', (v, yes) => expect(is_light_background(v)).toBe(yes));
  it('is_neutral_color takes near-white and near-black alike', () => {
    expect(is_neutral_color('#000 ')).toBe(true);
    expect(is_neutral_color('#fff')).toBe(true);
    expect(is_neutral_color('#ffcc00')).toBe(false);
  });
  it('parse_style_declarations', () => {
    expect(parse_style_declarations('Color: #333 !IMPORTANT; ; :x; background:url(a:b)')).toEqual([
      ['color', '#333'],
      ['background', 'url(a:b)'],
    ]);
    expect(declarations_allow_dark([['background-image', 'none'], ['font-size', '40px']])).toBe(true);
    expect(declarations_allow_dark([['background-image', 'url(x)']])).toBe(false);
  });
});

describe('can_render_dark', () => {
  const qualifies =
    '<html><head><style>a:hover{color:red} .x a{color:#f00} p{color:#333}</style></head>' +
    '<body><table style="background:#fafafa"><tr><td><p>Hi</p><a href="x" style="color:red">l</a></td></tr></table></body></html>';
  it.each([
    ['grey text, a near-white table and a red link rule', qualifies, true],
    ['a table cell with bgcolor #ffcc00', qualifies.replace('<td>', '<td bgcolor="#ffcc00">'), false],
    ['a div with an inline background image', qualifies.replace('<p>Hi</p>', '<div style="background-image:url(x.png)">Hi</div>'), false],
    ['a blue font element', qualifies.replace('<p>Hi</p>', '<font color="blue">Hi</font>'), false],
    ['a body text colour', '<body text="#0000ff">x</body>', false],
    ['a background attribute', '<table background="x.png"><tr><td>x</td></tr></table>', false],
    ['a coloured rule in a comment is ignored', '<style>/* p{color:red} */ p{color:#222}</style><p>x</p>', true],
    ['a hyperlink class rule is free', '<style>.MsoHyperlink{color:#0563c1}</style><p>x</p>', true],
    ['a coloured rule for a class is not', '<style>.brand{color:#0563c1}</style><p>x</p>', false],
    // The dark sheet forces its colours with !important; a declaration of the
    // message's own that is !important too can win over them (by weight or
    // when inline), so only a keyword that defers to the dark sheet may be.
    ['a grey class rule marked !important', '<style>.x{color:#111 !important}</style><p class="x">x</p>', false],
    ['a near-white background rule marked !important', '<style>td{background:#fff !IMPORTANT}</style><p>x</p>', false],
    ['a link rule marked !important', '<style>a.x{color:#000 !important}</style><a class="x" href="#">x</a>', false],
    ['an inline !important grey', '<p style="color:#222 !important">x</p>', false],
    ['an inline !important on a link', '<a href="#" style="color:#000 !important">x</a>', false],
    ['an !important colour that defers to its parent', '<style>a[x-apple-data-detectors]{color:inherit !important}</style><p>x</p>', true],
    ['an !important transparent background', '<p style="background-color:transparent !important">x</p>', true],
    ['a near-white body background', '<body style="background-color:#ffffff"><p>x</p></body>', true],
    ['a dark body text colour in a rule', '<style>body{color:#222}</style><p>x</p>', true],
    // What the dark sheet's colours do not reach stays as the message paints
    // it: such a message goes to the white sheet.
    ['SVG text, filled black by default', '<p>x</p><svg width="90" height="20"><text x="0" y="15">Drawn</text></svg>', false],
    ['an SVG image without text', '<p>x</p><svg width="20" height="20"><rect width="20" height="20" fill="#333"/></svg>', true],
    ['a text fill colour', '<p style="-webkit-text-fill-color:#222">x</p>', false],
    ['a text fill colour in a rule', '<style>p{-webkit-text-fill-color:#eee}</style><p>x</p>', false],
    ['a text fill that follows the colour', '<p style="-webkit-text-fill-color:currentcolor">x</p>', true],
    ['a transparent fill drawn by its shadow', '<p style="-webkit-text-fill-color:transparent;text-shadow:0 0 0 #222">x</p>', false],
    ['a text shadow', '<style>h1{text-shadow:1px 1px 2px #111}</style><h1>x</h1>', false],
    ['a first-line rule', '<style>p::first-line{color:#222}</style><p>x</p>', false],
    ['a before rule with the old single colon', '<style>p:before{content:"x";color:#222}</style><p>x</p>', false],
    ['a link after rule', '<style>a::after{content:" >";color:#111}</style><p>x</p>', false],
    ['a pseudo-element rule without colours', '<style>p::before{content:"x";margin:0 4px}</style><p>x</p>', true],
    ['!important split by a comment', '<p style="color:#111 !/**/important">x</p>', false],
    ['!important written with an escape', '<style>.x{color:#111 !\\69mportant}</style><p class="x">x</p>', false],
    ['a property written with an escape', '<p style="c\\olor:#0000ff">x</p>', false],
    ['a link button with a gradient background', '<a href="https://x.org" style="background:linear-gradient(#ff0,#fd0);color:#000">Go</a>', false],
    ['a link button with a background image rule', '<style>a.btn{background-image:url(b.png)}</style><a class="btn" href="x">Go</a>', false],
    ['a link with a plain background colour', '<a href="https://x.org" style="background-color:#fd0;color:#000">Go</a>', true],
    // A sheet brought in from elsewhere cannot be read here: whatever it
    // colours, the message goes to the white sheet.
    ['a style sheet imported by URL', '<style>@import url("https://x.org/dark.css");</style><p>x</p>', false],
    ['an import after a comment and a comment opener', '<style><!-- /* c */ @IMPORT "https://x.org/a.css" screen; --></style><p>x</p>', false],
    ['an import written with an escape', '<style>@\\69mport "https://x.org/a.css";</style><p>x</p>', false],
    ['an import in an SVG style sheet', '<p>x</p><svg><style>@import url(https://x.org/a.css);</style></svg>', false],
    ['the word @import inside a string', '<style>p::before{content:"@import url(x)";margin:0 4px}</style><p>x</p>', true],
    // Nested rules: the declarations of every level are read, each under the
    // nearest selector around it.
    ['an important grey beside a nested rule', '<style>.note{color:#222 !important; @media (min-width: 1px){font-size:15px}}</style><p class="note">x</p>', false],
    ['a colour after a nested rule', '<style>.card{.t{font-weight:bold} color:#1a73e8}</style><p class="card">x</p>', false],
    ['a background in a nested media block', '<style>.x{@media (min-width: 1px){background:#123}}</style><p class="x">x</p>', false],
    ['a nested pseudo-element', '<style>p{margin:0; &::before{content:"x";color:#222}}</style><p>x</p>', false],
    ['grey text with a nested hover rule', '<style>.x{color:#333; &:hover{text-decoration:underline}}</style><p class="x">x</p>', true],
    ['a link colour in a media block nested in a link rule', '<style>a{@media (min-width: 1px){color:#0563c1}}</style><p>x</p>', true],
    ['a closing brace inside a string', '<style>p{content:"}"; color:#1a73e8}</style><p>x</p>', false],
  ])('%s', (_n, html, yes) => expect(can_render_dark(html)).toBe(yes));
});

// The analysis runs on every message opened in the dark palette and on every
// reply or forward edited dark: its time must follow the size of the style
// sheet, whatever the sheet holds.
describe('can_render_dark cost', () => {
  const SIZE = 200_000;
  const fill = (unit: string) => unit.repeat(Math.ceil(SIZE / unit.length)).slice(0, SIZE);
  const best = (html: string) => {
    let t = Infinity;
    for (let i = 0; i < 3; i++) {
      const t0 = performance.now();
      can_render_dark(html);
      t = Math.min(t, performance.now() - t0);
    }
    return t;
  };
  const sheet = `<style>${fill('p.note span { color: #333; margin: 0 }\n')}</style><p>x</p>`;
  const inline = `<div><p style="color: rgb(1, 2, 3)">${fill('x ')}</p></div>`;
  it.each([
    ['style text without a brace', `<style>${fill('word ')}</style><p>x</p>`, sheet],
    ['a run of opening braces', `<style>${fill('{')}</style><p>x</p>`, sheet],
    ['comment openers never closed', `<style>${fill('/*')}</style><p>x</p>`, sheet],
    ['a run of opening brackets', `<style>${fill('(')}</style><p>x</p>`, sheet],
    ['addresses never closed', `<style>p{background:${fill('url(')}}</style><p>x</p>`, sheet],
    ['an rgb() colour with a long run of spaces', `<div><p style="color: rgb(1, 2, 3${fill(' ')}x)">x</p></div>`, inline],
    ['an rgb() colour with a long run of digits', `<div><p style="color: rgb(1, 2, 3 ${fill('7')}x)">x</p></div>`, inline],
  ])('%s costs about what benign mail of the same size costs', { timeout: 60_000 }, (_n, hostile, benign) => {
    expect(Math.abs(hostile.length - benign.length)).toBeLessThan(100);
    const base = best(benign);
    expect(best(hostile) / Math.max(base, 1)).toBeLessThan(10);
  });
});

describe('strip_neutral_colors', () => {
  it('removes neutral colours and empty style attributes, keeps the rest', () => {
    const out = strip_neutral_colors(
      '<p style="color: #000; background-color: #ffffff">a</p><span style="color: red; font-weight: bold">b</span><font color="#111">c</font><font color="green">d</font>',
    );
    expect(out).toBe('<p>a</p><span style="color: red; font-weight: bold">b</span><font>c</font><font color="green">d</font>');
  });
  it('parses without running or loading anything', () => {
    (globalThis as { __stripRan?: number }).__stripRan = 0;
    const out = strip_neutral_colors('<img src="x" onerror="globalThis.__stripRan = 1"><p style="color:#000">x</p>');
    expect(out).toContain('<p>x</p>');
    return new Promise<void>((resolve) =>
      setTimeout(() => {
        expect((globalThis as { __stripRan?: number }).__stripRan).toBe(0);
        resolve();
      }, 50),
    );
  });
});
