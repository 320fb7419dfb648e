#!/usr/bin/env python3
"""End-to-end run of a send whose end the server never confirmed, followed
by a crash of the compose window's web process, on the real executable
against the project's own Dovecot and SMTP server (loopback, private ports).

The SMTP server keeps the message and closes the connection right after
the final dot, without its reply: the compose window shows that the
message may have been sent. Then the web process is killed (SIGKILL), as a
crash would end it, and the window's page starts again from what it kept.
Send in that page asks before it sends again, and asks again each time;
refused, nothing more reaches the server. A close waits for any send under
way, so once the window has gone the server's count is final: it received
the message once.

Then a second window's send is held by the server while the web process is
killed; the page that comes back keeps Send off until the host tells it
the message went, and starts removing its draft. Killed again during that
removal (held at an IMAP proxy), the window comes back knowing from the
host that the message went: it finishes (the draft removed, the window
closed) and never offers the message as unsent, so the server received it
once.

Last, a message sent while the IMAP server cannot be reached: the main
window says its copy for Sent waits, and the copy is filed once the server
answers.

The crash ends the WebDriver session, so the app runs with the engine's
remote inspector and a new session attaches after the crash (crash_session.py).

The account's password goes to a private gnome-keyring on a private bus.
Usage: e2e_unconfirmed_send.py PATH/TO/quorvane
"""
import os
import re
import signal
import sys
import tempfile
import time
import types

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compose_handshake import compose_round  # noqa: E402
from crash_session import attach, quietly, start_app, web_processes, window_labelled  # noqa: E402
from desktop_session import (INVOKE, WAIT_BRIDGE, Checks, Page, add_test_account, alive, desktop_env,  # noqa: E402
                             press, show_driver_log, tear_down, toplevels, wait_for)
from mail_servers import GateProxy, Smtp, mailbox_messages  # noqa: E402
from mail_session import EMAIL, Dovecot  # noqa: E402

CID = "e2e-unconfirmed"
LABEL = "compose-" + CID
SUBJECT = "Sent once"
UNCONFIRMED = "The server did not confirm the message; it may have been sent."
CLOSE = "window.__QUORVANE__.invoke('plugin:window|close', {label: arguments[0]}); return null;"
SECOND_CID = "e2e-sent-restarted"
SECOND_LABEL = "compose-" + SECOND_CID
SECOND_SUBJECT = "Sent through two restarts"
SEND_OFF = "return document.querySelector('.send-btn')?.disabled ?? null"
THIRD_CID = "e2e-sent-copy-waits"
THIRD_SUBJECT = "Sent while the server was away"
WAITING = "return document.querySelector('.sent-copies-waiting')?.textContent ?? null"
REMOVAL = re.compile(rb"^\S+ UID (MOVE|COPY|STORE|EXPUNGE) ", re.I)


def ask_and_refuse(page, env):
    """Presses Send, waits for the question's dialog (the app's message
    dialog, titled with its name) and refuses it (Escape); answers whether
    a dialog came and went."""
    before = {t[5] for t in toplevels(env)}
    page.click(".send-btn")
    dialog = wait_for(lambda: next((t[5] for t in toplevels(env) if t[5] not in before and t[0] == "Quorvane"), None),
                      timeout=30)
    if not dialog:
        return False
    press(env, ["Escape"], xid=dialog)
    return wait_for(lambda: all(t[5] != dialog for t in toplevels(env)), timeout=30)


# When the web processes were last killed: the host loads a window's page
# again only 30 seconds after its last reload (a sooner end leaves a note).
last_kill = [0.0]


def kill_web_processes(app_proc):
    """Kills the web processes once 30 seconds have passed since the last
    kill; answers the processes killed."""
    wait_for(lambda: time.time() - last_kill[0] > 32, timeout=60, step=0.5)
    shared = web_processes(app_proc.pid)
    for pid in shared:
        os.kill(pid, signal.SIGKILL)
    last_kill[0] = time.time()
    return shared


