#!/usr/bin/env python3
"""End-to-end run of what the main window keeps when the view changes: the
real executable under Xvfb against Dovecot, read through WebKitWebDriver,
with the X server's own pointer and key events.

  conversations expanded: the reply of a conversation opened from its line
  -> another folder and back -> no line is highlighted, the reader is empty
  and the Delete key deletes nothing on the server.
  a 260-message folder scrolled to its end -> a short folder -> the long
  one again: it opens at its top, its newest rows drawn where they show.
  the server stopped -> a search typed: the list says it failed (not
  "Loading…"); the server back -> the list's own Refresh, clicked with
  the pointer, searches again and lists the hit.

Beside the account shown, Beta (the same server and Inbox) and Gone (a port
nothing listens on) are configured. Beta's watcher tells its counts while
the page may not listen yet: the sidebar shows Beta's unread count from the
start and again after the page is loaded anew, and the launcher's badge
counts both accounts. Gone, selected, says its folders could not be loaded,
with Refresh, not "0 Messages" and "No messages".

Usage: e2e_views.py PATH/TO/quorvane
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (Checks, Mouse, click_text, press, press_chords, session_env, show_driver_log,  # noqa: E402
                             start_display, start_driver, tear_down, wait, wait_for)
from e2e_smoke import launcher_updates  # noqa: E402
from mail_session import APP_ID, USER, Dovecot, message, rfc_date, seed_account  # noqa: E402

LIST = "[...doc.querySelectorAll('.list-rows .msg .msg-subject')].map(e => e.textContent)"
READER = "(doc.querySelector('.reader-subject')?.textContent ?? null)"
OPEN_LINE = "doc.querySelector('.conv-line.selected .conv-sender')?.textContent ?? null"
LONG = 260

# The rows drawn inside the visible part of the list, and its offset.
DRAWN = """
const el = document.querySelector('.list-rows');
const box = el.getBoundingClientRect();
const seen = [...el.querySelectorAll('.msg')].filter(r => {
  const b = r.getBoundingClientRect();
  return b.bottom > box.top && b.top < box.bottom;
}).map(r => r.querySelector('.msg-subject').textContent);
return {top: el.scrollTop, seen, count: document.querySelector('.list-count')?.textContent ?? null};
"""


def side(driver, label):
    return click_text(driver, ".sidebar .side-row .side-label", label)


def seed(dc):
    for name in ("Trash", "Short", "Long", "Later"):
        dc.create_mailbox(name)
    dc.deliver("INBOX", message("Plan", "Ann Lee <ann@example.org>", "The plan.", rfc_date(2, 9), message_id="<plan@example.org>"))
    dc.deliver("INBOX", message("Re: Plan", "Bob Stone <bob@example.org>", "Agreed.", rfc_date(1, 9), in_reply_to="<plan@example.org>"))
    dc.deliver("INBOX", message("Other", "Cy Park <cy@example.org>", "Something else.", rfc_date(0, 9)))
    for i in range(3):
        dc.deliver("Short", message(f"Short {i}", "Dee <dee@example.org>", "Short.", rfc_date(3, 8 + i)))
    dc.deliver("Later", message("Later 0", "Fay <fay@example.org>", "Later.", rfc_date(4, 9)))
    for i in range(LONG):
        dc.deliver("Long", message(f"Long {i:03}", "Eve <eve@example.org>", "Long.", rfc_date(LONG - i)))


def conversation_entry(driver, env, dc, check):
    """The reply opened from its conversation line; another folder and back."""
    mouse = Mouse(env, driver)
    mouse.click(".conv-line .conv-sender", "Bob Stone")
    check("the reply opens from its conversation line", wait(driver, f"{READER} === 'Re: Plan'") is not None)
    side(driver, "Short")
    wait(driver, f"{LIST}.includes('Short 2')", LIST)
    side(driver, "Inbox")
    back = wait(driver, f"{LIST}.includes('Other')", LIST)
    check("the Inbox is shown again", back is not None, repr(back))
    time.sleep(1)
    shown = driver.run(f"const doc = document; return [{OPEN_LINE}, {READER}];")
    check("no conversation line is highlighted and the reader is empty", shown == [None, None], repr(shown))
    press(env, ["Delete"])
    time.sleep(2)
    check("the Delete key deleted nothing", len(dc.search("INBOX", "all")) == 3 and dc.search("Trash", "all") == [],
          repr((dc.search("INBOX", "all"), dc.search("Trash", "all"))))


def long_folder(driver, check):
    """A long folder scrolled to its end, a short one, the long one again."""
    side(driver, "Long")
    wait(driver, f"{LIST}.includes('Long {LONG - 1:03}')", LIST, 30000)
    # Scrolled to the end, and on as later pages arrive, until the oldest shows.
    oldest = f"Long {0:03}"
    for _ in range(40):
        driver.run("const el = document.querySelector('.list-rows'); el.scrollTop = el.scrollHeight; return null;")
        time.sleep(0.5)
        if oldest in driver.run(DRAWN)["seen"]:
            break
    end = driver.run(DRAWN)
    check("the long folder is scrolled to its oldest message", oldest in end["seen"], repr(end))
    side(driver, "Short")
    wait(driver, f"{LIST}.includes('Short 2')", LIST)
    side(driver, "Long")
    wait(driver, f"{LIST}.length > 0 && !{LIST}.includes('Short 2')", LIST)
    time.sleep(1)
    again = driver.run(DRAWN)
    check("the long folder opens again at its top, its newest rows drawn",
          again["top"] == 0 and again["seen"][:1] == [f"Long {LONG - 1:03}"], repr(again))


FAILURE = "(doc.querySelector('.list .list-failure')?.textContent ?? null)"
STATUS = "(doc.querySelector('.list .list-status')?.textContent ?? null)"
SEEN = ("[doc.querySelector('.list-search input')?.value, doc.querySelector('.list h1')?.textContent, "
        "doc.querySelector('.toast')?.textContent ?? null]")


def failed_load(driver, env, dc, check):
    """A search typed while the server is down, then Refresh once it is back."""
    mouse = Mouse(env, driver)
    side(driver, "Later")
    wait(driver, f"{LIST}.includes('Later 0')", LIST)
    # The sessions the program holds end too (a stopped master leaves them).
    dc.doveadm("kick", USER)
    dc.stop()
    mouse.click(".list-search input", "")
    press_chords(env, [[k] for k in "later"] + [["Return"]])
    failed = wait(driver, f"{FAILURE} !== null", FAILURE)
    check("a search that failed says so in the list", failed is not None and "could not be finished" in (failed or ""),
          repr(failed or driver.run(f"const doc = document; return [{FAILURE}, {STATUS}, {LIST}, {SEEN}];")))
    time.sleep(1)
    status = driver.run(f"const doc = document; return {STATUS};")
    check("the list does not say it is loading", status is None, repr(status))
    dc.start()
    mouse.click(".list .list-failure button", "Refresh")
    rows = wait(driver, f"{LIST}.includes('Later 0')", LIST)
    check("Refresh in the list searches again", rows is not None,
          repr(rows or driver.run(f"const doc = document; return [{FAILURE}, {STATUS}, {LIST}];")))


def seed_accounts(env, dc):
    """Mail and Beta on the server (one Inbox for both), and Gone, whose
    port refuses connections, in this order."""
    path = os.path.join(env["XDG_CONFIG_HOME"], APP_ID, "accounts.json")
    records = []
    for name in ("Mail", "Beta", "Gone"):
        seed_account(env, dc, name=name)
        with open(path) as f:
            records += json.load(f)
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    records[2]["imap"]["port"] = closed.getsockname()[1]
    closed.close()
    with open(path, "w") as f:
        json.dump(records, f)


ACCOUNT_COUNTS = ("Object.fromEntries([...doc.querySelectorAll('.sidebar .side-row')].map(r => "
                  "[r.querySelector('.side-label')?.textContent, r.querySelector('.side-count')?.textContent ?? null]))")


def counts_shown(driver, check, when):
    """Both accounts' Inbox unread counts in the sidebar (three messages)."""
    counts = wait(driver, f"{ACCOUNT_COUNTS}['Mail'] === '3' && {ACCOUNT_COUNTS}['Beta'] === '3'", ACCOUNT_COUNTS)
    check(f"{when}: the sidebar shows every account's unread count", counts is not None,
          repr(counts or driver.run(f"const doc = document; return {ACCOUNT_COUNTS};")))


