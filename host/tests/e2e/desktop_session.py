"""What the end-to-end runs of the real executable (and the start-up
benchmark) share: a private environment (fresh XDG folders and HOME, X11),
a session bus when the caller has none (or one of its own with a keyring on
it), Xvfb on a display of its own,
WebKitWebDriver with a small client and a page helper on top of it, the
test account added through the bridge, real key presses and pointer clicks
through the X server, the app's processes as /proc shows them, the stopping
of every helper process, and the ok/FAIL tally of the checks.
"""
import base64
import ctypes
import ctypes.util
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

from mail_session import PASSWORD, USER, start_keyring

# Generous bounds: CI machines may be slow; each wait ends as soon as it can.
START_TIMEOUT = float(os.environ.get("QV_E2E_START_TIMEOUT", "60"))
SCRIPT_TIMEOUT_MS = int(os.environ.get("QV_E2E_SCRIPT_TIMEOUT_MS", "20000"))

# Each async script ends by calling its last argument with [ok, value].
INVOKE = """
const [cmd, payload, done] = arguments;
window.__QUORVANE__.invoke(cmd, payload).then(v => done([true, v]), e => done([false, e]));
"""

WAIT_VERSION = """
const done = arguments[arguments.length - 1];
const t0 = Date.now();
(function poll() {
  const el = document.querySelector('[data-testid="version"]');
  if (el) return done(el.textContent);
  if (Date.now() - t0 > 15000) return done(null);
  setTimeout(poll, 50);
})();
"""


# Waits inside the page until the predicate (a JS expression over `doc`)
# holds, answering what `value` computes then, or null after the timeout.
# The expressions are written into the script: the page's content-security
# policy allows no evaluation of strings.
WAIT_FOR = """
const [ms, done] = arguments;
const t0 = Date.now();
const doc = document;
(function poll() {
  let ok = false;
  try { ok = (@PRED@); } catch (e) {}
  if (ok) return done((@VALUE@));
  if (Date.now() - t0 > ms) return done(null);
  setTimeout(poll, 50);
})();
"""

# Answers once the page's bridge is there and the document has loaded.
WAIT_BRIDGE = """
const done = arguments[arguments.length - 1];
const t0 = Date.now();
(function poll() {
  if (window.__QUORVANE__ && document.readyState === 'complete') return done(true);
  if (Date.now() - t0 > 15000) return done(false);
  setTimeout(poll, 50);
})();
"""

# Stores the theme in the interface's saved settings; it applies on the next load.
SET_THEME = """
const [theme] = arguments;
const raw = localStorage.getItem('quorvane.settings');
const s = raw ? JSON.parse(raw) : {};
s.theme = theme;
localStorage.setItem('quorvane.settings', JSON.stringify(s));
return null;
"""

# The key under which WebDriver answers an element reference.
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


def private_env(tmp):
    """The caller's environment with the XDG folders and HOME made afresh
    (mode 0700) under `tmp`, so nothing is written into the real home, and
    GTK on X11."""
    env = dict(os.environ)
    for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"):
        path = os.path.join(tmp, name.lower())
        os.makedirs(path, mode=0o700)
        env[name] = path
    env["GDK_BACKEND"] = "x11"
    return env


def ensure_session_bus(env, procs):
    """Starts a private session bus when `env` names none, and enters it there."""
    if "DBUS_SESSION_BUS_ADDRESS" in env:
        return
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    procs.append(bus)
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()


def start_xvfb(env, size="1600x1000x24"):
    """Xvfb on a display it picks itself (-displayfd, so parallel runs never clash)."""
    r, w = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(w), "-screen", "0", size, "-nolisten", "tcp"],
        pass_fds=(w,), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    data = b""
    deadline = time.time() + START_TIMEOUT
    with os.fdopen(r, "rb") as f:
        while not data.endswith(b"\n") and time.time() < deadline:
            chunk = f.read(1)
            if not chunk:
                break
            data += chunk
    if not data.strip():
        proc.kill()
        raise RuntimeError("Xvfb did not report a display")
    return proc, ":" + data.decode().strip()


def session_env(tmp, procs):
    """A private environment under `tmp` with a session bus of its own and an
    unlocked keyring on it, kept off Wayland and the accessibility bus. The
    display comes later with `start_display`, so a run can seed its
    accounts (which need the keyring) in between."""
    env = private_env(tmp)
    env["NO_AT_BRIDGE"] = "1"
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # our own bus, with our own keyring on it
    ensure_session_bus(env, procs)
    start_keyring(env, procs)
    return env


