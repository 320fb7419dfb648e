import { describe, expect, it } from 'vitest';
import {
  body_content,
  draft_body_html,
  html_to_plain_text,
  line_feeds_to_breaks,
  outgoing_bodies,
  parse_fragment,
  replace_size7_fonts,
  strip_formatting,
  strip_signature_fonts,
} from './convert';

const stripped = (html: string) => {
  const el = parse_fragment(html);
  strip_formatting(el);
  return el.innerHTML;
};
const plain = (html: string) => html_to_plain_text(parse_fragment(html));

describe('strip_formatting', () => {
  it.each([
    ['a link whose text is its address adds nothing', '<a href="https://x.test/">https://x.test/</a>', 'https://x.test/'],
    ['a link with other text keeps the address', '<a href="https://x.test/">site</a>', 'site &lt;https://x.test/&gt;'],
    ['a mailto link shows the bare address', '<a href="mailto:a@x.test">Ann</a>', 'Ann &lt;a@x.test&gt;'],
    ['an anchor in the page adds nothing', '<a href="#top">top</a>', 'top'],
    ['a javascript link adds nothing', '<a href="JavaScript:go()">go</a>', 'go'],
    ['images, style sheets and scripts go', '<p>a<img src="x.png"><style>p{}</style><script>1</script></p>', '<p>a</p>'],
    ['nested inline formatting unwraps inner first', '<b><i>x</i><span style="color:red">y</span></b>', 'xy'],
    ['block structure, markers and styles', '<div style="color:red" class="qv-signature" data-signature="s">x</div>', '<div class="qv-signature" data-signature="s">x</div>'],
    ['quotes stay', '<blockquote type="cite" style="margin:0">q</blockquote>', '<blockquote type="cite">q</blockquote>'],
  ])('%s', (_name, html, want) => {
    expect(stripped(html)).toBe(want);
  });
});

describe('html_to_plain_text', () => {
  it.each([
    ['a quote inside a quote', '<div>hi</div><blockquote><div>one</div><blockquote><div>two</div></blockquote></blockquote>', 'hi\n> one\n>> two'],
    ['an empty quoted line is ">" alone', '<blockquote>a<br><br>b</blockquote>', '> a\n>\n> b'],
    ['three empty lines become one blank line', 'a<br><br><br><br>b', 'a\n\nb'],
    ['no line ends in a space', '<div>a \u00a0</div><div>b\t</div>', 'a\nb'],
    ['no-break spaces become spaces', 'a\u00a0b', 'a b'],
    // Two spaces typed together: the editor keeps one as a no-break space.
    ['two typed spaces stay two', '<div>Third line \u00a0\u6f22\u5b57</div>', 'Third line  \u6f22\u5b57'],
    ['comments give nothing', 'a<!-- c -->b', 'ab'],
    ['list items end their lines', '<ul><li>one</li><li>two</li></ul>', 'one\ntwo'],
    ['trailing white space goes', '<p>x</p><p></p><br>', 'x'],
  ])('%s', (_name, html, want) => {
    expect(plain(html)).toBe(want);
  });

  // What a reply in plain text makes of an HTML message: words that stood
  // in different cells, sections or list parts stay apart.
  it.each([
    ['table cells', '<table><tr><td>Invoice</td><td>4711</td></tr><tr><th>Total</th><td>42 EUR</td></tr></table>', 'Invoice 4711\nTotal 42 EUR'],
    ['a table laid out in its source', '<table>\n <tbody>\n  <tr>\n   <td>Invoice</td>\n   <td>4711</td>\n  </tr>\n </tbody>\n</table>', 'Invoice 4711'],
    ['a cell holding blocks', '<table><tr><td><p>a</p><p>b</p></td><td>c</td></tr></table>', 'a\nb c'],
    ['sections', '<section>Hello</section><article>there</article><footer>Bye</footer>', 'Hello\nthere\nBye'],
    ['a description list', '<dl><dt>When</dt><dd>Friday</dd><dt>Where</dt><dd>Here</dd></dl>', 'When\nFriday\nWhere\nHere'],
    ['a table in a quote', '<blockquote><table><tr><td>Invoice</td><td>4711</td></tr></table></blockquote>', '> Invoice 4711'],
    ['the signature separator keeps its space', '<div>Hi</div><div>-- </div><div>Ann</div>', 'Hi\n-- \nAnn'],
  ])('keeps apart: %s', (_name, html, want) => {
    expect(plain(html)).toBe(want);
  });
});

