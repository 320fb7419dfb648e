#!/usr/bin/env python3
"""What the reader draws, measured in the real web engine: one table of
message bodies opened in the light and the dark palette, and in the dark
palette on the white sheet (the reader's "White Background for This
Message", and the light reading pane).

The messages lie on a real Dovecot and are opened in the main window's
reader, one app run for the whole table. For every body and sheet it reads
the computed colours WebKit draws each piece of text with (the text's fill,
an SVG text's fill, a transparent fill's shadow, the first line's and the
generated content's colours, over the backgrounds beneath it, gradients
included, through the frame to the reader) and checks their contrast; for
plain-text bodies, that spacing and indentation are drawn as sent and that
quoted lines take the quote colours of their level. While each message
opens, a 20 ms timer runs in the page: a message whose style sheet holds no
brace must not stall it. Long bodies (many short bold words; many quoted
plain lines) open in time in step with their length: 4N words take at most
a few times what N take. A message that animates blurred blocks, however
its rules are weighted, leaves the window its frames and its bridge as
quick as a plain message does, in either theme. Style sheets that messages import come from a
loopback HTTP server the run starts (the page's policy admits styles from
anywhere); with QV_E2E_SHOTS set to a folder, the run saves a screenshot of
each of those messages in every pass.

The layout around them, with the X server's own pointer (xdotool): a
message of 40 paragraphs stays whole in its frame (no scroll bar inside)
while the "Resize message list" separator is dragged 300 px and back, the
window keeping its width. And in the light and the dark palette, with the
window sized to the minimum it declares to the window system, the sidebar
shown and a message open: every control of the reader lies inside the
window and the reader pane, none over another, the date not over the
sender's name, and the reader does not scroll sideways.

Usage: e2e_body_render.py PATH/TO/quorvane
"""
import http.server
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (Checks, Mouse, session_env, show_driver_log, start_display, start_driver,  # noqa: E402
                             tear_down)
from mail_session import WAIT_LIST, Dovecot, message, seed_account  # noqa: E402

# Text that must be readable: WCAG's contrast for body text.
MIN_CONTRAST = 4.5
# The page's timer may lag while a message opens, never by this much.
MAX_STALL_MS = 1000
# The default quote colours (purple, teal, green) as the engine reports them.
QUOTE_RGB = ["rgb(200, 79, 224)", "rgb(63, 182, 236)", "rgb(79, 197, 106)"]


def html(head, body_attrs, body):
    return f"<html><head>{head}</head><body{body_attrs}>{body}</body></html>"