def badge_counted(launcher_path, check):
    """The launcher's last count is both accounts' unread messages."""
    last = lambda: (launcher_updates(open(launcher_path, errors="replace").read()) or [(None, None, None)])[-1][1:]  # noqa: E731
    wait_for(lambda: last() == (6, True), timeout=20)
    check("the badge counts every account's unread messages", last() == (6, True), repr(last()))


def refused_folders(driver, check):
    """An account whose folder list is refused says so, with Refresh."""
    side(driver, "Gone")
    failed = wait(driver, f"{FAILURE} !== null", FAILURE)
    shown = driver.run("const doc = document; return [doc.querySelector('.list .list-failure-title')?.textContent ?? null,"
                       "[...doc.querySelectorAll('.list .list-failure button')].map(b => b.textContent),"
                       f"{STATUS}, doc.querySelector('.list .list-count')?.textContent ?? null];")
    check("an account whose folders were refused says so, with Refresh",
          failed is not None and shown[:2] == ["This account's folders could not be loaded.", ["Refresh"]], repr(shown))
    check("and shows no count and no empty list", shown[2:] == [None, None], repr(shown))
    side(driver, "Mail")
    wait(driver, f"{LIST}.length >= 2", LIST)


def main():
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-views-")
    procs = []
    driver = None
    dc = None
    try:
        env = session_env(tmp, procs)
        dc = Dovecot()
        seed(dc)
        seed_accounts(env, dc)
        launcher_path = os.path.join(tmp, "launcher.txt")
        with open(launcher_path, "wb") as out:
            procs.append(subprocess.Popen(
                ["dbus-monitor", "--session", "type='signal',interface='com.canonical.Unity.LauncherEntry'"],
                env=env, stdout=out, stderr=subprocess.DEVNULL))
        start_display(env, procs)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        wait(driver, f"{LIST}.length >= 2", LIST, 60000)
        counts_shown(driver, check, "at start")
        driver.run("const s = JSON.parse(localStorage.getItem('quorvane.settings') || '{}');"
                   "Object.assign(s, {threading: true, expandConversations: true, readingPane: 'message'});"
                   "localStorage.setItem('quorvane.settings', JSON.stringify(s)); return null;")
        driver.reload()
        lines = wait(driver, "doc.querySelectorAll('.conv-line').length >= 2", "doc.querySelectorAll('.conv-line').length", 60000)
        check("the conversation is expanded", bool(lines), repr(lines))
        counts_shown(driver, check, "loaded anew")
        badge_counted(launcher_path, check)
        refused_folders(driver, check)
        conversation_entry(driver, env, dc, check)
        long_folder(driver, check)
        failed_load(driver, env, dc, check)
    except Exception as e:  # noqa: BLE001 - any failure is reported as a failed check
        check("the views run completed", False, str(e))
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver, [dc])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