def start_display(env, procs, size="1600x1000x24"):
    """Xvfb for `env`, entered there as its DISPLAY and stopped with `procs`."""
    xvfb, display = start_xvfb(env, size)
    procs.append(xvfb)
    env["DISPLAY"] = display


def desktop_env(tmp, procs):
    """`session_env` with its display already started."""
    env = session_env(tmp, procs)
    start_display(env, procs)
    return env


def tear_down(tmp, procs, driver=None, servers=()):
    """The end of a run, whatever state it broke off in: the driver's session,
    the helper processes, then the run's servers (None for one never
    started), and `tmp`."""
    if driver:
        driver.close()
    stop(procs)
    for server in servers:
        if server:
            server.close()
    shutil.rmtree(tmp, ignore_errors=True)


def stop(procs):
    """Stops the helper processes, the last started first."""
    for p in reversed(procs):
        p.terminate()
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def request(self, method, path, body=None, timeout=START_TIMEOUT):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"null")
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"{method} {path}: {e.code} {e.read().decode(errors='replace')}")

    def wait_ready(self, deadline):
        while time.time() < deadline:
            try:
                self.request("GET", "/status", timeout=2)
                return
            except Exception:
                time.sleep(0.1)
        raise RuntimeError("WebKitWebDriver did not come up")

    def new_session(self, binary):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}}}
        r = self.request("POST", "/session", caps)
        self.session = r["value"]["sessionId"]
        self.request("POST", f"/session/{self.session}/timeouts", {"script": SCRIPT_TIMEOUT_MS})

    def run_async(self, script, *args):
        r = self.request("POST", f"/session/{self.session}/execute/async", {"script": script, "args": list(args)})
        return r["value"]

    def run(self, script, *args):
        return self.request("POST", f"/session/{self.session}/execute/sync", {"script": script, "args": list(args)})["value"]

    def reload(self, timeout=START_TIMEOUT):
        """Reloads the page and waits until the new document has loaded. A
        reload started from a script can land while the next script runs,
        which then fails with the unload; this one is over when it answers."""
        self.run("window.__qvOldPage = true; return null;")
        try:
            self.request("POST", f"/session/{self.session}/refresh", {})
        except RuntimeError:
            pass  # a slow load answers with a time-out; the wait below decides
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                if self.run("return window.__qvOldPage === undefined && document.readyState === 'complete'"):
                    return
            except RuntimeError:
                pass
            time.sleep(0.1)
        raise RuntimeError("the page did not load again")

    def screenshot(self, path):
        """Saves the current window as PNG. The driver's snapshot waits for
        the page's next presentation, which a page at rest never makes, so
        a transparent pixel is moved for a couple of frames first."""
        self.run("const d = document.createElement('div');"
                 "d.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.01;pointer-events:none';"
                 "document.documentElement.append(d); let n = 0;"
                 "(function f() { d.style.left = (n % 2) + 'px'; if (++n < 120) requestAnimationFrame(f); else d.remove(); })();"
                 "return null;")
        data = self.request("GET", f"/session/{self.session}/screenshot")["value"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        """Ends the session, once: a later close does nothing."""
        if self.session:
            try:
                self.request("DELETE", f"/session/{self.session}", timeout=10)
            except Exception:
                pass
            self.session = None


def start_driver(env, tmp, procs):
    """WebKitWebDriver on a free loopback port, its output in tmp/driver.log;
    answers a client once the driver is up."""
    port = free_port()
    log = open(os.path.join(tmp, "driver.log"), "wb")
    procs.append(subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, stdout=log,
                                  stderr=subprocess.STDOUT))
    driver = Driver(port)
    driver.wait_ready(time.time() + START_TIMEOUT)
    return driver


def show_driver_log(tmp):
    """The end of tmp/driver.log, for a run that broke off."""
    log_path = os.path.join(tmp, "driver.log")
    if os.path.exists(log_path):
        sys.stdout.write(open(log_path, errors="replace").read()[-4000:])


