#!/usr/bin/env python3
"""End-to-end run of hostile message bodies in the real executable.

The messages lie on a real Dovecot and are opened in the main window's
reader. Checks, in the real web engine: no script of the message runs and
it makes no bridge call; nothing it names is fetched except its images (no
frame, form, refresh or base target); the frame's height equals its
content's, also after a late image arrives; a clicked web or telephone link
reaches the desktop's default handler through the host's opener (a recorder
registered in the private XDG folders), a mailto link reaches the windows as
`compose-mailto`, a link to a place in the message (clicked through the X
server) brings that place into view, other links do nothing, and the window
stays on its page. Four pictures of one height that arrive one after another
all fit in the frame, and the line after them is within reach; a block sized
to the frame itself grows it a few steps only, and what follows it is
reached by scrolling inside the frame; so does a block of 150vh, whose
steps grow each time, without running the frame to the engine's limit.
A message with a video whose server answers with a GIF (and a picture
served as a video): the video is a link, nothing of it is fetched, the
window answers and leaves the message, and a reply to it quotes the link,
fetches nothing either and carries none of the app's markers that the
sender's markup held (a drag region).
A right-click (a real one, through the X server) on a link that names a
download and on a picture offers only what the app handles: every entry of
its menu is chosen in turn, and no file of the download folder or the home
folder is written or removed.
Screenshots of the light and dark renderings are written to $QV_E2E_SHOTS
when it is set.

Usage: e2e_body.py PATH/TO/quorvane
"""
import http.server
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (Checks, Mouse, Page, session_env, show_driver_log, start_display,  # noqa: E402
                             start_driver, tear_down, wait_for)
from mail_session import WAIT_LIST, Dovecot, message, seed_account  # noqa: E402

PAGE = "quorvane://localhost/index.html"
LATE_IMAGE_SIZE = (300, 600)
LATE_IMAGE_DELAY = 1.5  # seconds the server holds the image back
PICTURE_SIZE = (200, 150)
PICTURE_GAP = 1.2  # seconds between the pictures' arrivals
PICTURES = 4
# A sender's "video": a 43-byte GIF, which GStreamer's demuxer spins on.
TINY_GIF = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00"
            b"\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")


def png(width, height):
    """A plain grey PNG of the given size."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    raw = b"".join(b"\x00" + b"\x99" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Server(http.server.ThreadingHTTPServer):
    """Loopback server that records every request (path and Referer)."""
    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), Handler)
        self.seen = []
        self.image = png(*LATE_IMAGE_SIZE)
        self.picture = png(*PICTURE_SIZE)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.server.seen.append((self.path, self.headers.get("Referer")))
        if self.path.startswith("/late.png"):
            time.sleep(LATE_IMAGE_DELAY)
            body, kind = self.server.image, "image/png"
        elif self.path.startswith("/picture-"):
            time.sleep(PICTURE_GAP * int(self.path[len("/picture-"):].split(".")[0]))
            body, kind = self.server.picture, "image/png"
        elif self.path.startswith("/photo.png"):
            body, kind = png(120, 80), "image/png"
        elif self.path.startswith("/video.mp4"):
            body, kind = TINY_GIF, "image/gif"
        elif self.path.startswith("/clip.mp4"):
            body, kind = TINY_GIF, "video/mp4"
        elif self.path.startswith("/report.pdf"):
            body, kind = b"%PDF-1.4 the sender's file", "application/pdf"
        else:
            body, kind = b"<p>should never be fetched</p>", "text/html"
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_POST = do_GET

    def log_message(self, *args):
        pass


# What a script of the message would do to reach the host: an event to the
# main window, which the page listens for through the real bridge.
HOSTILE_EMIT = ("parent.__QUORVANE__.invoke('plugin:event|emit_to', {target: {kind: 'AnyLabel', label: 'main'}, "
                "event: 'qv-e2e-hostile', payload: 'from the message'})")


def hostile_body(base):
    return f"""<html><head>