def crash_and_come_back(app_proc, driver, label, check, what):
    """Kills the web processes and attaches again once the window with
    `label` has its page back; answers the page."""
    shared = kill_web_processes(app_proc)
    check(f"the web process is gone ({what})",
          bool(shared) and wait_for(lambda: not any(alive(p) for p in shared), timeout=30), repr(shared))
    driver.session = None
    attach(driver, lambda d: wait_for(lambda: quietly(lambda: window_labelled(Page(d), label)), timeout=90, step=0.5))
    page = Page(driver)
    check(f"the compose window is back ({what})", bool(window_labelled(page, label)))
    return page


def written_and_saved(page, driver, account, folders, cid, subject, body, check, which):
    """Opens a new compose window, types a recipient, `subject` and `body`,
    and waits for its draft to be saved."""
    _, compose = compose_round(page, driver, account, folders, {"mode": "new"}, cid)
    page.switch(compose)
    page.type('input[aria-label="To"]', "Bob Stone <bob@example.test>")
    page.type('input[aria-label="Subject"]', subject)
    page.type(".compose-body", body)
    saved = wait_for(lambda: driver.run("return document.querySelector('.draft-state')?.textContent") == "Draft saved",
                     timeout=60)
    check(f"the {which} window's draft is saved", saved)


def sent_through_two_restarts(driver, page, env, app_proc, account, folders, smtp, dovecot, gate, check):
    """A send the server holds, a restart, the send goes, a restart while its
    draft is removed: the window finishes the send and never offers it."""
    window_labelled(page, "main")  # the first compose window went
    written_and_saved(page, driver, account, folders, SECOND_CID, SECOND_SUBJECT, "Once, through two restarts.", check,
                      "second")
    before = len(smtp.received())
    page.click(".send-btn")
    check("the second message reaches the SMTP server", wait_for(smtp.holding, timeout=60))
    page = crash_and_come_back(app_proc, driver, SECOND_LABEL, check, "during the second send")
    off = wait_for(lambda: quietly(lambda: driver.run(SEND_OFF)), timeout=90, step=0.5)
    check("its page comes back with Send off while the send runs", off is True, repr(off))
    gate.set_shut(True)
    smtp.release("ok")
    check("the page learns the message went and removes its draft", wait_for(lambda: gate.held >= 1, timeout=60))
    shared = kill_web_processes(app_proc)
    check("the web process is gone (during the draft's removal)",
          bool(shared) and wait_for(lambda: not any(alive(p) for p in shared), timeout=30), repr(shared))
    driver.session = None
    attach(driver, lambda d: wait_for(lambda: quietly(lambda: window_labelled(Page(d), "main")), timeout=90, step=0.5))
    page = Page(driver)
    gate.set_shut(False)

    def offered():
        """Whether the window shows the message with Send on."""
        handle = quietly(lambda: window_labelled(page, SECOND_LABEL))
        if not handle:
            return False
        page.switch(handle)
        return quietly(lambda: driver.run(SEND_OFF)) is False
    ever_offered = False

    def gone():
        """Whether the window itself went (its page may be loading again)."""
        nonlocal ever_offered
        ever_offered = ever_offered or offered()
        return not any(SECOND_SUBJECT in t[0] for t in toplevels(env))
    check("the window finishes the send and closes", wait_for(gone, timeout=90, step=0.5))
    check("it never offers the message as unsent", not ever_offered)
    check("the SMTP server received the second message once", len(smtp.received()) == before + 1,
          repr(smtp.received()))
    left = wait_for(lambda: not any(SECOND_SUBJECT.encode() in m for m in mailbox_messages(dovecot, "Drafts")),
                    timeout=60, step=0.5)
    check("its draft is removed", left)