class Checks:
    """Records and prints each check; `summary` prints the tally and answers the exit status."""

    def __init__(self):
        self.passed = []
        self.failures = []

    def __call__(self, name, cond, detail=""):
        (self.passed if cond else self.failures).append(name)
        print(("ok   " if cond else "FAIL ") + name + ("" if cond else f": {detail}"), flush=True)

    def summary(self):
        print(f"{len(self.passed)} passed, {len(self.failures)} failed")
        return 1 if self.failures else 0


def wait(driver, pred, value="true", ms=15000):
    return driver.run_async(WAIT_FOR.replace("@PRED@", pred).replace("@VALUE@", value), ms)


def click_text(driver, selector, text):
    return driver.run("const [s, t] = arguments; const el = [...document.querySelectorAll(s)].find(e => e.textContent === t);"
                      "if (!el) return false; el.click(); return true;", selector, text)


def screenshot(driver, path):
    driver.screenshot(path)


def end_app(driver):
    try:  # the page goes away with its window, so the script gets no answer
        driver.run("window.__QUORVANE__.invoke('plugin:window|close', {label: 'main'}); return null;")
    except RuntimeError:
        pass
    time.sleep(1.0)
    driver.close()


def wait_for(pred, timeout=20.0, step=0.2):
    """Polls `pred` until it answers something true and answers that, or
    its last (false) answer once `timeout` seconds have passed."""
    deadline = time.time() + timeout
    value = pred()
    while not value and time.time() < deadline:
        time.sleep(step)
        value = pred()
    return value


class Page:
    """The driver's windows and elements through WebDriver's own element
    commands, so typing and clicks take the engine's input path."""

    def __init__(self, driver):
        self.d = driver
        self.s = f"/session/{driver.session}"

    def handles(self):
        return self.d.request("GET", self.s + "/window/handles")["value"]

    def current(self):
        return self.d.request("GET", self.s + "/window")["value"]

    def switch(self, handle):
        self.d.request("POST", self.s + "/window", {"handle": handle})

    def find(self, css):
        try:
            r = self.d.request("POST", self.s + "/element", {"using": "css selector", "value": css})
            return r["value"][ELEMENT]
        except RuntimeError:
            return None

    def wait_find(self, css, timeout=20.0):
        return wait_for(lambda: self.find(css), timeout)

    def type(self, css, text):
        el = self.wait_find(css)
        if not el:
            raise RuntimeError(f"no element {css}")
        self.d.request("POST", f"{self.s}/element/{el}/click", {})
        self.d.request("POST", f"{self.s}/element/{el}/value", {"text": text})

    def click(self, css):
        el = self.wait_find(css)
        if not el:
            raise RuntimeError(f"no element {css}")
        self.d.request("POST", f"{self.s}/element/{el}/click", {})

    def text(self, css):
        el = self.find(css)
        return self.d.request("GET", f"{self.s}/element/{el}/text")["value"] if el else None

    def screenshot(self, path):
        self.d.screenshot(path)


def add_test_account(driver, check, address, dovecot, smtp):
    """Adds the test user's account on the loopback servers (no TLS) through
    the bridge, as a check; a run cannot go on without it."""
    server = lambda port: {"host": "127.0.0.1", "port": port, "security": "none"}  # noqa: E731
    ok, account = driver.run_async(INVOKE, "add_password_account", {"input": {
        "kind": "imap", "name": "Test", "email": address, "displayName": "Alice Example", "username": USER,
        "password": PASSWORD, "imap": server(dovecot.port), "smtp": server(smtp.port)}})
    check("the test account is added", ok, repr(account))
    if not ok:
        raise RuntimeError("no account")
    return account


def children(pid):
    """The process ids of `pid`'s children (from /proc)."""
    found = []
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/children") as f:
                found += [int(p) for p in f.read().split()]
    except OSError:
        pass
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[-1].split()[0] != "Z"
    except OSError:
        return False


WINDOW_LINE = re.compile(r'^\s*(0x[0-9a-f]+) "(.*)":.*\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$')


def toplevels(env):
    """(name, width, height, x, y, id) of every named top-level X window, physical pixels."""
    out = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True,
                         timeout=20).stdout
    found = []
    for line in out.splitlines():
        m = WINDOW_LINE.match(line)
        if m:
            found.append((m.group(2), int(m.group(3)), int(m.group(4)), int(m.group(7)), int(m.group(8)),
                          int(m.group(1), 16)))
    return found