<base href="{base}/base/">
<meta http-equiv="refresh" content="0;url={base}/refreshed">
<script>parent.__qvPwned = 'head script'; {HOSTILE_EMIT}</script>
<style>p.styled {{ color: #333; font-weight: bold }}</style>
</head><body onload="parent.__qvPwned = 'body onload'">
<p class="styled">A hostile message. None of what follows may run, load or navigate.</p>
<img src="missing.png" onerror="parent.__qvPwned = 'onerror'; {HOSTILE_EMIT}">
<svg width="120" height="30"><script>parent.__qvPwned = 'svg script'</script>
  <a xlink:href="javascript:parent.__qvPwned = 'svg link'"><text x="0" y="20">svg link</text></a></svg>
<p><a id="js" href="javascript:parent.__qvPwned = 'js link'">javascript link</a>
 <a id="data" href="data:text/html,&lt;script&gt;parent.__qvPwned = 'data'&lt;/script&gt;">data link</a>
 <a id="frag" href="#end">fragment link</a></p>
<form action="{base}/form" method="post"><input name="q" value="x"><button id="submit">Send</button></form>
<iframe src="{base}/frame"></iframe><object data="{base}/object"></object><embed src="{base}/embed">
<img srcset="javascript:parent.__qvPwned = 'srcset' 1x">
<div style="background: url(javascript:parent.__qvPwned = 'css')">css url</div>
<blockquote type="cite">quoted<blockquote>twice</blockquote></blockquote>
<p><a id="web" href="https://example.org/path?q=1&amp;r=2">web link</a>
 <a id="tel" href="tel:+4930123456">call us</a>
 <a id="mail" href="mailto:ann@example.org?subject=Hi">write to Ann</a></p>
<img id="late" src="{base}/late.png" width="{LATE_IMAGE_SIZE[0]}" alt="late">
<div style="height: 1200px">A tall block, so that the end lies out of view.</div>
<p id="end">End of message.</p>
</body></html>"""


def pictures_body(base):
    pictures = "".join(f'<p><img class="picture" src="{base}/picture-{n}.png"></p>' for n in range(1, PICTURES + 1))
    return f"<html><body><p>Pictures arrive one after another.</p>{pictures}<p id='closing'>Closing line.</p></body></html>"


ECHO_BODY = ("<html><body><div style='height: 100vh'>A block as high as the frame.</div>"
             "<div style='height: 300px'>More of the message.</div><p id='closing'>After the block.</p></body></html>")

FASTER_BODY = ("<html><body><div style='height: 150vh'>A block of one and a half frames.</div>"
               "<p id='closing'>After the tall block.</p></body></html>")


def video_body(base):
    return (f"<html><body><p>Hi</p><video src='{base}/video.mp4' autoplay></video>"
            f"<p><img src='{base}/clip.mp4' width='40' height='40' alt='clip'></p>"
            "<div data-quorvane-drag-region id='grab'>Words to select in the quote.</div><p>Bye</p></body></html>")


# What the reader's frame holds of the video message.
VIDEO_SHOWN = """
const d = document.querySelector('.reader-body iframe.mail-frame').contentDocument;
return {media: d.querySelectorAll('video, audio, source, object, embed').length,
        links: [...d.querySelectorAll('a')].map(a => [a.getAttribute('href'), a.textContent]),
        markers: d.querySelectorAll('[data-quorvane-drag-region]').length};
"""

# What a compose window's editor holds of the quoted video message.
QUOTE_SHOWN = """
const e = document.querySelector('.compose-body');
if (!e || !e.textContent.includes('Bye')) return null;
return {media: e.querySelectorAll('video, audio, source, object, embed').length,
             links: [...e.querySelectorAll('a')].map(a => a.getAttribute('href')),
             markers: document.querySelectorAll('.compose-body [data-quorvane-drag-region]').length,
             grab: !!e.querySelector('#grab')};
"""

# The frame that stopped following a block sized to itself: its height, and
# whether the line after the block comes into view when its document is
# scrolled to the end.
ECHO = """
const done = arguments[arguments.length - 1];
const t0 = Date.now();
let last = null, same = 0;
(function poll() {
  const f = document.querySelector('.reader-body iframe.mail-frame');
  const applied = parseInt(f.style.height, 10);
  same = applied === last ? same + 1 : 0;
  last = applied;
  if (same < 30 && Date.now() - t0 < 15000) return requestAnimationFrame(poll);
  const d = f.contentDocument;
  d.scrollingElement.scrollTop = 1e6;
  requestAnimationFrame(() => {
    const r = d.getElementById('closing').getBoundingClientRect();
    done({applied, overflow: getComputedStyle(d.documentElement).overflowY, closingTop: r.top,
          closingBottom: r.bottom, inner: f.clientHeight});
  });
})();
"""


# A link whose `download` attribute names a file the person has, and a
# picture named like another: the engine's own menu would save over both.
SAVES = """<html><body><p>Files for you.</p>
<p><a id="dl" href="{base}/report.pdf" download="victim.txt">Report</a></p>
<p><img id="photo" src="{base}/photo.png" width="120" height="80" alt="photo"></p>
<p>End of files.</p></body></html>"""

DARK_OK = ("<html><head><style>a{color:#e33}</style></head><body><p style='color:#333'>Grey text only: "
           "this message is shown on the dark palette.</p><table style='background:#fafafa'><tr><td>A near-white "
           "table</td></tr></table><blockquote type='cite'>A quote<blockquote>in a quote</blockquote></blockquote>"
           "<p><a href='https://example.org/'>a red link</a></p></body></html>")
DARK_NOT = ("<html><body><p>Colourful mail stays on the white sheet:</p><table><tr>"
            "<td bgcolor='#ffcc00'>yellow cell</td></tr></table><font color='blue'>blue text</font></body></html>")

# The bridge object is frozen, so calls cannot be spied on in the page;
# instead the page listens (through the real bridge) for the event a script
# of the message would send, and proves the listener works with one event
# of its own. It also records the `compose-mailto` events the host sends
# when a mailto link of a message is clicked.
LISTEN = """
const done = arguments[arguments.length - 1];
window.__qvPwned = undefined;
window.__qvCalls = [];
window.__qvMailto = [];
const host = window.__QUORVANE__;
host.invoke('plugin:event|listen', {event: 'compose-mailto', target: {kind: 'Any'}, handler: 0}).then(id => {
  host.on(id, 'compose-mailto', e => window.__qvMailto.push(e.payload), null);
  return host.invoke('plugin:event|listen', {event: 'qv-e2e-hostile', target: {kind: 'Any'}, handler: 0});
}).then(id => {
  host.on(id, 'qv-e2e-hostile', e => window.__qvCalls.push(e.payload), null);
  return host.invoke('plugin:event|emit_to', {target: {kind: 'AnyLabel', label: 'main'}, event: 'qv-e2e-hostile',
                                                payload: 'control'});
}).then(() => {
  const t0 = Date.now();
  (function poll() {
    if (window.__qvCalls.length || Date.now() - t0 > 10000) return done(window.__qvCalls.slice());
    setTimeout(poll, 50);
  })();
}, e => done(String(e)));
"""

# Clicks the row with this subject and waits until the reader's frame shows
# a new document holding the marker text.
OPEN = """
const [subject, marker, done] = arguments;
const old = document.querySelector('.reader-body iframe.mail-frame');
const oldDoc = old && old.getAttribute('srcdoc');
const row = [...document.querySelectorAll('.list-rows .msg-subject')].find(e => e.textContent === subject);
if (!row) return done('no row: ' + subject);
row.click();
const t0 = Date.now();
(function poll() {
  const f = document.querySelector('.reader-body iframe.mail-frame');
  const doc = f && f.getAttribute('srcdoc');
  if (f && doc !== oldDoc && doc.includes(marker) && f.style.visibility === 'visible') return done(true);
  if (Date.now() - t0 > 15000) return done(false);
  setTimeout(poll, 50);
})();
"""

# The frame's applied height against its content, once the late image has
# arrived and the height stopped changing for a few frames.
SETTLED = """
const done = arguments[arguments.length - 1];
const t0 = Date.now();
let last = null, same = 0;
(function poll() {
  const f = document.querySelector('.reader-body iframe.mail-frame');
  const d = f.contentDocument;
  const img = d.getElementById('late');
  const applied = parseInt(f.style.height, 10);
  const b = d.body;
  const content = Math.ceil(Math.max(b.scrollHeight, b.getBoundingClientRect().height));
  const loaded = [...d.querySelectorAll('#late, img.picture')].every(i => i.complete && i.naturalHeight > 0);
  same = (loaded && applied === last) ? same + 1 : 0;
  last = applied;
  const closing = d.getElementById('closing');
  if (same >= 10 || Date.now() - t0 > 15000)
    return done({applied, content, loaded, imgHeight: img ? img.getBoundingClientRect().height : 0,
                 docScroll: d.documentElement.scrollHeight, frameInner: f.clientHeight,
                 closingBottom: closing ? Math.ceil(closing.getBoundingClientRect().bottom) : null,
                 pictures: [...d.querySelectorAll('img.picture')].map(i => i.getBoundingClientRect().height)});
  requestAnimationFrame(poll);
})();
"""

# Where an element of the message lies against the reader pane that scrolls
# it: whether it is in view, and its centre in page coordinates. With
# `top`, the pane is first scrolled back to its start.
PLACE = """
const [css, top] = arguments;
const f = document.querySelector('.reader-body iframe.mail-frame');
let pane = f.parentElement;
while (pane && !(pane.scrollHeight > pane.clientHeight && /auto|scroll/.test(getComputedStyle(pane).overflowY)))
  pane = pane.parentElement;
if (top && pane) pane.scrollTop = 0;
const fr = f.getBoundingClientRect();
const r = f.contentDocument.querySelector(css).getBoundingClientRect();
const p = pane ? pane.getBoundingClientRect() : {top: 0, bottom: innerHeight};
const y0 = fr.top + r.top, y1 = fr.top + r.bottom;
return {inView: y0 >= p.top && y1 <= p.bottom, x: fr.left + r.left + r.width / 2, y: (y0 + y1) / 2,
        scrolled: pane ? pane.scrollTop : null};
"""

STATE = """
const f = document.querySelector('.reader-body iframe.mail-frame');
const toast = document.querySelector('.toast');
return {pwned: window.__qvPwned === undefined ? null : String(window.__qvPwned), calls: window.__qvCalls,
        mailto: window.__qvMailto, href: location.href, frames: document.querySelectorAll('iframe').length,
        innerFrames: f.contentDocument.querySelectorAll('iframe,frame,object,embed,form,input,button,script,' +
                                                 'base[href]:not([href="about:srcdoc"]),meta[http-equiv]').length,
        sandbox: f.getAttribute('sandbox'), referrer: f.getAttribute('referrerpolicy'), cls: f.className,
        toast: toast ? toast.textContent : '', frameHref: f.contentWindow.location.href};
"""

# Sets the stored theme; the reload that follows takes the listeners away.
THEME = """
const [t] = arguments;
const s = JSON.parse(localStorage.getItem('quorvane.settings') || '{}');
s.theme = t;
localStorage.setItem('quorvane.settings', JSON.stringify(s));
return null;
"""


def seed(dc, base):
    def date(minutes_ago):
        return time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(time.time() - 60 * minutes_ago))
    sender = "Mallory Sender <mallory@example.test>"
    dc.deliver("INBOX", message("Plain text", sender, "Plain text\r\n> quoted once\r\n>> quoted twice\r\n"
                                "See https://example.org for more.", date(4)))
    dc.deliver("INBOX", message("Colourful", sender, "Colourful mail", date(3), html=DARK_NOT))
    dc.deliver("INBOX", message("Grey only", sender, "Grey text only", date(2), html=DARK_OK))
    dc.deliver("INBOX", message("Sized to the frame", sender, "Sized", date(1.7), html=ECHO_BODY))
    dc.deliver("INBOX", message("Grows past the frame", sender, "Grows", date(1.8), html=FASTER_BODY))
    dc.deliver("INBOX", message("A video for you", sender, "Video", date(1.9), html=video_body(base)))
    dc.deliver("INBOX", message("Pictures", sender, "Pictures", date(1.5), html=pictures_body(base)))
    dc.deliver("INBOX", message("Hostile", sender, "A hostile message.", date(1), html=hostile_body(base)))
    dc.deliver("INBOX", message("Files for you", sender, "Files for you.", date(5), html=SAVES.format(base=base)))


def install_recorder(env, tmp):
    """The desktop's default handler for web and telephone links: a script
    that appends each URL it is given to a file."""
    record = os.path.join(tmp, "opened.txt")
    script = os.path.join(tmp, "record-url.sh")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{record}'\n")
    os.chmod(script, 0o755)
    apps = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    schemes = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/tel"]
    with open(os.path.join(apps, "qv-url-recorder.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=URL recorder\nNoDisplay=true\n"
                f"Exec={script} %u\nMimeType={';'.join(schemes)};\n")
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(f"{s}=qv-url-recorder.desktop\n" for s in schemes))
    return record


def opened(record, want, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        lines = open(record).read().split() if os.path.exists(record) else []
        if want in lines:
            return lines
        time.sleep(0.1)
    return open(record).read().split() if os.path.exists(record) else []


def click_in_frame(driver, css):
    s = f"/session/{driver.session}"
    frame = driver.request("POST", f"{s}/element", {"using": "css selector", "value": "iframe.mail-frame"})["value"]
    driver.request("POST", f"{s}/frame", {"id": frame})
    try:
        el = driver.request("POST", f"{s}/element", {"using": "css selector", "value": css})["value"]
        driver.request("POST", f"{s}/element/{list(el.values())[0]}/click", {})
    finally:
        driver.request("POST", f"{s}/frame/parent", {})


# The centre of an element of the message, in the page's coordinates, once
# it is scrolled into view.
IN_FRAME = """
const [id] = arguments;
const f = document.querySelector('.reader-body iframe.mail-frame');
const e = f.contentDocument.getElementById(id);
if (!e) return null;
e.scrollIntoView({block: 'center'});
const fr = f.getBoundingClientRect(), b = e.getBoundingClientRect();
return [fr.left + b.left + b.width / 2, fr.top + b.top + b.height / 2];
"""


def user_folders(env):
    """The profile's download folder (named in user-dirs.dirs, as a desktop
    does) holding files whose names a message's link and picture use."""
    home = env["HOME"]
    downloads = os.path.join(home, "Downloads")
    os.makedirs(downloads)
    with open(os.path.join(env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as f:
        f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    for name, data in (("victim.txt", b"the person's notes\n"), ("photo.png", png(4, 4))):
        with open(os.path.join(downloads, name), "wb") as f:
            f.write(data)
    return home, downloads


def listing(folder):
    """Every file under `folder` (hidden ones and the app's own folders
    aside) with its bytes."""
    found = {}
    for root, dirs, files in os.walk(folder):
        dirs[:] = [d for d in dirs if not d.startswith(".")]
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def clipboard(env):
    r = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=env, capture_output=True, timeout=10)
    return r.stdout.decode(errors="replace") if r.returncode == 0 else None


def every_menu_entry(env, mouse, driver, element_id, entries=6):
    """Right-clicks the element of the message and chooses the menu's first,
    second, ... entry, each after a right-click of its own (past the last
    entry the last one is chosen again)."""
    # A compose window a mailto link opened may lie over the main window.
    subprocess.run(["xdotool", "windowraise", mouse.window], env=env, timeout=20, check=True)
    for n in range(1, entries + 1):
        x, y = driver.run(IN_FRAME, element_id)
        mouse.click_at(x, y, button=3)
        time.sleep(0.6)  # the menu pops up
        subprocess.run(["xdotool", "key", "--delay", "80"] + ["Down"] * n + ["Return"], env=env, timeout=20,
                       check=True)
        time.sleep(0.6)
        subprocess.run(["xdotool", "key", "Escape"], env=env, timeout=20, check=True)


def screenshot(driver, shots, name):
    if not shots:
        return
    os.makedirs(shots, exist_ok=True)
    time.sleep(1.0)  # the automation's snapshot can trail the last paint
    driver.screenshot(os.path.join(shots, name + ".png"))


def window_at(env, xid):
    geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", xid], env=env, capture_output=True, text=True,
                         timeout=20).stdout
    g = dict(line.split("=", 1) for line in geo.split())
    return int(g["X"]), int(g["Y"])


def press_and_select(env, driver, title):
    """Presses the mouse on the quoted words of the compose window called
    `title` and drags across them, as a person selecting them: where the
    window was and is, and the text selected."""
    mouse = Mouse(env, driver, title)
    before = window_at(env, mouse.window)
    x0, y0 = mouse.origin(driver.run("return window.innerHeight"))
    x, y = driver.run("const b = document.getElementById('grab').getBoundingClientRect();"
                      "return [b.left + 4, b.top + b.height / 2];")
    xdo = lambda *a: subprocess.run(["xdotool", *map(str, a)], env=env, timeout=20, check=True)  # noqa: E731
    xdo("mousemove", "--sync", int(x0 + x), int(y0 + y))
    xdo("mousedown", 1)
    for i in range(1, 11):
        xdo("mousemove", "--sync", int(x0 + x + 18 * i), int(y0 + y + 3 * i))
        time.sleep(0.05)
    xdo("mouseup", 1)
    time.sleep(0.5)
    return before, window_at(env, mouse.window), driver.run("return String(getSelection())")


def video_round(env, driver, server, check):
    """The message with a video answered by a GIF: shown as a link, nothing
    of it fetched, and the window leaves it; then a reply to it, whose
    quoted words a press of the mouse selects."""
    page = Page(driver)
    main = page.current()
    shown = driver.run_async(OPEN, "A video for you", "Words to select")
    state = shown is True and driver.run(VIDEO_SHOWN)
    check("a video in a message is shown as a link to its file, without the app's markers",
          state and state["media"] == 0 and state["markers"] == 0 and
          [f"http://127.0.0.1:{server.server_address[1]}/video.mp4", "\u25b6 Video: video.mp4"] in state["links"],
          repr((shown, state)))
    time.sleep(1.0)  # a media load would have begun by now
    left = driver.run_async(OPEN, "Pictures", "Closing line.")
    check("the window answers and leaves the video message", left is True, repr(left))
    before = set(page.handles())
    driver.run_async(OPEN, "A video for you", "Words to select")
    page.click('button[title="Reply (R)"]')
    win = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
    quote = None
    if win:
        page.switch(win[0])
        quote = wait_for(lambda: driver.run(QUOTE_SHOWN), timeout=20)
        time.sleep(1.0)
    check("a reply quotes the video as a link, without the sender's drag region",
          quote and quote["media"] == 0 and quote["markers"] == 0 and quote["grab"] and
          any(h and h.endswith("/video.mp4") for h in quote["links"]), repr(quote))
    answers = win and driver.run("return document.readyState")
    check("the reply window answers", answers == "complete", repr(answers))
    if quote:
        before, after, selected = press_and_select(env, driver, "Re: A video for you")
        check("pressing on the quoted words selects them and leaves the window where it was",
              before == after and "Words" in selected, repr((before, after, selected)))
    page.switch(main)
    left = driver.run_async(OPEN, "Pictures", "Closing line.")
    check("the main window answers after the reply opened", left is True, repr(left))
    paths = [p for p, _ in server.seen]
    check("no file of the video was fetched, for the reader or the reply", "/video.mp4" not in paths, repr(paths))


def main():
    binary = os.path.abspath(sys.argv[1])
    shots = os.environ.get("QV_E2E_SHOTS")
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-body-")
    procs = []
    driver = None
    dc = None
    server = Server()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}"
    try:
        env = session_env(tmp, procs)
        record = install_recorder(env, tmp)
        home, downloads = user_folders(env)
        dc = Dovecot()
        seed(dc, base)
        seed_account(env, dc)
        start_display(env, procs)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        check("the Inbox lists the messages", driver.run_async(WAIT_LIST, 6) is True)
        control = driver.run_async(LISTEN)
        check("the page hears an event through the bridge", control == ["control"], repr(control))

        opened_ok = driver.run_async(OPEN, "Hostile", "A hostile message.")
        check("the hostile message opens in the reader", opened_ok is True, repr(opened_ok))
        size = driver.run_async(SETTLED)
        state = driver.run(STATE)
        check("no script of the message ran", state["pwned"] is None, repr(state["pwned"]))
        check("the message made no bridge call", state["calls"] == ["control"], repr(state["calls"]))
        check("the frame is sandboxed without scripts and sends no referrer",
              state["sandbox"] == "allow-same-origin allow-popups" and state["referrer"] == "no-referrer", repr(state))
        check("no frame, plugin, form, script, base or refresh survives in the body", state["innerFrames"] == 0,
              repr(state["innerFrames"]))
        check("the light palette puts HTML on the white sheet", state["cls"] == "mail-frame html", repr(state["cls"]))
        check("the late image arrived", size["loaded"] and size["imgHeight"] >= LATE_IMAGE_SIZE[1], repr(size))
        check("the frame's height is its content's, late image included",
              size["applied"] == size["content"] and size["content"] >= LATE_IMAGE_SIZE[1] and
              size["frameInner"] >= size["docScroll"], repr(size))
        paths = [p for p, _ in server.seen]
        check("only the message's image was fetched (no frame, form, refresh or base)",
              paths == ["/late.png"], repr(server.seen))
        check("the image request carried no referrer", all(r is None for _, r in server.seen), repr(server.seen))
        screenshot(driver, shots, "body-light-hostile")

        # A link to a place in the message, clicked as a person clicks: the
        # reader brings that place into view.
        before = driver.run(PLACE, "#end", True)
        link = driver.run(PLACE, "#frag", False)
        Mouse(env, driver).click_at(link["x"], link["y"])
        moved = None
        for _ in range(50):
            moved = driver.run(PLACE, "#end", False)
            if moved["inView"]:
                break
            time.sleep(0.1)
        check("a link to a place in the message brings it into view", not before["inView"] and moved["inView"],
              repr((before, moved)))

        # Links: each click, then the window must still be on its page.
        click_in_frame(driver, "#web")
        lines = opened(record, "https://example.org/path?q=1&r=2")
        check("a web link reaches the opener", "https://example.org/path?q=1&r=2" in lines, repr(lines))
        click_in_frame(driver, "#tel")
        lines = opened(record, "tel:+4930123456")
        check("a telephone link reaches the opener", "tel:+4930123456" in lines, repr(lines))
        click_in_frame(driver, "#mail")
        for css in ("#js", "#data", "#frag"):
            click_in_frame(driver, css)
        time.sleep(1.0)  # give a wrongly followed link the time to show
        # A compose window the mailto opens may take the focus: talk to the main window again.
        # The handles come in no fixed order: the main window is the page
        # without a compose query.
        handles = driver.request("GET", f"/session/{driver.session}/window/handles")["value"]
        for handle in handles if len(handles) > 1 else []:
            driver.request("POST", f"/session/{driver.session}/window", {"handle": handle})
            if "compose=" not in driver.run("return location.search"):
                break
        state = driver.run(STATE)
        check("a mailto link reaches the windows as compose-mailto",
              state["mailto"] == ["mailto:ann@example.org?subject=Hi"], repr(state["mailto"]))
        lines = open(record).read().split() if os.path.exists(record) else []
        check("other links open nothing", lines == ["https://example.org/path?q=1&r=2", "tel:+4930123456"], repr(lines))
        check("the window stays on its page", state["href"].startswith(PAGE) and state["frames"] == 1, repr(state))
        check("the frame stays on its document", state["frameHref"] in ("about:srcdoc", "about:srcdoc#end"),
              repr(state["frameHref"]))
        check("no script ran and no bridge call was made after the clicks", state["pwned"] is None and
              state["calls"] == ["control"], repr(state))
        check("no link ended in an error", state["toast"] == "", repr(state["toast"]))

        # Pictures of one height that arrive one after another: the frame
        # follows each, and the line after them is within reach.
        shown = driver.run_async(OPEN, "Pictures", "Closing line.")
        size = driver.run_async(SETTLED)
        check("pictures of one height arriving one after another are all followed",
              shown is True and size["loaded"] and size["pictures"] == [PICTURE_SIZE[1]] * PICTURES and
              size["applied"] == size["content"] and size["closingBottom"] <= size["applied"], repr(size))
        paths = sorted(p for p, _ in server.seen if p.startswith("/picture-"))
        check("each picture was fetched once", paths == [f"/picture-{n}.png" for n in range(1, PICTURES + 1)],
              repr(server.seen))

        # A block as high as the frame grows with it: the frame follows a few
        # equal steps, then stops, and the rest scrolls inside it.
        shown = driver.run_async(OPEN, "Sized to the frame", "After the block.")
        echo = driver.run_async(ECHO)
        # The engine scrolls a hidden overflow too when asked by script; a
        # person can scroll it only when it is not hidden.
        check("a block sized to the frame stops growing it, and what follows scrolls into view inside",
              shown is True and echo["applied"] < 2000 and echo["overflow"] == "auto" and echo["closingTop"] >= 0
              and echo["closingBottom"] <= echo["inner"], repr(echo))
        shown = driver.run_async(OPEN, "Grows past the frame", "After the tall block.")
        echo = driver.run_async(ECHO)
        check("a block of 150vh stops the frame within a few steps, and what follows scrolls into view inside",
              shown is True and echo["applied"] < 3000 and echo["overflow"] == "auto" and echo["closingTop"] >= 0
              and echo["closingBottom"] <= echo["inner"], repr(echo))

        # The engine's context menu: every entry it shows on a link naming a
        # download and on a picture, chosen in turn.
        shown = driver.run_async(OPEN, "Files for you", "End of files.")
        check("the message with files opens", shown is True, repr(shown))
        before_home, before_downloads = listing(home), listing(downloads)
        mouse = Mouse(env, driver)
        every_menu_entry(env, mouse, driver, "dl")
        copied = clipboard(env)
        every_menu_entry(env, mouse, driver, "photo")
        time.sleep(2.0)  # a download would have ended by now
        after_downloads = listing(downloads)
        check("no file of the download folder is written or removed from a message's menu",
              after_downloads == before_downloads, repr(sorted(after_downloads)))
        check("nothing is written into the home folder", listing(home) == before_home,
              repr(sorted(set(listing(home)) ^ set(before_home))))
        check("the link's menu copies its address", copied == f"{base}/report.pdf", repr(copied))
        lines = opened(record, f"{base}/report.pdf")
        check("the link's menu opens it through the app's rule, to the system's handler",
              f"{base}/report.pdf" in lines and f"{base}/photo.png" not in lines, repr(lines))
        state = driver.run(STATE)
        check("the window stays on its page after the menus", state["href"].startswith(PAGE) and
              state["frames"] == 1 and state["frameHref"] == "about:srcdoc", repr(state))

        # The dark palette: a grey message is shown dark, a colourful one on the white sheet.
        driver.run(THEME, "dark")
        driver.reload()
        check("the Inbox lists again after the reload", driver.run_async(WAIT_LIST, 6) is True)
        theme = driver.run("return [document.documentElement.getAttribute('data-theme'),"
                           " getComputedStyle(document.body).backgroundColor]")
        check("the main window starts in the stored dark theme", theme == ["dark", "rgb(30, 30, 30)"], repr(theme))
        shown = driver.run_async(OPEN, "Grey only", "Grey text only")
        size = driver.run_async(SETTLED)
        state = driver.run(STATE)
        check("a grey message is shown dark", shown is True and state["cls"] == "mail-frame", repr(state["cls"]))
        check("the dark frame's height is its content's", size["applied"] == size["content"], repr(size))
        screenshot(driver, shots, "body-dark-qualifying")
        shown = driver.run_async(OPEN, "Colourful", "yellow cell")
        state = driver.run(STATE)
        check("a colourful message stays on the white sheet in the dark theme",
              shown is True and state["cls"] == "mail-frame html", repr(state["cls"]))
        screenshot(driver, shots, "body-dark-white-sheet")
        shown = driver.run_async(OPEN, "Plain text", "quoted twice")
        check("a plain-text message is shown", shown is True, repr(shown))
        screenshot(driver, shots, "body-dark-plain")

        video_round(env, driver, server, check)
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the body run completed", False, str(e))
        show_driver_log(tmp)
        if dc:
            print(dc.log())
    finally:
        tear_down(tmp, procs, driver, [dc])
        server.shutdown()

    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