// Every block starts on a line of its own, also right after text on the
// same level (the engine's editor writes a first line as bare text and each
// line typed after Return as a <div>; webmail writes a message the same
// way), whatever the script.
describe('html_to_plain_text: a block after text', () => {
  it.each([
    ['typed lines in Arabic, Hebrew and Latin with CJK', 'مرحبا بالعالم 123<div>שלום עולם 456</div><div>Third line é 漢字</div>', 'مرحبا بالعالم 123\nשלום עולם 456\nThird line é 漢字'],
    ['a webmail message in Arabic', '<div dir="rtl">مرحبا يا علي،<div>الاجتماع غدا الساعة 10.</div><div>شكرا</div></div>', 'مرحبا يا علي،\nالاجتماع غدا الساعة 10.\nشكرا'],
    ['Japanese text before a paragraph', 'こんにちは<p>会議は明日です。</p>', 'こんにちは\n会議は明日です。'],
    ['Cyrillic inside inline formatting before a block', '<b>Привет</b><div>мир</div>', 'Привет\nмир'],
    ['Greek before a block inside an inline element', 'Γειά<span><div>σου</div></span>', 'Γειά\nσου'],
    ['Hindi before a list', 'नमस्ते<ul><li>एक</li><li>दो</li></ul>', 'नमस्ते\nएक\nदो'],
    ['text before a quote', 'Thai สวัสดี<blockquote>quoted</blockquote>after', 'Thai สวัสดี\n> quoted\nafter'],
    ['a block after text inside a quote', '<blockquote>שלום<div>עולם</div></blockquote>', '> שלום\n> עולם'],
    ['a block after text inside a cell', '<table><tr><td>a<div>b</div></td><td>c</td></tr></table>', 'a\nb c'],
    ['text after a block needs no extra break', '<div>one</div>two', 'one\ntwo'],
    ['an empty block after text ends its line only', 'a<div></div>b', 'a\nb'],
    ['an empty line typed after text stays one empty line', 'a<div><br></div><div>b</div>', 'a\n\nb'],
    ['a line break before a block adds no empty line', 'a<br><div>b</div>', 'a\nb'],
  ])('%s', (_name, html, want) => {
    expect(plain(html)).toBe(want);
  });
});

// The switch from plain text to HTML: plain text shows its line feeds as
// line ends, HTML shows them as spaces, so each becomes a <br>.
describe('line_feeds_to_breaks', () => {
  it.each([
    ['typed lines', 'Line one.\nLine two.\n\nLine four.', 'Line one.<br>Line two.<br><br>Line four.'],
    ['a CR LF is one line end', 'a\r\nb', 'a<br>b'],
    ['lines inside blocks and formatting', '<div>a\nb</div><blockquote>c<b>\nd</b></blockquote>', '<div>a<br>b</div><blockquote>c<b><br>d</b></blockquote>'],
    ['text without line feeds stays', '<div>a b</div><br>c', '<div>a b</div><br>c'],
    ['markup-like text stays text', 'x &lt;b&gt;\ny', 'x &lt;b&gt;<br>y'],
  ])('%s', (_n, html, want) => {
    const el = parse_fragment(html);
    line_feeds_to_breaks(el);
    expect(el.innerHTML).toBe(want);
  });
});

