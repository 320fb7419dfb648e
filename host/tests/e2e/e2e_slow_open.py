#!/usr/bin/env python3
"""End-to-end run of the main window while a message's body is slow to come:
the real executable under Xvfb, read through WebKitWebDriver, with the X
server's own pointer and key events (xdotool, XTEST) as a person's would be.

The account reaches Dovecot through a proxy that holds back the body fetches
of chosen Inbox UIDs until the run releases them, so "before the body
arrives" is a state the run sets up, not a race:

  open Alpha and let it load -> click Bravo (held) and, while the reader
  still shows Alpha, its row toolbar's Delete -> on the server Bravo is in
  Trash and Alpha in the Inbox.
  Alpha open again -> right-click Delta (held) and, while the reader still
  shows Alpha, the menu's Delete -> on the server Delta is in Trash and
  Alpha in the Inbox.
  click Charlie (held) -> show the folder Projects, whose UIDs are the
  Inbox's -> release Charlie's body: the reader does not show it -> the
  Delete key moves nothing (nothing is selected), on the server either.

Usage: e2e_slow_open.py PATH/TO/quorvane
"""
import os
import re
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (Checks, Mouse, press, session_env, show_driver_log, start_display,  # noqa: E402
                             start_driver, tear_down, wait, wait_for)
from mail_servers import RefusingProxy  # noqa: E402
from mail_session import Dovecot, message, rfc_date, seed_account  # noqa: E402

INBOX = ["Alpha report", "Bravo plan", "Charlie notes", "Delta memo"]  # UIDs 1 to 4
PROJECTS = ["Projects one", "Projects two", "Projects three"]  # UIDs 1 to 3
LIST = "[...doc.querySelectorAll('.list-rows .msg .msg-subject')].map(e => e.textContent)"
# In brackets: the waits compare them ("x ?? null === 'a'" would be
# "x ?? (null === 'a')", true for whatever subject is there).
READER = "(doc.querySelector('.reader-subject')?.textContent ?? null)"
BAR_ROW = "(doc.querySelector('.msg-actions')?.closest('.msg')?.querySelector('.msg-subject')?.textContent ?? null)"
SELECT = re.compile(rb'^\S+ (?:SELECT|EXAMINE) "?([^"\r\n]+)"?', re.I)
BODY_FETCH = re.compile(rb"^\S+ UID FETCH (\S+) \(.*BODY\.PEEK\[\]", re.I)
# The room of every wait for what must come (a click's effect, a list, the
# server's mailboxes): on a machine busy with other work a click can take
# many seconds to reach the page. Each wait ends as soon as the state is
# there; only the waits for what must not happen take their whole time.
ROOM_S = 60


def uids_of(uid_set):
    """The UIDs a set names ("1:4,7"); "*" stands for any."""
    out = set()
    for part in uid_set.decode().split(","):
        lo, _, hi = part.partition(":")
        if "*" in part:
            return None
        out.update(range(int(lo), int(hi or lo) + 1))
    return out


class HoldingProxy(RefusingProxy):
    """Holds back every body fetch in the Inbox that names one of the held
    UIDs (the reader's fetch and the interface's prefetch alike) until
    `release` lets its UIDs go. Only that connection waits."""

    def __init__(self, upstream_port, held):
        super().__init__(upstream_port)
        self.held = set(held)
        self.waited = set()
        self.cond = threading.Condition()
        self.mailbox = threading.local()

    def before_forward(self, line):
        m = SELECT.match(line)
        if m:
            self.mailbox.name = m.group(1).decode()
        m = BODY_FETCH.match(line)
        if not m or getattr(self.mailbox, "name", "") != "INBOX":
            return
        uids = uids_of(m.group(1))
        with self.cond:
            while uids is None and self.held or uids is not None and uids & self.held:
                self.waited |= (uids or set()) & self.held
                self.cond.wait(1)

    def release(self, uid):
        with self.cond:
            self.held.discard(uid)
            self.cond.notify_all()

    def release_all(self):
        with self.cond:
            self.held.clear()
            self.cond.notify_all()


def seed(dc):
    for name in ("Trash", "Projects"):
        dc.create_mailbox(name)
    for i, subject in enumerate(INBOX):
        dc.deliver("INBOX", message(subject, f"Sender {i} <s{i}@example.org>", f"{subject}: the body.", rfc_date(1, 8 + i)))
    for i, subject in enumerate(PROJECTS):
        dc.deliver("Projects", message(subject, f"Lead {i} <p{i}@example.org>", f"{subject}: the body.", rfc_date(2, 8 + i)))


def mailbox_subjects(dc, mailbox):
    found = []
    for line in dc.search(mailbox, "all"):
        uid = line.split()[1]
        text = dc.doveadm("fetch", "-u", "reader", "hdr.subject", "mailbox", mailbox, "uid", uid).stdout.decode()
        found.append(text.split(":", 1)[1].strip() if ":" in text else text.strip())
    return sorted(found)


def settled(dc, want, timeout=ROOM_S):
    """Polls the server until each mailbox holds the wanted subjects; answers
    what it holds at the end."""
    deadline = time.time() + timeout
    while True:
        got = {box: mailbox_subjects(dc, box) for box in want}
        if got == want or time.time() > deadline:
            return got
        time.sleep(0.2)


def unchanged(dc, want, seconds):
    """Whether every mailbox keeps the wanted subjects for `seconds` (a move
    the program sent would land within them); answers the last reading."""
    deadline = time.time() + seconds
    while True:
        got = {box: mailbox_subjects(dc, box) for box in want}
        if got != want or time.time() > deadline:
            return got
        time.sleep(0.2)


