"""A running app that WebDriver sessions attach to through the engine's
remote inspector, for runs that kill a web process: the engine ends a
WebDriver session whose page's process crashed, so the app is started
with its inspector on a private port and WebKitWebDriver attaches to it
(--target); after the crash a new session attaches to the same, still
running, app."""
import os
import subprocess
import time

from desktop_session import SCRIPT_TIMEOUT_MS, START_TIMEOUT, Driver, alive, children, free_port


def web_processes(app):
    """The live WebKitWebProcess children of the app process."""
    found = []
    for pid in children(app):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmd = f.read().split(b"\0")[0]
        except OSError:
            continue
        if cmd.endswith(b"WebKitWebProcess") and alive(pid):
            found.append(pid)
    return found


def start_app(binary, env, tmp, procs):
    """The app with automation allowed and its remote inspector on a free
    loopback port, and WebKitWebDriver attached to it; answers the app's
    process and the driver."""
    target = f"127.0.0.1:{free_port()}"
    log = open(os.path.join(tmp, "driver.log"), "wb")
    app = subprocess.Popen([binary, "--automation"], env=dict(env, WEBKIT_INSPECTOR_SERVER=target),
                           stdout=log, stderr=subprocess.STDOUT)
    procs.append(app)
    port = free_port()
    procs.append(subprocess.Popen(["WebKitWebDriver", f"--port={port}", f"--target={target}",
                                   "--replace-on-new-session"], env=env, stdout=log,
                                  stderr=subprocess.STDOUT))
    driver = Driver(port)
    driver.wait_ready(time.time() + START_TIMEOUT)
    attach(driver)
    return app, driver


def attach(driver, settled=None):
    """A new session on the running app that answers (its inspector may
    still be starting); with `settled`, one on which `settled(driver)` holds
    (a session made while the crashed pages load again may be ended by the
    engine too)."""
    deadline = time.time() + START_TIMEOUT * 2
    while True:
        try:
            r = driver.request("POST", "/session", {"capabilities": {}})
            driver.session = r["value"]["sessionId"]
            driver.request("POST", f"/session/{driver.session}/timeouts", {"script": SCRIPT_TIMEOUT_MS})
            driver.request("GET", f"/session/{driver.session}/window/handles")
            if settled is None or settled(driver):
                return
        except (RuntimeError, OSError) as e:
            print("attach:", e, flush=True)
            if time.time() > deadline:
                raise
        time.sleep(1.0)


def window_labelled(page, label):
    """The handle of the window whose page has the label (switched to), or
    None while there is none or its page is not there yet."""
    for h in page.handles():
        page.switch(h)
        try:
            if page.d.run("return window.__QUORVANE__?.label ?? null") == label:
                return h
        except RuntimeError as e:
            if "invalid session id" in str(e):
                raise
    return None


def quietly(fn):
    """`fn()`, or None while the page is gone or loading again."""
    try:
        return fn()
    except RuntimeError:
        return None