# Subject -> HTML body. Each names the way its colours used to fail.
HTML_ROWS = [
    ("Body whitened inline", html("", ' style="background-color:#ffffff"', "<p>Only the body is white.</p>")),
    ("Body whitened by a rule", html("<style>body{background:#fff}</style>", "", "<p>A rule whitens the body.</p>")),
    ("Root whitened by a rule", html("<style>html{background:#fff}</style>", "", "<p>A rule whitens the root.</p>")),
    ("Body text blackened inline", html("", ' style="color:#000"', "<p>Black text on the body.</p>")),
    ("Body text darkened by a rule", html("<style>body{color:#222}</style>", "", "<p>A rule darkens the text.</p>")),
    ("Link styled black", html("", "", '<p>Read <a href="https://example.org/" style="color:#000">a black link</a>.</p>')),
    ("Class rule marked important",
     html("<style>.note{color:#111 !important}</style>", "", '<p class="note">An important grey.</p><p>Plain.</p>')),
    ("Colourful mail", html("", "", "<p>Colourful:</p><table><tr><td bgcolor='#ffcc00'>yellow cell</td></tr>"
                                    "</table><font color='blue'>blue text</font>")),
    # Newsletters that darken their own page: the white sheet must not hide it.
    ("Page darkened by body attributes",
     html("", ' bgcolor="#111111" text="#eeeeee"',
          '<p><font color="#eeeeee">Light text on a page its body darkens.</font></p>')),
    ("Page darkened by a root rule",
     html("<style>html{background:#000}p{color:#eeeeee}</style>", "", "<p>Light text on a black root.</p>")),
    # Their own dark-mode rules, which only a dark sheet may follow.
    ("Dark-mode rule for the text",
     html("<style>@media (prefers-color-scheme: dark){body{color:#e8eaed}}</style>", "",
          "<p>A dark-mode rule lightens this text.</p>")),
    ("Light and dark schemes",
     html("<style>:root{color-scheme:light dark}</style>", "",
          '<p>Read <a href="https://example.org/">the scheme link</a>.</p>')),
    # Text the dark sheet's colours do not reach.
    ("SVG text", html("", "", '<svg width="360" height="30"><text x="0" y="20">Drawn by SVG, no colour</text></svg>')),
    ("Text fill colour", html("", "", '<p style="-webkit-text-fill-color:#222">A dark text fill.</p>')),
    ("Text drawn by its shadow",
     html("", "", '<p style="-webkit-text-fill-color:transparent;text-shadow:0 0 0 #222">Only the shadow.</p>')),
    ("First-line rule", html("<style>p.first::first-line{color:#222}</style>", "",
                             '<p class="first">A dark first line.</p>')),
    ("Generated text rule", html('<style>p.lead::before{content:"Note: ";color:#222}</style>', "",
                                 '<p class="lead">what follows.</p>')),
    ("Important behind a comment", html("", "", '<p style="color:#111 !/**/important">Important grey.</p>')),
    ("Gradient link button",
     html("", "", '<p><a href="https://example.org/" style="display:inline-block;padding:8px 14px;'
                  'background:linear-gradient(#ffeb3b,#ffd600);color:#000">Yellow button</a></p>')),
    # Style the dark check cannot read here: sheets brought in by @import
    # ("SHEETS/" becomes the loopback server's address) and nested rules.
    ("Imported dark-mode rule",
     html('<style>@import url("SHEETS/dark.css");</style>', "",
          "<table><tr><td bgcolor='#ffcc00'>yellow cell</td></tr></table>"
          '<p class="txt">An imported sheet lightens this text in dark mode.</p>')),
    ("Imported important footer",
     html('<style>@import url("SHEETS/footer.css");</style>', "",
          '<p>Plain text.</p><p class="footer">An imported footer.</p>')),
    ("Nested important rule",
     html("<style>.note{color:#222 !important; @media (min-width: 1px){font-size:15px}}</style>", "",
          '<p class="note">A grey beside a nested rule.</p>')),
]

# The sheets the loopback server serves, and for each the element whose
# colour shows that the engine applied it where it answers light.
SHEETS = {
    "/dark.css": (".txt{color:#333}\n@media (prefers-color-scheme: dark){.txt{color:#e8eaed}}", ".txt", "rgb(51, 51, 51)"),
    "/footer.css": (".footer{color:#555 !important}", ".footer", "rgb(85, 85, 85)"),
}
IMPORTING = {"Imported dark-mode rule": "/dark.css", "Imported important footer": "/footer.css"}

# A style sheet of about 150 KB without a brace.
BRACELESS = ("Style without braces", html("<style>" + "word " * 30000 + "</style>", "", "<p>Style without braces.</p>"))

TABLE = "Name        Qty\nApples       12\nPears         7"
CODE = "def total(items):\n    return sum(items)"
QUOTES = "My answer.\n> level one\n>> level two\n>>> level three\nThe end."
# Subject -> plain-text body and the drawn text it must contain.
PLAIN_ROWS = [
    ("Plain table spacing", TABLE, "Name        Qty"),
    ("Plain indented code", CODE, "\n    return sum(items)"),
    ("Plain quote levels", QUOTES, "> level one"),
]

# A message long enough to scroll the reader, of plain paragraphs that
# rewrap when the frame narrows.
LONG_SUBJECT = "Forty paragraphs"
LONG_BODY = html("", "", "".join(
    f"<p>Paragraph {i + 1}. " + "The quarterly figures arrived late, and the review moved to Thursday. " * 8 + "</p>"
    for i in range(40)) + f"<p>{LONG_SUBJECT}</p>")

# The body frame's drawn height beside its content's, and whether the
# content scrolls inside it.
FRAME_FIT = """
const f = document.querySelector('.reader-body iframe.mail-frame');
const d = f.contentDocument;
const b = f.getBoundingClientRect();
return {frame: Math.round(b.height), width: Math.round(b.width),
        content: Math.ceil(Math.max(d.body.scrollHeight, d.body.getBoundingClientRect().height)),
        inside: d.defaultView.getComputedStyle(d.documentElement).overflowY};
"""