def main():
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-slow-open-")
    procs = []
    driver = None
    dc = None
    proxy = None
    try:
        env = session_env(tmp, procs)
        dc = Dovecot()
        seed(dc)
        proxy = HoldingProxy(dc.port, held={2, 3, 4})

        class Through:  # the account's IMAP server is the proxy
            port = proxy.port

        seed_account(env, Through, name="Mail")
        start_display(env, procs)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        driver.request("POST", f"/session/{driver.session}/timeouts", {"script": (ROOM_S + 30) * 1000})
        listed = wait(driver, "doc.querySelectorAll('.list-rows .msg').length >= 4", LIST, ROOM_S * 1000)
        check("the Inbox is listed", listed == INBOX[::-1], repr(listed))
        mouse = Mouse(env, driver)

        # The row toolbar of a row whose body is still on its way.
        mouse.click(".msg .msg-subject", "Alpha report")
        check("Alpha opens", wait(driver, f"{READER} === 'Alpha report'", ms=ROOM_S * 1000) is not None)
        mouse.click(".msg .msg-subject", "Bravo plan")
        bar = wait(driver, f"{BAR_ROW} === 'Bravo plan'", BAR_ROW, ROOM_S * 1000)
        check("the toolbar stands on Bravo", bar == "Bravo plan",
              repr((bar, driver.run(f"const doc = document; return [{BAR_ROW}, {READER}]"))))
        check("the reader still shows Alpha while Bravo's body is held",
              driver.run("return document.querySelector('.reader-subject')?.textContent") == "Alpha report")
        mouse.click(".msg-actions button", "Delete")
        after = wait(driver, "!doc.body.textContent.includes('Bravo plan')", LIST, ROOM_S * 1000)
        check("Bravo's toolbar Delete takes Bravo out of the list, not Alpha", after == ["Delta memo", "Charlie notes", "Alpha report"],
              repr(after))
        proxy.release(2)
        want = {"INBOX": sorted(["Alpha report", "Charlie notes", "Delta memo"]), "Trash": ["Bravo plan"]}
        got = settled(dc, want)
        check("on the server Bravo went to Trash and Alpha stayed", got == want, repr(got))

        # The context menu of a row whose body is still on its way: it acts
        # on the row right-clicked, not on the message the reader shows.
        check("Alpha is open again", wait(driver, f"{READER} === 'Alpha report'", ms=ROOM_S * 1000) is not None)
        mouse.click(".msg .msg-subject", "Delta memo", button=3)
        check("the menu opens", wait(driver, "doc.querySelector('.ctx-menu') !== null", ms=ROOM_S * 1000) is not None)
        wait_for(lambda: 4 in proxy.waited, ROOM_S)
        shown = driver.run("return document.querySelector('.reader-subject')?.textContent")
        check("the reader still shows Alpha while Delta's body is held", 4 in proxy.waited and shown == "Alpha report",
              repr((sorted(proxy.waited), shown)))
        mouse.click(".ctx-menu .ctx-item", "Delete")
        after = wait(driver, "!doc.body.textContent.includes('Delta memo')", LIST, ROOM_S * 1000)
        check("the menu's Delete takes Delta out of the list, not Alpha", after == ["Charlie notes", "Alpha report"], repr(after))
        proxy.release(4)
        # The delete may wait on a connection whose prefetch names Charlie,
        # still held: the server is read once Charlie's body is let go.
        want = {"INBOX": sorted(["Alpha report", "Charlie notes"]), "Trash": sorted(["Bravo plan", "Delta memo"])}

        # A body that comes after its folder was left.
        mouse.click(".msg .msg-subject", "Charlie notes")
        check("Charlie is focused", wait(driver, f"{BAR_ROW} === 'Charlie notes'", ms=ROOM_S * 1000) is not None)
        check("Charlie's body is held", wait_for(lambda: 3 in proxy.waited, ROOM_S) and driver.run(
            "return document.querySelector('.reader-subject')?.textContent") != "Charlie notes")
        mouse.click(".side-row", "Projects")
        title = wait(driver, "doc.querySelector('.list-title h1')?.textContent === 'Projects'",
                     "doc.querySelector('.list-title h1').textContent", ROOM_S * 1000)
        check("Projects is shown", title == "Projects", repr(title))
        # The program may run the folder's list on the connection that waits
        # for Charlie's body: Projects is listed once that body came.
        proxy.release(3)
        got = settled(dc, want)
        check("on the server Delta went to Trash and Alpha stayed", got == want, repr(got))
        shown = wait(driver, "doc.querySelectorAll('.list-rows .msg').length === 3", LIST, ROOM_S * 1000)
        check("Projects is listed", shown == PROJECTS[::-1], repr(shown))
        late = wait(driver, f"{READER} === 'Charlie notes'", READER, 5000)
        check("Charlie's late body does not show over Projects", late is None, repr(late))
        check("nothing is open in Projects", driver.run("return document.querySelector('.reader-subject') === null"))
        # On the list: the folder's button holds the focus, and there the
        # Delete key is the folder pane's.
        mouse.click(".list-title h1", "Projects")
        press(env, ["Delete"])
        gone = wait(driver, "doc.querySelectorAll('.list-rows .msg').length < 3", LIST, 3000)
        check("the Delete key takes no row of Projects", gone is None, repr(gone))
        want["Projects"] = sorted(PROJECTS)
        got = unchanged(dc, want, 3)
        check("on the server nothing more moved", got == want, repr(got))
    except Exception as e:  # noqa: BLE001 - any failure is reported as a failed check
        check("the slow-open run completed", False, str(e))
        show_driver_log(tmp)
    finally:
        if proxy:
            proxy.release_all()
        tear_down(tmp, procs, driver, [proxy, dc])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
