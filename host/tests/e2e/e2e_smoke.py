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
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (INVOKE, WAIT_VERSION, Checks, ensure_session_bus, private_env,  # noqa: E402
                             show_driver_log, start_display, start_driver, tear_down)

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
    // Answer at once: the window's own page also listens, and may close the
    // window as soon as it has heard the request.
    host.on(id, 'close-requested', () => done([true, host.label]), host.label);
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

def launcher_updates(monitor_text):
    """(app URI, count, shown) of each launcher entry Update that dbus-monitor printed."""
    out = []
    for block in ("\n" + monitor_text).split("\nsignal ")[1:]:
        if "member=Update" not in block.split("\n", 1)[0]:
            continue
        uri = re.search(r'^\s*string "(application://[^"]*)"', block, re.M)
        count = re.search(r'string "count"\s*variant\s+int64 (-?\d+)', block)
        shown = re.search(r'string "count-visible"\s*variant\s+boolean (true|false)', block)
        if uri and count and shown:
            out.append((uri.group(1), int(count.group(1)), shown.group(1) == "true"))
    return out


def main():
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-")
    procs = []
    driver = None
    try:
        env = private_env(tmp)
        env["NO_AT_BRIDGE"] = "1"
        env.pop("WAYLAND_DISPLAY", None)
        # A stand-in notification service on the session bus (the caller's,
        # or one of our own when there is none).
        notes_path = os.path.join(tmp, "notifications.jsonl")
        ensure_session_bus(env, procs)
        notes = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_notifications.py"), notes_path],
                                 env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        procs.append(notes)
        notes_ready = notes.stdout.readline().decode().strip() == "ready"
        start_display(env, procs)

        driver = start_driver(env, tmp, procs)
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

        # Plugin operations read their arguments in the table: the one
        # required argument fails with its own text, optional ones may be
        # missing or mistyped.
        ok, value = driver.run_async(INVOKE, "plugin:event|listen", {"event": 3})
        check("a listener without an event name is refused", not ok and
              value == "invalid args `event` for command `listen`: missing event", repr(value))
        ok, value = driver.run_async(INVOKE, "plugin:window|inner_size", {"label": 7})
        check("a window's size is answered", ok and isinstance(value, dict) and sorted(value) == ["height", "width"]
              and value["width"] >= 1440 and value["height"] >= 900, repr(value))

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
            entries = [json.loads(l) for l in open(notes_path + ".entries") if l.strip()]
            check("notifications name the app's desktop entry", entries == ["com.quorvane.app"] * 2, repr(entries))
        else:
            check("the stand-in notification service started", False, "no session bus name")

        # The badge: the count goes to the dock as the launcher entry's signal
        # for the app's desktop entry, and no count removes it.
        launcher_path = os.path.join(tmp, "launcher.txt")
        with open(launcher_path, "wb") as out:
            procs.append(subprocess.Popen(
                ["dbus-monitor", "--session", "type='signal',interface='com.canonical.Unity.LauncherEntry'"],
                env=env, stdout=out, stderr=subprocess.DEVNULL))
        deadline = time.time() + 20
        while time.time() < deadline and os.path.getsize(launcher_path) == 0:
            time.sleep(0.1)  # the monitor's own greeting: it listens
        shown, _ = driver.run_async(INVOKE, "plugin:window|set_badge_count", {"label": "main", "value": 5})
        hidden, _ = driver.run_async(INVOKE, "plugin:window|set_badge_count", {"label": "main"})
        want = [("application://com.quorvane.app.desktop", 5, True), ("application://com.quorvane.app.desktop", 0, False)]
        heard = []
        deadline = time.time() + 20
        def in_order(seen):  # the main window may send its own count before or after
            rest = iter(seen)
            return all(w in rest for w in want)
        while time.time() < deadline and not in_order(heard):
            time.sleep(0.2)
            heard = launcher_updates(open(launcher_path, errors="replace").read())
        check("the badge count reaches the dock's launcher entry", shown and hidden and in_order(heard), repr(heard))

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
                check("a close request goes to the listening page", asked == [True, "compose-e2e1"], repr(asked))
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
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver)

    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