# Every control of the reader's toolbar and header, as drawn: its name and
# rectangle; the window's and the reader pane's rectangles; whether the
# pane scrolls sideways.
CONTROLS = """
const r = e => { const b = e.getBoundingClientRect(); return [b.left, b.top, b.right, b.bottom].map(Math.round); };
const reader = document.querySelector('.reader');
const named = [...reader.querySelectorAll('.reader-toolbar button')].map(e => [e.getAttribute('aria-label') || e.title, r(e)]);
const head = reader.querySelector('.reader-head');
for (const [name, sel] of [['sender', '.reader-from > span'], ['date', '.reader-date > span'], ['Details', '.reader-date button']]) {
  const e = head && head.querySelector(sel);
  if (e) named.push([name, r(e)]);
}
const scroll = reader.querySelector('.reader-scroll');
return {window: [window.innerWidth, window.innerHeight], reader: r(reader), controls: named,
        sideways: scroll ? scroll.scrollWidth - scroll.clientWidth : null,
        sidebar: !!document.querySelector('.sidebar')};
"""


def xdo(env, *args):
    return subprocess.run(["xdotool", *map(str, args)], env=env, capture_output=True, text=True, timeout=30,
                          check=True).stdout


def drag_separator(env, driver, dx):
    """Drags the "Resize message list" separator by dx page pixels with the
    X server's pointer, in steps of 10."""
    mouse = Mouse(env, driver)
    x0, y0 = mouse.origin(driver.run("return window.innerHeight"))
    x, y = driver.run("const b = document.querySelector('[aria-label=\"Resize message list\"]').getBoundingClientRect();"
                      "return [b.left + b.width / 2, b.top + b.height / 2];")
    xdo(env, "mousemove", "--sync", int(x0 + x), int(y0 + y))
    xdo(env, "mousedown", 1)
    step = 10 if dx > 0 else -10
    for i in range(1, abs(dx) // 10 + 1):
        xdo(env, "mousemove", "--sync", int(x0 + x + step * i), int(y0 + y))
        time.sleep(0.02)
    xdo(env, "mouseup", 1)


def settled_fit(driver):
    """The frame's fit once its height stopped changing."""
    last = None
    for _ in range(40):
        time.sleep(0.25)
        fit = driver.run(FRAME_FIT)
        if fit == last:
            return fit
        last = fit
    return last


def separator_drag(env, driver, check):
    """The long message stays whole while the list is resized and back."""
    shown, _ = open_message(driver, LONG_SUBJECT, f"<p>{LONG_SUBJECT}</p>")
    before = shown and settled_fit(driver)
    check("the long message shows whole in its frame",
          before and before["frame"] == before["content"] and before["inside"] != "auto", repr((shown, before)))
    if not before:
        return
    window = driver.run("return window.innerWidth")
    drag_separator(env, driver, 300)
    wider = settled_fit(driver)
    check("after the list is made 300 px wider the message shows whole, the window as it was",
          wider["width"] <= before["width"] - 290 and wider["frame"] == wider["content"] > before["content"] and
          wider["inside"] != "auto" and driver.run("return window.innerWidth") == window, repr((before, wider)))
    drag_separator(env, driver, -300)
    back = settled_fit(driver)
    check("dragged back, the frame takes the message's height again",
          back["frame"] == back["content"] == before["content"] and back["inside"] != "auto", repr((before, back)))


def declared_minimum(env, xid):
    """The window's minimum size as it declares it to the window system."""
    hints = subprocess.run(["xprop", "-id", xid, "WM_NORMAL_HINTS"], env=env, capture_output=True, text=True,
                           timeout=20).stdout
    m = re.search(r"minimum size: (\d+) by (\d+)", hints)
    return (int(m.group(1)), int(m.group(2))) if m else None


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def minimum_size(env, driver, check, name, shots):
    """The reader's controls at the window's declared minimum size."""
    shown = driver.run("return document.querySelector('.reader-subject')?.textContent ?? null") == LONG_SUBJECT
    if not shown:
        shown, _ = open_message(driver, LONG_SUBJECT, f"<p>{LONG_SUBJECT}</p>")
    mouse = Mouse(env, driver)
    geo = dict(line.split("=", 1) for line in xdo(env, "getwindowgeometry", "--shell", mouse.window).split())
    size = declared_minimum(env, mouse.window)
    check(f"{name}: the main window declares a minimum size", shown and size is not None, repr((shown, size)))
    if not shown or not size:
        return
    inner = driver.run("return [window.innerWidth, window.innerHeight]")
    xdo(env, "windowsize", "--sync", mouse.window, *size)
    for _ in range(40):
        time.sleep(0.25)
        if driver.run("return window.innerWidth") != inner[0]:
            break
    time.sleep(0.5)
    seen = driver.run(CONTROLS)
    if shots:
        driver.screenshot(os.path.join(shots, f"render-{name}-minimum-size.png".replace(" ", "_").replace(",", "")))
    w, h = seen["window"]
    pane = seen["reader"]
    outside = [n for n, b in seen["controls"]
               if b[0] < max(0, pane[0]) or b[2] > min(w, pane[2]) or b[1] < max(0, pane[1]) or b[3] > min(h, pane[3])]
    crossed = [(a[0], b[0]) for i, a in enumerate(seen["controls"]) for b in seen["controls"][i + 1:]
               if overlaps(a[1], b[1])]
    labels = [n for n, _ in seen["controls"]]
    want = ["Summarize with AI", "New Message", "More", "sender", "date", "Details"]
    check(f"{name}: at {size[0]}x{size[1]} with the sidebar shown, every reader control is inside the window, "
          "none over another, and the reader does not scroll sideways",
          seen["sidebar"] and all(x in labels for x in want) and not outside and not crossed and seen["sideways"] == 0,
          repr({"outside": outside, "crossed": crossed, "sideways": seen["sideways"], "window": seen["window"],
                "reader": pane, "controls": seen["controls"]}))
    xdo(env, "windowsize", "--sync", mouse.window, geo["WIDTH"], geo["HEIGHT"])
    for _ in range(40):
        time.sleep(0.25)
        if driver.run("return window.innerWidth") == inner[0]:
            break

# Long bodies, each at N and 4N: short bold words (the body's direction once
# resolved by the engine over every inline element), the same in a body
# that asks for dir="auto" itself, and quoted plain lines (one quote span
# per line).
LONG_N = 2500
LONG_ROWS = [(f"Long {kind} {n}", n, kind) for kind in ("words", "auto words", "quotes") for n in (LONG_N, 4 * LONG_N)]
# Opening 4N must not take more than this many times what N takes.
MAX_LONG_RATIO = 7

# Three large blurred, shadowed, gradient blocks rotating without end, by a
# plain rule, an important rule of high weight and an important style
# attribute.
SPIN_BLOCK = ("width:600px;height:300px;margin:20px;background:linear-gradient(45deg,#f06,#48f);"
              "box-shadow:0 0 40px #000;filter:blur(12px) drop-shadow(0 0 20px #f0f)")
ANIMATED = ("Animated blocks", html(
    "<style>@keyframes spin{from{transform:rotate(0)}to{transform:rotate(360deg)}}"
    f".b{{{SPIN_BLOCK};animation:spin 1s linear infinite}}"
    "html body div#two.b{animation:spin .5s linear infinite !important;transition:all 1s !important}</style>", "",
    '<div class="b">one</div><div class="b" id="two">two</div>'
    f'<div style="{SPIN_BLOCK};animation:spin 1s linear infinite !important">three</div>'))
# Ordinary right-to-left and mixed messages, drawn in their direction: the
# body of an unmarked Arabic HTML message right to left; each line of a
# mixed plain message against the side its own text starts from.
DIRECTION_ROWS = [
    ("Arabic without a mark", "html", html("", "", "<p>مرحبا بكم في الاجتماع</p><p>Agenda below.</p>"), "rtl"),
    ("Mixed plain lines", "plain", "שלום לכולם\r\nHello there, all\r\n> ציטוט קצר\r\n> A quoted English line", "rtl"),
]
# The body's direction, and for each line of the text the side it is drawn
# against (its distance from the body's left and right content edges).
DRAWN_DIRECTION = """
const d = document.querySelector('.reader-body iframe.mail-frame').contentDocument;
const box = (d.querySelector('pre') || d.body);
const cs = d.defaultView.getComputedStyle(box);
const edge = box.getBoundingClientRect();
const left = edge.left + parseFloat(cs.paddingLeft), right = edge.right - parseFloat(cs.paddingRight);
const sides = [];
const walker = d.createTreeWalker(d.body, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  let at = 0;
  for (const line of n.nodeValue.split('\\n')) {
    if (line.trim()) {
      const r = d.createRange(); r.setStart(n, at); r.setEnd(n, at + line.length);
      const b = r.getBoundingClientRect();
      sides.push([line.trim(), Math.abs(b.left - left) < 4 ? 'left' : Math.abs(right - b.right) < 4 ? 'right' : 'middle']);
    }
    at += line.length + 1;
  }
}
return {dir: cs.direction, sides};
"""

# With the animated message shown: frames drawn over a second, and a bridge
# call's time, against the same with a plain message shown.
MIN_FRAME_SHARE = 0.5
MAX_CALL_RATIO = 10


class SheetServer(http.server.ThreadingHTTPServer):
    """Loopback server of the imported style sheets; records each path asked for."""
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), SheetHandler)
        self.seen = []


class SheetHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.server.seen.append(self.path)
        sheet = SHEETS.get(self.path)
        body = (sheet[0] if sheet else "").encode()
        self.send_response(200 if sheet else 404)
        self.send_header("Content-Type", "text/css")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


# The computed colour of the first element the selector finds in the frame.
COLOUR_OF = """
const d = document.querySelector('.reader-body iframe.mail-frame').contentDocument;
const el = d.querySelector(arguments[0]);
return el ? getComputedStyle(el).color : null;
"""

# Starts a 20 ms timer, clicks the row and leaves in window.__qvOpen whether
# the frame shows the marker, and the longest gap between the timer's ticks.
OPEN = """
const [subject, marker] = arguments;
const old = document.querySelector('.reader-body iframe.mail-frame');
const oldDoc = old && old.getAttribute('srcdoc');
const row = [...document.querySelectorAll('.list-rows .msg-subject')].find(e => e.textContent === subject);
if (!row) return 'no row: ' + subject;
row.scrollIntoView({block: 'center'});
const state = window.__qvOpen = {done: false, shown: false, stall: 0};
let last = performance.now();
const t0 = last;
const timer = setInterval(() => {
  const now = performance.now();
  state.stall = Math.max(state.stall, now - last);
  last = now;
  const f = document.querySelector('.reader-body iframe.mail-frame');
  const doc = f && f.getAttribute('srcdoc');
  const shown = !!(f && doc !== oldDoc && doc.includes(marker) && f.style.visibility === 'visible');
  if (shown || now - t0 > 90000) {
    clearInterval(timer);
    Object.assign(state, {done: true, shown, ms: now - t0});
  }
}, 20);
row.click();
return null;
"""

