#!/usr/bin/env python3
"""End-to-end smoke test of the real executable.

Starts a private Xvfb (-displayfd, so parallel runs never clash) with private
XDG folders, then WebKitWebDriver, which launches `quorvane --automation` and
drives its main window: the first screen shows the version read through the
bridge, `app_info` answers from the page, an event makes the round trip
page -> host -> page, and refusals keep their exact texts.

Usage: e2e_smoke.py PATH/TO/quorvane
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))

# Generous bounds: CI machines may be slow; each wait ends as soon as it can.
START_TIMEOUT = float(os.environ.get("QV_E2E_START_TIMEOUT", "60"))
SCRIPT_TIMEOUT_MS = int(os.environ.get("QV_E2E_SCRIPT_TIMEOUT_MS", "20000"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_xvfb(env, size="1600x1000x24"):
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

    def close(self):
        if self.session:
            try:
                self.request("DELETE", f"/session/{self.session}", timeout=10)
            except Exception:
                pass


# Each async script ends by calling its last argument with [ok, value].
INVOKE = """
const [cmd, payload, done] = arguments;
window.__QUORVANE__.invoke(cmd, payload).then(v => done([true, v]), e => done([false, e]));
"""

ROUND_TRIP = """
const done = arguments[arguments.length - 1];
const host = window.__QUORVANE__;
host.invoke('plugin:event|listen', {event: 'e2e-ping', target: {kind: 'Any'}, handler: 0}).then(id => {
  host.on(id, 'e2e-ping', e => done([true, {event: e.event, payload: e.payload, label: host.label}]), null);
  return host.invoke('plugin:event|emit_to', {target: {kind: 'AnyLabel', label: 'main'}, event: 'e2e-ping',
                                                payload: {n: 1, text: 'caf\u00e9 "quoted" </script>'}});
}).catch(e => done([false, String(e)]));
"""

COMPOSE_ROUND = """
const [id, done] = arguments;
const host = window.__QUORVANE__;
window.__qvClosed = null;
host.invoke('plugin:event|listen', {event: 'compose-closed', target: {kind: 'Any'}, handler: 0}).then(eid => {
  host.on(eid, 'compose-closed', e => { window.__qvClosed = e.payload; }, null);
  return host.invoke('open_compose_window', {id});
}).then(opened => host.invoke('plugin:window|get_all_windows', {}).then(labels => done([true, {opened, labels}])))
  .catch(e => done([false, String(e)]));
"""

CLOSE_ASKED = """
const done = arguments[arguments.length - 1];
const host = window.__QUORVANE__;
host.invoke('plugin:event|listen', {event: 'close-requested', target: {kind: 'Window', label: host.label}, handler: 0})
  .then(id => {
    host.on(id, 'close-requested', () => {
      host.invoke('plugin:window|get_all_windows', {}).then(labels => done([true, [host.label, labels.includes(host.label)]]));
    }, host.label);
    return host.invoke('plugin:window|close', {label: host.label});
  }).catch(e => done([false, String(e)]));
"""

WAIT_CLOSED = """
const done = arguments[arguments.length - 1];
const t0 = Date.now();
(function poll() {
  if (window.__qvClosed !== null || Date.now() - t0 > 10000) return done(window.__qvClosed);
  setTimeout(poll, 50);
})();
"""

WAIT_SIZE = """
const done = arguments[arguments.length - 1];
const t0 = Date.now();
(function poll() {
  const s = [window.innerWidth, window.innerHeight];
  if ((s[0] === 1440 && s[1] === 900) || Date.now() - t0 > 15000) return done(s);
  setTimeout(poll, 50);
})();
"""

FORGED = """
const done = arguments[arguments.length - 1];
window.webkit.messageHandlers.quorvane.postMessage(JSON.stringify({token: 'guess', cmd: 'app_info', payload: {}}))
  .then(raw => { const a = JSON.parse(raw); done([a.ok, a.ok ? a.value : a.error]); }, e => done([false, String(e)]));
