#!/usr/bin/env python3
"""One profile, one running copy.

The app runs under WebKitWebDriver on a private profile whose accounts.json
holds two accounts. While it runs, the same executable started again on that
profile ends promptly and the running copy brings its main window forward and
goes on serving: an account renamed before the second start and one renamed
after it are both in accounts.json. With the main window closed and the
settings window open, a second start ends as promptly and a main window comes
back. Started where there is no session bus, a second start finds the
profile's lock taken and ends with a message.

Usage: e2e_single_instance.py PATH/TO/quorvane
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import uuid

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (INVOKE, WAIT_BRIDGE, Checks, Page, end_app, ensure_session_bus,  # noqa: E402
                             private_env, show_driver_log, start_display, start_driver, tear_down, wait_for)

APP_ID = "com.quorvane.app"
# A second start that hands over ends in well under this, even on a loaded machine.
SECOND_START_LIMIT = 30


def write_accounts(env):
    """Two accounts on a closed port; answers their ids."""
    folder = os.path.join(env["XDG_CONFIG_HOME"], APP_ID)
    os.makedirs(folder, exist_ok=True)
    ids = [str(uuid.uuid4()), str(uuid.uuid4())]
    records = [{"id": i, "kind": "imap", "name": name, "email": f"{name.lower()}@example.test", "displayName": name,
                "imap": {"host": "127.0.0.1", "port": 1, "security": "none"},
                "smtp": {"host": "127.0.0.1", "port": 1, "security": "none"}} for i, name in zip(ids, ("One", "Two"))]
    with open(os.path.join(folder, "accounts.json"), "w") as f:
        json.dump(records, f)
    return ids, os.path.join(folder, "accounts.json")


def second_start(binary, env):
    """(exit status or None when it kept running, seconds, standard error)."""
    started = time.time()
    p = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        _, err = p.communicate(timeout=SECOND_START_LIMIT)
        return p.returncode, time.time() - started, err.decode(errors="replace")
    except subprocess.TimeoutExpired:
        p.kill()
        _, err = p.communicate()
        return None, time.time() - started, err.decode(errors="replace")


def rename(driver, account_id, name):
    ok, value = driver.run_async(INVOKE, "update_account", {"accountId": account_id, "changes": {"name": name}})
    return ok, value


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
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)  # a bus of our own
        ensure_session_bus(env, procs)
        start_display(env, procs)
        ids, accounts_path = write_accounts(env)

        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        check("the first copy's page is up", driver.run_async(WAIT_BRIDGE) is True)
        ok, value = rename(driver, ids[0], "First")
        check("the first copy renames an account", ok, repr(value))

        status, took, err = second_start(binary, env)
        check("a second start on the profile ends at once, handing over", status == 0,
              f"status {status} after {took:.1f} s: {err[-2000:]}")
        log_path = os.path.join(tmp, "driver.log")
        forward = wait_for(lambda: "the main window comes forward" in open(log_path, errors="replace").read(), 10)
        check("the running copy brings its main window forward", forward)

        ok, value = rename(driver, ids[1], "Second")
        check("the running copy still serves", ok, repr(value))
        with open(accounts_path) as f:
            names = [a["name"] for a in json.load(f)]
        check("accounts.json keeps both changes", names == ["First", "Second"], repr(names))

        # The main window closed, the settings window open: the copy runs on,
        # and a second start brings a main window back.
        page = Page(driver)
        main_handle = page.current()
        driver.run("window.__QUORVANE__.invoke('open_settings_window', {tab: 'general'}); return null;")
        check("the settings window opens", wait_for(lambda: len(page.handles()) == 2, 20), repr(page.handles()))
        settings_handle = next((h for h in page.handles() if h != main_handle), None)
        try:  # the page goes away with its window, so the script gets no answer
            driver.run("window.__QUORVANE__.invoke('plugin:window|close', {label: 'main'}); return null;")
        except RuntimeError:
            pass
        check("the main window closes, the settings window stays",
              wait_for(lambda: page.handles() == [settings_handle], 20), repr(page.handles()))
        page.switch(settings_handle)
        status, took, err = second_start(binary, env)
        check("with only the settings window open a second start ends at once, handing over", status == 0,
              f"status {status} after {took:.1f} s: {err[-2000:]}")
        check("a main window comes back", wait_for(lambda: len(page.handles()) == 2, 20), repr(page.handles()))
        forward = wait_for(lambda: open(log_path, errors="replace").read().count("the main window comes forward") == 2,
                           10)
        check("the running copy says its main window came forward", forward)
        main_handle = next((h for h in page.handles() if h != settings_handle), main_handle)
        page.switch(main_handle)
        check("the new main window's page is up", driver.run_async(WAIT_BRIDGE) is True)

        no_bus = dict(env)
        no_bus["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(tmp, "no-bus-here")
        status, took, err = second_start(binary, no_bus)
        check("without a session bus a second start finds the profile locked", status == 1
              and "already running" in err, f"status {status} after {took:.1f} s: {err[-2000:]}")

        end_app(driver)
    except Exception as e:  # noqa: BLE001 - any failure is reported as one
        check("the run completes", False, repr(e))
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