# The colours drawn in the frame: for every element holding text of its
# own (and every generated text), the contrast of what paints its glyphs
# (the text fill, an SVG fill, the shadow of a transparent fill, the first
# line's colour) against the backgrounds beneath it (the frame's elements
# with their colours and gradient stops, then the frame and the reader
# around it), outside the quote-coloured lines; the body's rendered text;
# the drawn colour of each quoted line.
MEASURE = """
const f = document.querySelector('.reader-body iframe.mail-frame');
const d = f.contentDocument;
const style = (e, pseudo) => e.ownerDocument.defaultView.getComputedStyle(e, pseudo || null);
function rgba(s) {
  const m = /rgba?\\(([^)]*)\\)/.exec(s || '');
  if (!m) return null;
  const p = m[1].split(/[\\s,\\/]+/).filter(Boolean).map(Number);
  return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
}
const colours = s => (s.match(/rgba?\\([^)]*\\)/g) || []).map(rgba);
const over = (top, under) => [0, 1, 2].map(i => top[i] * top[3] + under[i] * (1 - top[3])).concat([1]);
function luminance(c) {
  const ch = c.slice(0, 3).map(v => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); });
  return 0.2126 * ch[0] + 0.7152 * ch[1] + 0.0722 * ch[2];
}
// Every background a glyph may stand on: each colour layer, and each stop
// of a gradient layer, from the reader inwards.
function backgrounds(el, own) {
  const chain = own ? [own] : [];
  for (let e = el; e; e = e.parentElement || e.ownerDocument.defaultView.frameElement) chain.push(style(e));
  let under = [[255, 255, 255, 1]];
  for (const s of chain.reverse()) {
    const c = rgba(s.backgroundColor);
    if (c && c[3] > 0) under = under.map(u => over(c, u));
    if (/gradient/.test(s.backgroundImage)) {
      const stops = colours(s.backgroundImage).filter(Boolean);
      if (stops.length) under = stops.flatMap(st => under.map(u => over(st, u))).slice(0, 64);
    }
  }
  return under;
}
// What paints the glyphs of a computed style, or null when nothing does.
function ink(s, svg) {
  if (svg) return rgba(s.fill);
  const fill = rgba(s.webkitTextFillColor) || rgba(s.color);
  if (fill && fill[3] === 0 && s.textShadow && s.textShadow !== 'none') return colours(s.textShadow)[0] || fill;
  return fill;
}
let worst = null;
function check(el, s, text, own) {
  const fg = ink(s, el.namespaceURI === 'http://www.w3.org/2000/svg');
  if (!fg) return;
  for (const bg of backgrounds(el, own)) {
    const drawn = over(fg, bg);
    const [a, b] = [luminance(drawn), luminance(bg)].sort((x, y) => y - x);
    const ratio = (a + 0.05) / (b + 0.05);
    if (!worst || ratio < worst.ratio)
      worst = {ratio: Math.round(ratio * 100) / 100, tag: el.tagName.toLowerCase(), text: text.slice(0, 40),
               fg: drawn.slice(0, 3).map(Math.round), bg: bg.slice(0, 3).map(Math.round)};
  }
}
for (const el of [d.body, ...d.body.querySelectorAll('*')]) {
  if (el.closest('.q1, .q2, .q3') || !el.getClientRects().length) continue;
  const own = [...el.childNodes].filter(n => n.nodeType === 3 && n.textContent.trim()).map(n => n.textContent.trim());
  const s = style(el);
  if (own.length) {
    check(el, s, own[0]);
    if (/^(block|list-item|table-cell|inline-block)$/.test(s.display)) check(el, style(el, '::first-line'), own[0]);
  }
  for (const pseudo of ['::before', '::after']) {
    const p = style(el, pseudo);
    if (/^["'].*\\S.*["']$/.test(p.content)) check(el, p, p.content, p);
  }
}
const quoted = [];
const walker = d.createTreeWalker(d.body, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode())
  for (const level of ['> level one', '>> level two', '>>> level three'])
    if (n.textContent.includes(level)) quoted.push([level, style(n.parentElement).color]);
return {cls: f.className, worst, text: d.body.innerText, quoted};
"""

