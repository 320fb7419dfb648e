import { describe, expect, it } from 'vitest';
import { sanitize_message_html, sanitize_signature_html } from './sanitize';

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