"""

FROM_FRAME = """
const done = arguments[arguments.length - 1];
const f = document.createElement('iframe');
f.srcdoc = '<p>frame</p>';
f.onload = () => {
  const w = f.contentWindow;
  const own = Object.prototype.hasOwnProperty.call(w, '__QUORVANE__');
  done([true, [own, !!window.__QUORVANE__]]);
  f.remove();
};
document.body.append(f);
"""

NAVIGATE_AWAY = """
const [url, done] = arguments;
location.href = url;
setTimeout(() => done(location.href), 1500);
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


def main():
    binary = os.path.abspath(sys.argv[1])
    failures = []
    passed = []

    def check(name, cond, detail=""):
        (passed if cond else failures).append(name)
        print(("ok   " if cond else "FAIL ") + name + ("" if cond else f": {detail}"), flush=True)

    tmp = tempfile.mkdtemp(prefix="qv-e2e-")
    procs = []
    driver = None
    try:
        env = dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"):
            path = os.path.join(tmp, name.lower())
            os.makedirs(path, mode=0o700)
            env[name] = path
        env["GDK_BACKEND"] = "x11"
        env["NO_AT_BRIDGE"] = "1"
        env.pop("WAYLAND_DISPLAY", None)
        # A stand-in notification service on the session bus (the caller's,
        # or one of our own when there is none).
        notes_path = os.path.join(tmp, "notifications.jsonl")
        if "DBUS_SESSION_BUS_ADDRESS" not in env:
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                   env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            procs.append(bus)
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        notes = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_notifications.py"), notes_path],
                                 env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        procs.append(notes)
        notes_ready = notes.stdout.readline().decode().strip() == "ready"
        xvfb, display = start_xvfb(env)
        procs.append(xvfb)
        env["DISPLAY"] = display

        port = free_port()
        log = open(os.path.join(tmp, "driver.log"), "wb")
        wd = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], env=env, stdout=log, stderr=subprocess.STDOUT)
        procs.append(wd)
        driver = Driver(port)
        driver.wait_ready(time.time() + START_TIMEOUT)
        driver.new_session(binary)

        version_text = driver.run_async(WAIT_VERSION)
        check("first screen shows the version", bool(version_text) and re.fullmatch(r"Version \d+\.\d+\.\d+.*", version_text),
              repr(version_text))

        size = driver.run_async(WAIT_SIZE)
        check("the main window's page is 1440 by 900", size == [1440, 900], repr(size))

        ok, info = driver.run_async(INVOKE, "app_info", {})
        check("app_info answers version and build", ok and re.fullmatch(r"\d+\.\d+\.\d+.*", info.get("version", ""))
              and re.fullmatch(r"[0-9a-f]{7}", info.get("build", "")), repr(info))
        check("the screen's version is app_info's", version_text == f"Version {info.get('version') if ok else ''}",
              repr(version_text))

        ok, value = driver.run_async(ROUND_TRIP)
        check("event round trip page -> host -> page", ok and value == {
            "event": "e2e-ping", "payload": {"n": 1, "text": 'caf\u00e9 "quoted" </script>'}, "label": "main"}, repr(value))

        ok, value = driver.run_async(INVOKE, "no_such_command", {})
        check("unknown command text", not ok and value == "Command no_such_command not found", repr(value))

        ok, value = driver.run_async(INVOKE, "list_folders", {})
        check("task command reached with the dispatcher's argument text", not ok and value ==
              "invalid args `accountId` for command `list_folders`: command list_folders missing required key accountId",
              repr(value))

        ok, value = driver.run_async(INVOKE, "plugin:window|set_title", {"label": "main", "value": "x"})
        check("plugin outside the access list", not ok and value ==
              "Command plugin:window|set_title not allowed by ACL", repr(value))

        ok, value = driver.run_async(INVOKE, "plugin:opener|open_url", {"url": "file:///etc/passwd"})
        check("opener refuses a file URL", not ok, repr(value))

        # Safety: only the top frame's bridge object (which holds the window's
        # token) is answered; a bare message, or one from a frame, is refused.
        ok, value = driver.run_async(FORGED)
        check("a message without the window's token is refused", not ok and "only the application's own page" in value,
              repr(value))
        ok, value = driver.run_async(FROM_FRAME)
        check("a frame has no bridge of its own", ok and value == [False, True], repr(value))

        # A file dropped on a window or any foreign navigation never replaces the page.
        here = driver.run_async(NAVIGATE_AWAY, "file:///etc/hostname")
        check("a file: navigation is refused", here == "quorvane://localhost/index.html", repr(here))

        inline = driver.run("const s = document.createElement('script'); s.textContent = 'window.__qvInline = 1';"
                            "document.body.append(s); return window.__qvInline === undefined;")
        check("the content-security policy blocks an inline script", inline is True, repr(inline))

        # Notifications go to the desktop service with the body escaped, both
        # through the plugin command and through the page's Notification.
        if notes_ready:
            ok, value = driver.run_async(INVOKE, "plugin:notification|notify",
                                         {"options": {"title": "New mail", "body": "<b>Ann</b> & \"Bob\""}})
            driver.run("new Notification('Hello', {body: 'a < b'}); return null;")
            seen = []
            deadline = time.time() + 10
            while time.time() < deadline and len(seen) < 2:
                time.sleep(0.1)
                if os.path.exists(notes_path):
                    seen = [json.loads(l) for l in open(notes_path) if l.strip()]
            check("notifications reach the desktop service escaped", ok and seen == [
                ["Quorvane", "New mail", "&lt;b&gt;Ann&lt;/b&gt; &amp; &quot;Bob&quot;"],
                ["Quorvane", "Hello", "a &lt; b"]], repr((value, seen)))
        else:
            check("the stand-in notification service started", False, "no session bus name")

        # Windows: a compose window opens beside main, and when it closes the
        # main window hears `compose-closed` with its label.
        ok, value = driver.run_async(COMPOSE_ROUND, "e2e1")
        check("compose window opens and its close reaches main", ok and value.get("opened") is None and
              "compose-e2e1" in value.get("labels", []), repr(value))
        if ok:
            handles = driver.request("GET", f"/session/{driver.session}/window/handles")["value"]
            main_handle = driver.request("GET", f"/session/{driver.session}/window")["value"]
            others = [h for h in handles if h != main_handle]
            closed = None
            if others:
                driver.request("POST", f"/session/{driver.session}/window", {"handle": others[0]})
                label = driver.run("return window.__QUORVANE__.label")
                # With a close-request listener the window stays and the page decides.
                asked = driver.run_async(CLOSE_ASKED)
                check("a close request goes to the listening page", asked == [True, ["compose-e2e1", True]],
                      repr(asked))
                try:
                    driver.run("window.__QUORVANE__.invoke('plugin:window|destroy', {label: 'compose-e2e1'}); return null;")
                except RuntimeError:
                    pass
                driver.request("POST", f"/session/{driver.session}/window", {"handle": main_handle})
                closed = driver.run_async(WAIT_CLOSED)
                check("the compose window's page mounts with its label", label == "compose-e2e1", repr(label))
            check("main hears compose-closed", closed == "compose-e2e1", repr((handles, closed)))
        ok, value = driver.run_async(INVOKE, "focus_compose_window", {"id": "e2e1"})
        check("focusing a closed compose window", not ok and value == "That message window is closed", repr(value))

        # Local storage is shared and kept across restarts: write, close the
        # window (the process ends with its last window), start again, read.
        driver.run("localStorage.setItem('quorvane.e2e', 'kept across restarts'); return null;")
        try:  # the page goes away with its window, so the script gets no answer
            driver.run("window.__QUORVANE__.invoke('plugin:window|close', {label: 'main'}); return null;")
            time.sleep(1.0)
        except RuntimeError:
            pass
        driver.close()
        driver.new_session(binary)
        kept = driver.run("return localStorage.getItem('quorvane.e2e')")
        check("local storage survives a restart", kept == "kept across restarts", repr(kept))

        secure = driver.run("return [window.isSecureContext, location.origin]")
        check("the built-in page is a secure context of its own origin", secure == [True, "quorvane://localhost"],
              repr(secure))
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the smoke run completed", False, str(e))
        log_path = os.path.join(tmp, "driver.log")
        if os.path.exists(log_path):
            sys.stdout.write(open(log_path, errors="replace").read()[-4000:])
    finally:
        if driver:
            driver.close()
        for p in reversed(procs):
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(tmp, ignore_errors=True)

    print(f"{len(passed)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