# Puts the open message on the white sheet and waits until the frame shows
# the document it was given.
WHITE = """
const done = arguments[arguments.length - 1];
const b = document.querySelector('button[title="White Background for This Message"]');
if (!b) return done('no button');
b.click();
const t0 = Date.now();
(function poll() {
  const f = document.querySelector('.reader-body iframe.mail-frame');
  const token = f && /data-doc="([^"]+)"/.exec(f.getAttribute('srcdoc') || '');
  const doc = f && f.contentDocument;
  const shown = document.querySelector('button[title="Dark Background"]') && token && doc &&
    doc.documentElement.getAttribute('data-doc') === token[1] && f.style.visibility === 'visible';
  if (shown) return done(null);
  if (Date.now() - t0 > 30000) return done('not shown');
  setTimeout(poll, 50);
})();
"""

# Sets the stored theme and the light reading pane; the reload that
# follows applies them.
THEME = """
const [t, lightReader] = arguments;
const s = JSON.parse(localStorage.getItem('quorvane.settings') || '{}');
s.theme = t;
s.lightReader = lightReader;
localStorage.setItem('quorvane.settings', JSON.stringify(s));
return null;
"""

# The passes: (name, theme, light reading pane, put each message on the white sheet).
PASSES = [
    ("light", "light", False, False),
    ("dark", "dark", False, False),
    ("dark, white sheet", "dark", False, True),
    ("dark, light reading pane", "dark", True, False),
]


# Counts the frames the window draws over a second, then times a bridge
# call (best of three); answers also the frame's running animations.
MOTION = """
const done = arguments[arguments.length - 1];
let frames = 0;
const t0 = performance.now();
(function tick() {
  frames++;
  if (performance.now() - t0 < 1000) return requestAnimationFrame(tick);
  (async () => {
    let call = Infinity;
    for (let i = 0; i < 3; i++) {
      const c0 = performance.now();
      await window.__QUORVANE__.invoke('app_info', {});
      call = Math.min(call, performance.now() - c0);
    }
    const d = document.querySelector('.reader-body iframe.mail-frame').contentDocument;
    const running = d.getAnimations ? d.getAnimations().filter((a) => a.playState === 'running').length : -1;
    done({frames, call, running});
  })().catch((e) => done({error: String(e)}));
})();
"""


