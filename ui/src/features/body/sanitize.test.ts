import { describe, expect, it } from 'vitest';
import { sanitize_compose_html, sanitize_draft_html, sanitize_message_html, sanitize_signature_html, without_motion } from './sanitize';

// What may run script, navigate, submit, load a document or frame, or change
// where relative links go. A sanitized body must hold none of it.
const ACTIVE_TAGS = ['script', 'iframe', 'frame', 'frameset', 'object', 'embed', 'applet', 'base', 'meta', 'link', 'form', 'input', 'button', 'textarea', 'select', 'isindex', 'portal'];
const URL_ATTRS = ['href', 'src', 'action', 'formaction', 'xlink:href', 'poster', 'data', 'background', 'lowsrc', 'dynsrc', 'ping', 'srcset'];

function active_parts(html: string): string[] {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const found: string[] = [];
  for (const el of Array.from(doc.querySelectorAll('*'))) {
    const tag = el.localName;
    if (ACTIVE_TAGS.includes(tag)) found.push(`<${tag}>`);
    for (const a of Array.from(el.attributes)) {
      const name = a.name.toLowerCase();
      if (name.startsWith('on')) found.push(`${tag}[${name}]`);
      // Browsers skip white space and control characters inside a scheme.
      const value = [...a.value].filter((ch) => ch > " ").join("").toLowerCase();
      // An SVG shown as an image never runs script; elsewhere it is a document.
      const svgDoc = tag !== 'img' && value.includes('data:image/svg');
      if (URL_ATTRS.includes(name) && (/(javascript|vbscript|data:text|data:application)/.test(value) || svgDoc))
        found.push(`${tag}[${name}=${a.value}]`);
      if (tag === 'animate' || tag === 'set') found.push(`<${tag}>`);
    }
  }
  return found;
}

describe('hostile HTML comes out of the message profile inert', () => {
  const cases: [string, string][] = [
    ['script element', '<p>hi</p><script>parent.__qvPwned = 1</script>'],
    ['script in the head', '<html><head><script src="https://evil.example/x.js"></script></head><body>x</body></html>'],
    ['event handlers', '<img src="x" onerror="parent.__qvPwned=1"><body onload="x()"><div onmouseover="x()">d</div>'],
    ['javascript: links, any case and padding', '<a href="  JaVaScRiPt:alert(1)">a</a><a href="java&#x09;script:alert(1)">b</a><a href="vbscript:x">c</a>'],
    ['data: URLs that hold documents', '<a href="data:text/html,<script>alert(1)</script>">d</a><iframe src="data:text/html,x"></iframe>'],
    ['SVG with script', '<svg><script>alert(1)</script><a xlink:href="javascript:alert(1)"><text>t</text></a><animate attributeName="href" to="javascript:alert(1)"/></svg>'],
    ['SVG as an image data URL', '<img src="data:image/svg+xml,<svg onload=alert(1)>"><object data="data:image/svg+xml,x"></object>'],
    ['base element', '<html><head><base href="https://evil.example/"></head><body><a href="x">x</a></body></html>'],
    ['meta refresh', '<html><head><meta http-equiv="refresh" content="0;url=https://evil.example/"></head><body>x</body></html>'],
    ['form actions', '<form action="https://evil.example/"><input name="p"><button formaction="javascript:alert(1)">go</button><select><option>a</select><textarea>t</textarea></form>'],
    ['nested frames', '<iframe srcdoc="<script>parent.x=1</script>"></iframe><frameset><frame src="https://evil.example/"></frameset><object data="x"></object><embed src="x">'],
    ['srcset', '<img srcset="javascript:alert(1) 1x, https://x.example/a.png 2x"><picture><source srcset="javascript:alert(1)"></picture>'],
    ['CSS url()', '<div style="background:url(javascript:alert(1))">c</div><style>body{background:url("javascript:alert(2)")}</style>'],
    ['mutation XSS through math and style', '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>'],
    ['noscript and template tricks', '<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript><template><script>alert(1)</script></template>'],
    ['link and import', '<link rel="import" href="https://evil.example/x"><link rel="stylesheet" href="javascript:alert(1)">'],
    ['video poster and sources', '<video poster="javascript:alert(1)"><source src="javascript:alert(1)"></video>'],
  ];
  it.each(cases)('%s', (_name, html) => {
    const out = sanitize_message_html(html);
    expect(active_parts(out)).toEqual([]);
  });
});

