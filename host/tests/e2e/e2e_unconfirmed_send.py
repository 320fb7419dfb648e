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

The crash ends the WebDriver session, so the app runs with the engine's
remote inspector and a new session attaches after the crash (crash_session.py).

The account's password goes to a private gnome-keyring on a private bus.
Usage: e2e_unconfirmed_send.py PATH/TO/quorvane
"""
import os
import signal
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compose_handshake import compose_round  # noqa: E402
from crash_session import attach, quietly, start_app, web_processes, window_labelled  # noqa: E402
from desktop_session import (INVOKE, WAIT_BRIDGE, Checks, Page, add_test_account, alive, desktop_env,  # noqa: E402
                             press, show_driver_log, tear_down, toplevels, wait_for)
from mail_servers import Smtp  # noqa: E402
from mail_session import EMAIL, Dovecot  # noqa: E402

CID = "e2e-unconfirmed"
LABEL = "compose-" + CID
SUBJECT = "Sent once"
UNCONFIRMED = "The server did not confirm the message; it may have been sent."
CLOSE = "window.__QUORVANE__.invoke('plugin:window|close', {label: arguments[0]}); return null;"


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


def crash_and_come_back(app_proc, driver, label, check, what):
    """Kills the web processes and attaches again once the window with
    `label` has its page back; answers the page."""
    shared = web_processes(app_proc.pid)
    for pid in shared:
        os.kill(pid, signal.SIGKILL)
    check(f"the web process is gone ({what})",
          bool(shared) and wait_for(lambda: not any(alive(p) for p in shared), timeout=30), repr(shared))
    driver.session = None
    attach(driver, lambda d: wait_for(lambda: quietly(lambda: window_labelled(Page(d), label)), timeout=90, step=0.5))
    page = Page(driver)
    check(f"the compose window is back ({what})", bool(window_labelled(page, label)))
    return page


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
        account = add_test_account(driver, check, EMAIL, dovecot, smtp)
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
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the unconfirmed-send run completed", False, str(e))
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver, [dovecot])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