def seed(dc, sheets):
    sender = "Ines Sender <ines@example.test>"
    rows = HTML_ROWS + [BRACELESS]
    for i, (subject, body) in enumerate(rows):
        body = body.replace("SHEETS/", sheets + "/")
        date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(time.time() - 600 - 60 * i))
        # The subject closes the body: the reader's frame shows it once the message is in.
        body = body.replace("</body>", f"<p>{subject}</p></body>")
        dc.deliver("INBOX", message(subject, sender, subject + ".", date, html=body))
    for i, (subject, text, _) in enumerate(PLAIN_ROWS):
        date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(time.time() - 60 * i))
        dc.deliver("INBOX", message(subject, sender, text.replace("\n", "\r\n"), date))
    date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(time.time() - 3600))
    dc.deliver("INBOX", message(LONG_SUBJECT, "Marguerite Oyelaran-Castellanos <marguerite@example.test>", "Long.", date,
                                html=LONG_BODY))
    old = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(time.time() - 86400))
    for subject, n, kind in LONG_ROWS:
        if kind != "quotes":
            attrs = ' dir="auto"' if kind == "auto words" else ""
            dc.deliver("INBOX", message(subject, sender, subject, old, html=html("", attrs, "<b>x</b> " * n + f"<p>{subject}</p>")))
        else:
            dc.deliver("INBOX", message(subject, sender, "> x\r\n" * n + subject, old))
    for subject, kind, body, _ in DIRECTION_ROWS:
        if kind == "html":
            dc.deliver("INBOX", message(subject, sender, subject, old, html=body.replace("</body>", f"<p>{subject}</p></body>")))
        else:
            dc.deliver("INBOX", message(subject, sender, body, old))
    subject, body = ANIMATED
    dc.deliver("INBOX", message(subject, sender, subject, old, html=body.replace("</body>", f"<p>{subject}</p></body>")))
    return len(rows) + len(PLAIN_ROWS) + len(LONG_ROWS) + len(DIRECTION_ROWS) + 2


def open_message(driver, subject, marker, took=False):
    """Opens the message; answers (shown, longest timer gap in ms), or with
    `took` (shown, milliseconds from the click until it showed)."""
    try:
        err = driver.run(OPEN, subject, marker)
    except Exception:  # the click itself can hold the page past the driver's wait
        err = None
    if err:
        return False, err
    deadline = time.time() + 120
    while time.time() < deadline:
        try:
            state = driver.run("return window.__qvOpen;")
        except Exception:  # a page that hangs answers no script; ask again
            continue
        if state and state["done"]:
            return state["shown"], round(state["ms"] if took else state["stall"])
        time.sleep(0.1)
    return False, "no answer"


def palette_pass(env, driver, check, name, theme, light_reader, white, count, shots):
    driver.run(THEME, theme, light_reader)
    driver.reload()
    check(f"{name}: the Inbox lists the messages", driver.run_async(WAIT_LIST, count) is True)
    for subject, _ in HTML_ROWS:
        shown, stall = open_message(driver, subject, f"<p>{subject}</p>")
        if shown and white:
            err = driver.run_async(WHITE)
            shown = err is None
            stall = err or stall
        if shown and subject in IMPORTING:
            time.sleep(0.5)  # the imported sheet arrives after the frame shows
        m = driver.run(MEASURE) if shown else {}
        worst = m.get("worst") or {}
        check(f"{name}: {subject}: drawn readable ({m.get('cls')})",
              shown and worst.get("ratio", 0) >= MIN_CONTRAST, repr((shown, stall, worst)))
        if shown and subject in IMPORTING and theme == "light":
            _, selector, colour = SHEETS[IMPORTING[subject]]
            drawn = driver.run(COLOUR_OF, selector)
            check(f"{name}: {subject}: the imported sheet applies", drawn == colour, repr(drawn))
        if shots and shown and (subject in IMPORTING or subject == "Nested important rule"):
            driver.screenshot(os.path.join(shots, f"render-{name}-{subject}.png".replace(" ", "_").replace(",", "")))
    if white or light_reader:
        return
    if theme == "light":
        separator_drag(env, driver, check)
    minimum_size(env, driver, check, name, shots)
    for subject, text, drawn in PLAIN_ROWS:
        shown, stall = open_message(driver, subject, text.split("\n")[-1])
        m = driver.run(MEASURE) if shown else {}
        worst = m.get("worst") or {}
        check(f"{name}: {subject}: drawn as sent and readable",
              shown and drawn in m.get("text", "") and worst.get("ratio", 0) >= MIN_CONTRAST,
              repr((shown, m.get("text"), worst)))
        if subject == "Plain quote levels":
            want = [[">" * (i + 1) + " level " + w, QUOTE_RGB[i]] for i, w in enumerate(["one", "two", "three"])]
            check(f"{name}: {subject}: each quoted line in its level's colour", m.get("quoted") == want,
                  repr(m.get("quoted")))
    subject, _ = BRACELESS
    shown, stall = open_message(driver, subject, f"<p>{subject}</p>")
    check(f"{name}: {subject}: opens without stalling the page (longest timer gap {stall} ms)",
          shown and isinstance(stall, int) and stall < MAX_STALL_MS, repr((shown, stall)))