describe('message profile', () => {
  it('keeps the whole document, so the head style sheets survive', () => {
    const out = sanitize_message_html('<html><head><style>p{color:#333}</style></head><body><p>x</p></body></html>');
    expect(out.startsWith('<html>')).toBe(true);
    expect(out).toContain('<style>p{color:#333}</style>');
  });
  // Links open apart from the page, without a referrer; a link to a place
  // in the message stays in its frame, whatever target it asked for.
  it.each([
    ['a web link', '<a href="https://ok.example/">ok</a>', 'https://ok.example/', '_blank'],
    ['an image map area', '<map><area href="https://a.example/"></map>', 'https://a.example/', '_blank'],
    ['a mailto link', '<a href="mailto:ann@x.example">Ann</a>', 'mailto:ann@x.example', '_blank'],
    ['a link to a place in the message', '<a href="#bottom">down</a>', '#bottom', '_self'],
    ['a link to the top', '<a href="#">top</a>', '#', '_self'],
    ['an area to a place in the message', '<map><area href="#part2"></map>', '#part2', '_self'],
    ['a place link that asks for a new window', '<a href="#end" target="_blank">end</a>', '#end', '_self'],
    ['a web link that asks for its own window', '<a href="https://ok.example/#x" target="_top">x</a>', 'https://ok.example/#x', '_blank'],
  ])('link targets: %s', (_name, html, href, target) => {
    const doc = new DOMParser().parseFromString(sanitize_message_html(html), 'text/html');
    const el = doc.querySelector('a,area')!;
    expect([el.getAttribute('href'), el.getAttribute('target'), el.getAttribute('rel')]).toEqual([href, target, 'noopener noreferrer']);
  });
  it('keeps the page colours a body gives in its attributes', () => {
    const out = sanitize_message_html('<body bgcolor="#111111" text="#eeeeee" link="#8cf" vlink="#c9f" alink="#fff"><p>x</p></body>');
    const body = new DOMParser().parseFromString(out, 'text/html').body;
    expect(['bgcolor', 'text', 'link', 'vlink', 'alink'].map((a) => body.getAttribute(a))).toEqual(['#111111', '#eeeeee', '#8cf', '#c9f', '#fff']);
  });
  it('leaves remote images as they are', () => {
    expect(sanitize_message_html('<img src="https://img.example/a.png">')).toContain('src="https://img.example/a.png"');
  });
});

describe('signature profile', () => {
  it.each([
    ['style', '<style>p{}</style><p>Ann</p>', '<p>Ann</p>'],
    ['form controls, text areas and lists too', '<p>Ann</p><input><textarea>x</textarea><select><option>o</option></select><button>b</button>', '<p>Ann</p>x<option>o</option>b'],
    ['script and frames', '<p>Ann</p><script>x</script><iframe></iframe>', '<p>Ann</p>'],
    ['a fragment, links made safe', '<a href="https://ann.example/">Ann</a>', '<a href="https://ann.example/" target="_blank" rel="noopener noreferrer">Ann</a>'],
  ])('removes %s', (_n, html, out) => expect(sanitize_signature_html(html)).toBe(out));
});

// What would hand a file of the sender's to the engine's media decoders.
function media_parts(html: string): string[] {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const found = Array.from(doc.querySelectorAll('video, audio, source[src], track, object, embed, [poster]')).map((el) => el.localName);
  return found;
}
const links_of = (html: string) =>
  Array.from(new DOMParser().parseFromString(html, 'text/html').querySelectorAll('a, span')).map((el) => [el.getAttribute('href'), el.textContent]);