def put_on_clipboard(env, procs, tmp, kind, data):
    """Puts `data` of type `kind` on the X clipboard, as another program
    would: xclip holds the selection until the next owner takes it."""
    path = os.path.join(tmp, "clip-%d" % len(procs))
    with open(path, "wb") as f:
        f.write(data)
    procs.append(subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", kind, "-i", path], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    time.sleep(0.5)  # xclip owns the selection once it has started


def press(env, keys, name="Quorvane", xid=None):
    """Presses and releases `keys` (X keysym names) as real key events (XTEST),
    with the keyboard focus on the top-level window called `name` (or the
    one with the X id `xid`), so they take the same path as a user's
    keystrokes: X server -> GTK -> the window's accelerators (menu items),
    its dialog or the web page."""
    press_chords(env, [keys], name, xid)


def press_chords(env, chords, name="Quorvane", xid=None, gap=0.05):
    """Presses each chord of `chords` in turn as `press` does, the focus
    given to the window once: a chord that moved the focus elsewhere sends
    the keys after it there, as a user's typing would go."""
    # The largest of that name: GTK's helper windows (the input method's
    # among them, once it has shown a Unicode entry) carry it too.
    xid = xid or max(((t[1] * t[2], t[5]) for t in toplevels(env) if t[0] == name), default=(0, None))[1]
    if xid is None:
        raise RuntimeError(f"no window {name!r} to type into")
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    dpy = x11.XOpenDisplay(env["DISPLAY"].encode())
    if not dpy:
        raise RuntimeError("cannot open the X display")
    try:
        x11.XSetInputFocus(dpy, xid, 2, 0)  # RevertToParent, CurrentTime
        x11.XSync(dpy, 0)
        time.sleep(0.3)  # let GTK take the focus-in before the keys arrive
        for keys in chords:
            codes = [x11.XKeysymToKeycode(dpy, x11.XStringToKeysym(k.encode())) for k in keys]
            for c in codes:
                xtst.XTestFakeKeyEvent(dpy, c, 1, 0)
            for c in reversed(codes):
                xtst.XTestFakeKeyEvent(dpy, c, 0, 0)
            x11.XSync(dpy, 0)
            if len(chords) > 1:
                time.sleep(gap)
    finally:
        x11.XCloseDisplay(dpy)


# The centre of the first element matching the selector whose text holds, or
# whose label is, the given text, in the page's coordinates.
CENTRE = """
const [sel, text] = arguments;
const e = [...document.querySelectorAll(sel)].find(x => x.textContent.includes(text) || x.getAttribute('aria-label') === text);
if (!e) return null;
const b = e.getBoundingClientRect();
return [b.left + b.width / 2, b.top + b.height / 2, window.innerHeight];
"""


class Mouse:
    """Clicks at page coordinates through the X server (xdotool), as a
    person's would be: the page sits at the bottom of the window (the menu
    bar above it). `name` is the window's title (a compose window's is its
    subject)."""

    def __init__(self, env, driver, name="Quorvane"):
        self.env = env
        self.driver = driver
        ids = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{re.escape(name)}$"], env=env,
                             capture_output=True, text=True, timeout=60).stdout.split()
        self.window = ids[0]

    def origin(self, inner_height):
        geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.window], env=self.env,
                             capture_output=True, text=True, timeout=20).stdout
        g = dict(line.split("=", 1) for line in geo.split())
        return int(g["X"]), int(g["Y"]) + int(g["HEIGHT"]) - inner_height

    def click_at(self, x, y, button=1, times=1):
        """Clicks `times` times in a row (2: a double-click) at page
        coordinates; button 2 is the middle button, which pastes the X
        primary selection."""
        x0, y0 = self.origin(self.driver.run("return window.innerHeight"))
        subprocess.run(["xdotool", "mousemove", "--sync", str(int(x0 + x)), str(int(y0 + y)),
                        "click", "--repeat", str(times), "--delay", "60", str(button)],
                       env=self.env, timeout=20, check=True)

    def click(self, selector, text, button=1):
        """Button 1 is the primary button, 3 the secondary (a right-click)."""
        at = self.driver.run(CENTRE, selector, text)
        if not at:
            return False
        x0, y0 = self.origin(at[2])
        subprocess.run(["xdotool", "mousemove", "--sync", str(int(x0 + at[0])), str(int(y0 + at[1])), "click", str(button)],
                       env=self.env, timeout=20, check=True)
        return True