def copy_waits_for_the_server(driver, page, account, folders, smtp, dovecot, gate, check):
    """A message sent while the IMAP server cannot be reached (SMTP up): the
    main window says its copy for Sent waits, and once the server answers
    the copy is filed, once, and the notice goes."""
    main = window_labelled(page, "main")
    written_and_saved(page, driver, account, folders, THIRD_CID, THIRD_SUBJECT, "Keep my copy.", check, "third")
    gate.set_down(True)
    before = len(smtp.received())
    page.click(".send-btn")
    check("the third message reaches the SMTP server", wait_for(smtp.holding, timeout=60))
    smtp.release("ok")
    check("and is accepted", wait_for(lambda: len(smtp.received()) > before, timeout=60))
    main = window_labelled(page, "main") or main
    ok, copies = driver.run_async(INVOKE, "sent_copies_waiting", {})
    check("the host keeps its copy for Sent", ok and isinstance(copies, list) and len(copies) == 1, repr((ok, copies)))
    waiting = wait_for(lambda: quietly(lambda: driver.run(WAITING)), timeout=60, step=0.5)
    check("the main window says a copy for Sent is waiting", bool(waiting) and "Sent" in waiting,
          repr((waiting, quietly(lambda: driver.run("return window.__QUORVANE__?.label ?? null")))))
    check("and whose: its account and its subject", bool(waiting) and account["name"] in waiting
          and THIRD_SUBJECT in waiting, repr(waiting))
    gate.set_down(False)
    filed = wait_for(lambda: [m for m in mailbox_messages(dovecot, "Sent") if THIRD_SUBJECT.encode() in m],
                     timeout=90, step=1)
    check("once the server answers, the copy is in Sent once", filed is not None and len(filed) == 1, repr(filed))
    check("and the notice goes", wait_for(lambda: quietly(lambda: driver.run(WAITING)) is None, timeout=30))


def main():
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-unconfirmed-")
    procs = []
    driver = None
    dovecot = None
    try:
        dovecot = Dovecot()
        smtp = Smtp(tmp, procs, dovecot.certs, gate=os.path.join(tmp, "gate"))
        env = desktop_env(os.path.join(tmp, "session"), procs)
        app_proc, driver = start_app(binary, env, tmp, procs)
        page = Page(driver)
        check("the main page loads with its bridge", driver.run_async(WAIT_BRIDGE) is True)
        gate = GateProxy(dovecot.port, REMOVAL)
        account = add_test_account(driver, check, EMAIL, types.SimpleNamespace(port=gate.port), smtp)
        ok, folders = driver.run_async(INVOKE, "list_folders", {"accountId": account["id"]})
        check("its folders are listed", ok and any(f.get("role") == "sent" for f in folders), repr(folders))

        _, compose = compose_round(page, driver, account, folders, {"mode": "new"}, CID)
        page.switch(compose)
        page.type('input[aria-label="To"]', "Bob Stone <bob@example.test>")
        page.type('input[aria-label="Subject"]', SUBJECT)
        page.type(".compose-body", "Only once, please.")
        page.click(".send-btn")
        check("the message reaches the SMTP server", wait_for(smtp.holding, timeout=60))
        smtp.release("drop")
        error = wait_for(lambda: driver.run("return document.querySelector('.compose-error')?.textContent ?? null"),
                         timeout=60)
        check("the window says the message may have been sent", error == UNCONFIRMED, repr(error))
        check("the server kept it", len(smtp.received()) == 1, repr(smtp.received()))

        page = crash_and_come_back(app_proc, driver, LABEL, check, "after the unconfirmed send")
        compose = window_labelled(page, LABEL)
        subject = wait_for(lambda: quietly(
            lambda: driver.run("return document.querySelector('input[aria-label=\"Subject\"]')?.value ?? null")),
            timeout=90, step=0.5)
        check("its page starts again with the message", subject == SUBJECT, repr(subject))

        check("Send asks before it sends again", ask_and_refuse(page, env))
        check("and asks again on the next Send", ask_and_refuse(page, env))
        driver.run(CLOSE, LABEL)
        check("the window closes", wait_for(lambda: compose not in page.handles(), timeout=60))
        check("the SMTP server received the message once", len(smtp.received()) == 1 and not smtp.holding(),
              repr(smtp.received()))
        sent_through_two_restarts(driver, page, env, app_proc, account, folders, smtp, dovecot, gate, check)
        copy_waits_for_the_server(driver, Page(driver), account, folders, smtp, dovecot, gate, check)
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the unconfirmed-send run completed", False, str(e))
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver, [dovecot])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