describe('media becomes a link the person may open, in every profile', () => {
  const profiles: [string, (html: string) => string][] = [
    ['message', sanitize_message_html],
    ['draft', sanitize_draft_html],
    ['compose', sanitize_compose_html],
    ['signature', sanitize_signature_html],
  ];
  it.each<[string, string, (string | null)[][]]>([
    ['a video between two lines', '<p>Hi</p><video src="http://sender.example/video.mp4"></video><p>Bye</p>',
      [['http://sender.example/video.mp4', '\u25B6 Video: video.mp4']]],
    ['a video with a poster, sources and a track',
      '<video poster="https://s.example/p.gif" controls autoplay><source src="https://s.example/a%20b.webm" type="video/webm"><source src="https://s.example/a.mp4"><track src="https://s.example/t.vtt">Old engine</video>',
      [['https://s.example/a%20b.webm', '\u25B6 Video: a b.webm']]],
    ['audio', '<audio src="https://s.example/song.mp3" autoplay loop></audio>', [['https://s.example/song.mp3', '\u25B6 Audio: song.mp3']]],
    ['a video inline in data', '<video src="data:video/mp4;base64,AAAAIGZ0eXA="></video>', [[null, '\u25B6 Video']]],
    ['a script address', '<video src="javascript:alert(1)"></video><audio><source src="  jAvAsCrIpT:alert(1)"></audio>',
      [[null, '\u25B6 Video'], [null, '\u25B6 Audio']]],
    ['a video in an SVG foreign object', '<svg><foreignObject><video src="https://s.example/v.mp4"></video></foreignObject></svg>', []],
    ['plugins', '<object data="https://s.example/v.mp4" type="video/mp4"></object><embed src="https://s.example/v.mp4">', []],
  ])('%s', (_name, html, links) => {
    for (const [profile, sanitize] of profiles) {
      const out = sanitize(html);
      expect([profile, media_parts(out)]).toEqual([profile, []]);
      expect([profile, links_of(out)]).toEqual([profile, links]);
    }
  });
  it('leaves pictures as they are', () => {
    const html = '<picture><source srcset="https://s.example/a.webp" type="image/webp"><img src="https://s.example/a.png"></picture>';
    expect(sanitize_message_html(html)).toContain('src="https://s.example/a.png"');
  });
});

// The markers the interface gives meaning to, and which profile keeps them:
// the reader and a reply's quote none; a reopened draft and the editor's
// content those of the editor's own blocks (the quote header, the signature
// block); the signature editor none, as a signature's block is made around it.
describe('the app\'s own markers', () => {
  type Kept = [message: string, draft: string, compose: string, signature: string];
  const none: Kept = ['', '', '', ''];
  const editor = (attrs: string): Kept => ['', attrs, attrs, ''];
  it.each<[string, string, Kept]>([
    ['a drag region', '<div data-quorvane-drag-region>words</div>', none],
    ['a drag region in capitals, with a value', '<div DATA-QUORVANE-DRAG-REGION="true">words</div>', none],
    ['any other shell attribute', '<div data-quorvane-whatever="1">words</div>', none],
    ['the quote header', '<div data-quote-header="">On Monday</div>', editor('data-quote-header=""')],
    ['the signature block', '<div class="qv-signature" data-signature="s1">Ann</div>', editor('class="qv-signature" data-signature="s1"')],
    ['another class of the app\'s beside the message\'s own', '<div class="qv-page note">words</div>', ['class="note"', 'class="note"', '', '']],
    ['a class the window\'s style sheet draws', '<div class="modal-backdrop">words</div>', ['class="modal-backdrop"', 'class="modal-backdrop"', '', '']],
    ['the keys\' place of a pane', '<div data-keys-place="list">words</div>', none],
    ['a row\'s id', '<div data-id="7">words</div>', none],
    ['the body document\'s token', '<div data-doc="abc">words</div>', none],
    ['the page\'s root', '<div id="root">words</div>', none],
    ['the first answers', '<div id="first-answers">words</div>', none],
    ['a picture\'s gradient', '<div id="qv-glow">words</div>', none],
    ['the message\'s own id and data', '<div id="part2" data-note="x">words</div>', ['id="part2" data-note="x"', 'id="part2" data-note="x"', 'id="part2" data-note="x"', 'id="part2" data-note="x"']],
  ])('%s', (_name, html, want) => {
    const attrs = (out: string) => {
      const el = new DOMParser().parseFromString(out, 'text/html').body.querySelector('div');
      return el ? Array.from(el.attributes).map((a) => `${a.name}="${a.value}"`).join(' ') : 'gone';
    };
    const got = [sanitize_message_html, sanitize_draft_html, sanitize_compose_html, sanitize_signature_html].map((f) => attrs(f(html)));
    expect(got).toEqual(want);
  });
});

