#!/usr/bin/env python3
"""End-to-end run of a folder re-created on the server while one of its
messages is open: the real executable under Xvfb against Dovecot, read
through WebKitWebDriver, with the X server's own pointer and key events.

  open Alpha (UID 1) -> the Inbox is deleted and created again with doveadm
  (a new UIDVALIDITY) and Zulu delivered, at UID 1 again -> Refresh lists
  Zulu -> the reader still on Alpha, its Delete greyed: the Delete key acts
  on no message either, and Zulu is still in the Inbox on the server.

The account reaches Dovecot through a proxy that cuts the program's
connections while the Inbox is re-created (see CuttingProxy).

Usage: e2e_relisted.py PATH/TO/quorvane
"""
import os
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (Checks, Mouse, press, session_env, show_driver_log, start_display,  # noqa: E402
                             start_driver, tear_down, wait)
from mail_servers import RefusingProxy  # noqa: E402
from mail_session import USER, Dovecot, message, rfc_date, seed_account  # noqa: E402

LIST = "[...doc.querySelectorAll('.list-rows .msg .msg-subject')].map(e => e.textContent)"
READER = "(doc.querySelector('.reader-subject')?.textContent ?? null)"


class CuttingProxy(RefusingProxy):
    """Can cut every connection of the program and hold its commands (a new
    connection's login included) until `go_on`."""

    def __init__(self, upstream_port):
        super().__init__(upstream_port)
        self.open = threading.Event()
        self.open.set()

    def cut(self):
        self.open.clear()
        self._close(*self.conns)
        self.conns = []

    def go_on(self):
        self.open.set()

    def before_forward(self, line):
        self.open.wait(60)


def status(dc):
    return dc.doveadm("mailbox", "status", "-u", USER, "uidvalidity", "INBOX").stdout.decode().strip()


def inbox_uids(dc):
    """UID and subject of each Inbox message, read through doveadm."""
    out = []
    for line in dc.search("INBOX", "all"):
        uid = line.split()[1]
        text = dc.doveadm("fetch", "-u", USER, "hdr.subject", "mailbox", "INBOX", "uid", uid).stdout.decode()
        out.append((int(uid), text.split(":", 1)[1].strip() if ":" in text else text.strip()))
    return out


def main():
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-relisted-")
    procs = []
    driver = None
    dc = None
    proxy = None
    try:
        env = session_env(tmp, procs)
        dc = Dovecot()
        dc.create_mailbox("Trash")
        for i, subject in enumerate(["Alpha report", "Bravo plan"]):
            dc.deliver("INBOX", message(subject, f"Sender {i} <s{i}@example.org>", f"{subject}: the body.", rfc_date(1, 8 + i)))
        proxy = CuttingProxy(dc.port)

        class Through:  # the account's IMAP server is the proxy
            port = proxy.port

        seed_account(env, Through, name="Mail")
        start_display(env, procs)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        listed = wait(driver, "doc.querySelectorAll('.list-rows .msg').length >= 2", LIST, 60000)
        check("the Inbox is listed", listed == ["Bravo plan", "Alpha report"], repr(listed))
        mouse = Mouse(env, driver)
        mouse.click(".msg .msg-subject", "Alpha report")
        check("Alpha opens", wait(driver, f"{READER} === 'Alpha report'") is not None)

        before = status(dc)
        # Dovecot makes the Inbox anew once more when a session that had the
        # old one open notices it gone, dropping what was put there
        # meanwhile: the program's connections are cut and held while the
        # Inbox is re-created.
        proxy.cut()
        time.sleep(1)  # Dovecot's sessions end with their connections
        dc.doveadm("mailbox", "delete", "-u", USER, "INBOX")
        dc.doveadm("mailbox", "create", "-u", USER, "INBOX")
        dc.deliver("INBOX", message("Zulu news", "Zed <z@example.org>", "Zulu: the body.", rfc_date(0, 9)))
        check("the Inbox has a new UIDVALIDITY and Zulu at UID 1", status(dc) != before and inbox_uids(dc) == [(1, "Zulu news")],
              repr((before, status(dc), inbox_uids(dc))))
        proxy.go_on()

        mouse.click("button[title='Refresh']", "Refresh")
        relisted = wait(driver, "doc.body.textContent.includes('Zulu news')", LIST, 30000)
        check("Refresh lists Zulu", relisted == ["Zulu news"], repr(relisted))
        shown = driver.run("return document.querySelector('.reader-subject')?.textContent ?? null")
        check("the reader does not show Zulu as Alpha's", shown != "Zulu news", repr(shown))
        # Back on the list (the Refresh button holds the focus, and only the
        # list and the reader take the message keys).
        mouse.click(".list-title h1", "Inbox")
        greyed = driver.run("return document.querySelector('.reader-toolbar [aria-label=\"Delete\"]')?.disabled ?? null")
        check("the reader's Delete is greyed: the folder's new listing took the selection", greyed is True, repr(greyed))
        press(env, ["Delete"])
        time.sleep(2)
        check("Zulu is still in the Inbox on the server", inbox_uids(dc) == [(1, "Zulu news")], repr(inbox_uids(dc)))
        check("nothing went to Trash", dc.search("Trash", "all") == [], repr(dc.search("Trash", "all")))
    except Exception as e:  # noqa: BLE001 - any failure is reported as a failed check
        check("the re-created folder run completed", False, str(e))
        show_driver_log(tmp)
    finally:
        if proxy:
            proxy.go_on()
        tear_down(tmp, procs, driver, [proxy, dc])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