describe('draft_body_html', () => {
  const sanitize = (h: string) => h;
  const t2h = (t: string) => t.replace(/\n/g, '<br>');
  it('steps out of the font wrappers of earlier saves', () => {
    const html =
      "<html><head><style>p{}</style></head><body><div style='font-family:Georgia;font-size:14px'>" +
      "<div style='font-family:Georgia;font-size:14px'>Hello<br>there</div></div></body></html>";
    expect(draft_body_html({ html, text: null }, sanitize, t2h)).toBe('Hello<br>there');
  });
  it('keeps a wrapper that is not the only child', () => {
    const html = "<div style='font-family:x'>a</div><div>b</div>";
    expect(draft_body_html({ html, text: null }, sanitize, t2h)).toBe(html.replace(/'/g, '"'));
  });
  it('a plain draft becomes lines', () => {
    expect(draft_body_html({ html: null, text: 'a\nb' }, sanitize, t2h)).toBe('a<br>b');
    expect(draft_body_html({ html: '', text: null }, sanitize, t2h)).toBe('');
  });
  it('passes the draft through the sanitiser', () => {
    expect(draft_body_html({ html: '<p>x</p>', text: null }, () => '<p>clean</p>', t2h)).toBe('<p>clean</p>');
  });
});

// Sanitised documents as an engine serialises them that leaves "<" and ">"
// bare inside attribute values (the HTML serialiser escaped only "&", the
// no-break space and '"' until recently): the body is found by parsing, not
// by looking for the first ">" after "<body".
describe('body_content', () => {
  it.each([
    ['">" inside an attribute of the body tag', '<html><head></head><body title="x><img src=x onerror=alert(1)>"><p>hi</p></body></html>', '<p>hi</p>'],
    ['"<" inside an attribute within the body', '<html><head></head><body><p title="</body><b>cut</b>">x</p><p>after</p></body></html>', '<p title="&lt;/body&gt;&lt;b&gt;cut&lt;/b&gt;">x</p><p>after</p>'],
    ['a body tag inside a comment of the head', '<html><head><!-- <body class="fake"> --></head><body><p>real</p></body></html>', '<p>real</p>'],
    ['a closing body tag inside a comment', '<html><head></head><body><p>a</p><!-- </body> --><p>b</p></body></html>', '<p>a</p><!-- </body> --><p>b</p>'],
    ['a closing body tag inside CDATA (a bogus comment in HTML)', '<html><head></head><body><p>a</p><![CDATA[</body>]]><p>b</p></body></html>', '<p>a</p><!--[CDATA[</body-->]]&gt;<p>b</p>'],
    ['style sheets in the head and the body go', '<html><head><style>p{}</style></head><body><style title="a>b">p>b{color:red}</style><p>s</p></body></html>', '<p>s</p>'],
    ['a fragment without a body tag', '<p>just</p>', '<p>just</p>'],
  ])('%s', (_name, html, want) => {
    expect(body_content(html)).toBe(want);
  });
});

describe('strip_signature_fonts', () => {
  it('drops families and sizes, keeps colours and weights', () => {
    const out = strip_signature_fonts(
      '<p style="font-family: Arial; font-size: 20px; color: red; font-weight: bold">A</p><font face="Arial" size="5" color="blue">B</font>',
    );
    expect(out).toBe('<p style="color: red; font-weight: bold;">A</p><font color="blue">B</font>');
  });
});

describe('size 7 fonts', () => {
  it('become spans with the chosen pixels, also one from a quoted message', () => {
    const el = parse_fragment('<font size="7">a<b>b</b></font><font size="3">c</font>');
    replace_size7_fonts(el, 18);
    expect(el.innerHTML).toBe('<span style="font-size: 18px;">a<b>b</b></span><font size="3">c</font>');
  });
});

describe('outgoing_bodies', () => {
  const font = { stack: '"Helvetica Neue", Arial', size: 15 };
  it('HTML wraps the content in the writing font with single quotes', () => {
    const el = parse_fragment('<p>Hi</p>') as HTMLDivElement;
    const b = outgoing_bodies(el, 'html', font);
    expect(b.html).toBe(`<div style='font-family:"Helvetica Neue", Arial;font-size:15px'><p dir="auto">Hi</p></div>`);
    expect(outgoing_bodies(parse_fragment('Hi') as HTMLDivElement, 'html', font).html).toBe(
      `<div dir="auto" style='font-family:"Helvetica Neue", Arial;font-size:15px'>Hi</div>`,
    );
    expect(b.text).toBe('Hi');
  });
  it('plain text has no HTML and quotes with prefixes', () => {
    const el = parse_fragment('<div>Hi</div><blockquote>q</blockquote>') as HTMLDivElement;
    expect(outgoing_bodies(el, 'plain', font)).toEqual({ html: '', text: 'Hi\n> q' });
  });
  it('passes the content through the dark-editing transform', () => {
    const el = parse_fragment('<span style="color:#000">x</span>') as HTMLDivElement;
    expect(outgoing_bodies(el, 'html', font, () => 'clean').html).toContain('>clean</div>');
  });
});