// A sender's animations and transitions never run: the body document's
// sheet stops every one a style rule starts, whatever its weight, and the
// sanitiser takes them out of `style` attributes, which outweigh any rule
// (and in an editor would run the page's own keyframes), and takes out
// the elements that move by themselves. Ordinary declarations stay as
// written.
describe('a sender\'s motion is taken out in every profile', () => {
  const PROFILES = [sanitize_message_html, sanitize_draft_html, sanitize_signature_html, sanitize_compose_html];
  const styleOf = (out: string) => new DOMParser().parseFromString(out, 'text/html').querySelector('p')?.getAttribute('style') ?? null;
  it.each<[string, string, string | null]>([
    ['ordinary declarations stay as written', 'color:#333; margin:0 0 4px;font-family:"Anim Sans"', 'color:#333; margin:0 0 4px;font-family:"Anim Sans"'],
    ['a value that names a motion is no motion', 'font-family:animation, transition;content:"animation:spin 1s"', 'font-family:animation, transition;content:"animation:spin 1s"'],
    ['an animation', 'color:red;animation:qv-spin 1s infinite;margin:0', 'color:red;margin:0'],
    ['marked important, in capitals', 'ANIMATION: spin 1s infinite !important; color:red', ' color:red'],
    ['the longhands and the engine\'s prefix', 'animation-name:spin;-webkit-animation-duration:1s;animation-iteration-count:infinite;color:red', 'color:red'],
    ['a transition', 'transition:transform 2s ease;color:red', 'color:red'],
    ['behind a comment', '/* x */animation:spin 1s infinite;color:red', 'color:red'],
    ['written with escapes', 'an\\69mation:spin 1s;color:red', 'color:red'],
    ['after a ";" inside a string', 'font-family:"a;b";animation:spin 1s', 'font-family:"a;b"'],
    ['after a ";" inside brackets', 'background:url("x;y") no-repeat;transition:all 1s', 'background:url("x;y") no-repeat'],
    ['nothing else left', 'animation:spin 1s infinite', null],
  ])('%s', (_n, style, want) => {
    for (const sanitize of PROFILES) expect(styleOf(sanitize(`<p style='${style}'>x</p>`))).toBe(want);
    expect(without_motion(style)).toBe(want ?? '');
  });
  it.each([
    ['SVG animations', '<svg><rect width="9" height="9"><animateTransform attributeName="transform" type="rotate" dur="1s" repeatCount="indefinite"/><animateMotion dur="1s" path="M0,0 L9,9"/><animateColor/><set attributeName="x" to="1"/></rect></svg>', ['animatetransform', 'animatemotion', 'animatecolor', 'set']],
    ['a marquee keeps its text', '<marquee>moving text</marquee>', ['marquee']],
  ])('%s', (_n, html, gone) => {
    for (const sanitize of PROFILES) {
      const doc = new DOMParser().parseFromString(sanitize(html), 'text/html');
      for (const tag of gone) expect(doc.getElementsByTagName(tag).length).toBe(0);
      if (html.includes('moving text')) expect(doc.body.textContent).toContain('moving text');
    }
  });
});