def long_bodies(driver, check):
    """Each long body at N and 4N, opened in turn twice; the best time of
    each compared as a ratio."""
    best = {}
    for _ in range(2):
        for subject, _n, kind in LONG_ROWS:
            shown, ms = open_message(driver, subject, subject if kind == "quotes" else f"<p>{subject}</p>", took=True)
            if shown:
                best[subject] = min(best.get(subject, ms), ms)
    for kind in ("words", "auto words", "quotes"):
        small, large = best.get(f"Long {kind} {LONG_N}"), best.get(f"Long {kind} {4 * LONG_N}")
        ratio = large / max(small, 1) if small and large else None
        print(f"     long {kind}: {LONG_N} in {small} ms, {4 * LONG_N} in {large} ms")
        check(f"{4 * LONG_N} long {kind} open within {MAX_LONG_RATIO}x the time of {LONG_N}",
              ratio is not None and ratio <= MAX_LONG_RATIO, repr((small, large, ratio)))


def directions(driver, check):
    """Right-to-left and mixed messages as the engine draws them."""
    for subject, kind, body, want in DIRECTION_ROWS:
        marker = f"<p>{subject}</p>" if kind == "html" else "A quoted English line"
        shown, _ = open_message(driver, subject, marker)
        drawn = driver.run(DRAWN_DIRECTION) if shown else {}
        sides = dict(drawn.get("sides", []))
        if kind == "html":
            ok = drawn.get("dir") == want and sides.get("مرحبا بكم في الاجتماع") == "right"
        else:
            ok = drawn.get("dir") == want and sides.get("שלום לכולם") == "right" and \
                sides.get("Hello there, all") == "left" and sides.get("> ציטוט קצר") == "right" and \
                sides.get("> A quoted English line") == "left"
        check(f"{subject}: drawn in its direction", ok, repr(drawn))


def motion(driver, check, name):
    """The window's frames and a bridge call with the animated message shown,
    against a plain message shown."""
    plain_subject = PLAIN_ROWS[0][0]
    shown, _ = open_message(driver, plain_subject, PLAIN_ROWS[0][1].split("\n")[-1])
    plain = driver.run_async(MOTION) if shown else {}
    subject, _ = ANIMATED
    shown, _ = open_message(driver, subject, f"<p>{subject}</p>")
    time.sleep(0.3)
    moving = driver.run_async(MOTION) if shown else {}
    print(f"     {name}: plain message shown {plain}, animated message shown {moving}")
    ok = bool(plain.get("frames")) and bool(moving.get("frames")) and \
        moving["frames"] >= MIN_FRAME_SHARE * plain["frames"] and \
        moving["call"] <= MAX_CALL_RATIO * max(plain["call"], 4) and moving["running"] == 0
    check(f"{name}: the animated message stands still; the window keeps its frames and its bridge",
          ok, repr((plain, moving)))


def main():
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-render-")
    procs = []
    driver = None
    dc = None
    server = SheetServer()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    shots = os.environ.get("QV_E2E_SHOTS")
    try:
        env = session_env(tmp, procs)
        dc = Dovecot()
        count = seed(dc, f"http://127.0.0.1:{server.server_address[1]}")
        seed_account(env, dc)
        start_display(env, procs)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        for name, theme, light_reader, white in PASSES:
            palette_pass(env, driver, check, name, theme, light_reader, white, count, shots)
            if not white and not light_reader:
                motion(driver, check, name)
            if name == "light":
                long_bodies(driver, check)
                directions(driver, check)
        check("the imported sheets were asked for", all(p in server.seen for p in SHEETS), repr(server.seen))
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the render run completed", False, str(e))
        show_driver_log(tmp)
        if dc:
            print(dc.log())
    finally:
        tear_down(tmp, procs, driver, [dc])
        server.shutdown()
        server.server_close()
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
