#!/usr/bin/env python3
"""End-to-end run of quitting with a message still being written, on the
real executable against the project's own Dovecot (loopback, private port).

In the real main window the new-message button opens a compose window; a
recipient that is not a valid address yet ("bob@@example"), a subject and a
body are typed, and Ctrl+Q is pressed as a real key (XTEST) at once, well
before the four-second autosave. The process ends by itself, and the
server's Drafts folder then holds the message as typed. The app starts
again on the same profile; in the Drafts folder the reader's Edit Draft
button opens the draft in a compose window with what was typed. A line is
added there and the app is restarted at once (the restart an installed
update asks for): the draft on the server holds the added line before the
new program runs.

The account's password goes to a private gnome-keyring on a private bus.
Usage: e2e_quit.py PATH/TO/quorvane
"""
import email
import email.policy
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (WAIT_BRIDGE, Checks, Page, add_test_account, alive, children, click_text,  # noqa: E402
                             desktop_env, press, show_driver_log, start_driver, tear_down, toplevels, wait,
                             wait_for)
from mail_servers import Smtp, mailbox_messages  # noqa: E402
from mail_session import EMAIL, Dovecot  # noqa: E402

SUBJECT = "Quit while typing"
BODY = "Typed just before quitting."
ADDED = "Typed just before the restart."
TO = "bob@@example"


def main():
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-quit-")
    procs = []
    driver = None
    dovecot = None
    try:
        dovecot = Dovecot()
        smtp = Smtp(tmp, procs, dovecot.certs)

        env = desktop_env(os.path.join(tmp, "session"), procs)
        driver = start_driver(env, tmp, procs)
        driver_pid = procs[-1].pid
        driver.new_session(binary)
        page = Page(driver)
        check("the main page loads with its bridge", driver.run_async(WAIT_BRIDGE) is True)
        app = [p for p in children(driver_pid) if alive(p)]
        check("the driver started one app process", len(app) == 1, repr(app))

        add_test_account(driver, check, EMAIL, dovecot, smtp)
        driver.reload()  # the main window starts again and lists the account
        listed = wait(driver, "doc.querySelectorAll('.sidebar .side-row').length > 3", ms=30000)
        check("the main window lists the account's folders", listed is not None)

        # A new message from the main window, typed and quit within a moment.
        before = set(page.handles())
        page.click(".reader-toolbar .compose-btn")
        new = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
        check("the new-message button opens a compose window", bool(new))
        if not new:
            raise RuntimeError("no compose window")
        page.switch(new[0])
        page.wait_find(".compose-body")
        page.type('input[aria-label="To"]', TO)
        page.type('input[aria-label="Subject"]', SUBJECT)
        page.type(".compose-body", BODY)
        # The window's title follows the subject; Ctrl+Q goes to it as a
        # user's keystroke.
        wait_for(lambda: any(t[0] == SUBJECT for t in toplevels(env)), timeout=10)
        press(env, ["Control_L", "q"], name=SUBJECT)
        ended = wait_for(lambda: not any(alive(p) for p in app), timeout=90)
        check("Ctrl+Q ends the app", ended, repr([p for p in app if alive(p)]))
        driver.close()

        drafts = mailbox_messages(dovecot, "Drafts")
        check("the server holds one draft", len(drafts) == 1, repr([d[:200] for d in drafts]))
        if drafts:
            msg = email.message_from_bytes(drafts[0], policy=email.policy.compat32)
            parts = [p.get_payload(decode=True) or b"" for p in msg.walk() if p.get_content_maintype() == "text"]
            check("the draft holds the text typed just before quitting",
                  msg["Subject"] == SUBJECT and any(BODY.encode() in p for p in parts),
                  repr((msg["Subject"], [p[:200] for p in parts])))
            check("the draft keeps the recipient as typed", TO in (msg["To"] or ""), repr(msg["To"]))

        # Started again on the same profile: Edit Draft reopens it.
        driver.new_session(binary)
        page = Page(driver)
        check("the app starts again", driver.run_async(WAIT_BRIDGE) is True)
        wait(driver, "doc.querySelectorAll('.sidebar .side-row').length > 3", ms=30000)
        click_text(driver, ".sidebar .side-row .side-label", "Drafts")
        row = wait(driver, "[...doc.querySelectorAll('.list-rows .msg-subject')].some(e => e.textContent === %r)" % SUBJECT,
                   ms=30000)
        check("the Drafts folder lists the draft", row is not None)
        click_text(driver, ".list-rows .msg-subject", SUBJECT)
        button = page.wait_find(".reader-toolbar .edit-draft-btn", timeout=20)
        check("the reader offers Edit Draft for it", button is not None)
        before = set(page.handles())
        if button:
            page.click(".reader-toolbar .edit-draft-btn")
        reopened = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
        check("Edit Draft opens a compose window", bool(reopened))
        if reopened:
            page.switch(reopened[0])
            page.wait_find(".compose-body")
            fields = wait_for(lambda: (lambda f: f if f[2] else None)(driver.run(
                "return [document.querySelector('input[aria-label=\"To\"]')?.value,"
                "document.querySelector('input[aria-label=\"Subject\"]')?.value,"
                "document.querySelector('.compose-body')?.innerText ?? '']")), timeout=20)
            check("it holds the draft as typed", bool(fields) and fields[0] == TO and fields[1] == SUBJECT
                  and BODY in fields[2], repr(fields))

            # A restart asked for at once, before the autosave: the compose
            # window settles first, as for a quit.
            page.type(".compose-body", " " + ADDED)
            page.switch(sorted(before)[0])
            try:
                driver.run("window.__QUORVANE__.invoke('plugin:process|restart'); return null;")
            except RuntimeError:
                pass  # a program that restarts at once takes the page with it: the draft tells

            def saved_line():
                for d in mailbox_messages(dovecot, "Drafts"):
                    msg = email.message_from_bytes(d, policy=email.policy.compat32)
                    if any(ADDED.encode() in (p.get_payload(decode=True) or b"") for p in msg.walk()
                           if p.get_content_maintype() == "text"):
                        return True
                return False
            check("a restart saves the compose window's unsaved text as a draft first",
                  wait_for(saved_line, timeout=90))
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the quit run completed", False, str(e))
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver, [dovecot])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
