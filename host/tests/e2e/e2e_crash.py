#!/usr/bin/env python3
"""End-to-end run of a web process crash on the real executable against the
project's own Dovecot and SMTP server (loopback, private ports).

The main window lists a message in the Inbox; its new-message button opens
a compose window, whose page runs in the main window's web process. A
recipient, a subject and a body are typed; autosave saves them, and more
text is typed after that save. Then the shared WebKitWebProcess is killed
(SIGKILL), as a crash would end it. Both windows load their pages again:
the main window lists the message again, and the compose window shows the
form as it was, the text typed after the last save included, and saves
that text into the same draft (the server still holds one). The windows
still talk to each other: the message is sent from the compose window and
the main window says so.

Then the endings that meet a page that just crashed, each against what
the server holds, on the same profile started again. A compose window's
text, kept by the host but not saved yet, survives a close from the title
bar within a moment of the crash: the window closes once its page is back
and has saved the draft. A send held by the SMTP server after its DATA, a
crash, and SIGTERM 0.3 s later: the app waits for the send, which goes
once, leaves no draft, and only then ends. A page that crashes twice in a
row gives way to a note that says truly whether the server holds a draft,
what the host kept and what became of a send: two windows crash twice, one
while its message is being sent (the note says so, and once the message
went, says that, and no draft of it is left), the other while the IMAP
server holds its first save and a sentence is typed after that save began
(the note says the sentence is kept); SIGTERM then loads that page once
more and saves the sentence.

The engine ends a WebDriver session whose page's process crashed, so the
test starts the app itself with the engine's remote inspector on a private
port and lets WebKitWebDriver attach to it (--target); after the crash a new
session attaches to the same, still running, app.

The account's password goes to a private gnome-keyring on a private bus.
Usage: e2e_crash.py PATH/TO/quorvane
"""
import email
import email.policy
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
from crash_session import attach, quietly, start_app, web_processes, window_labelled  # noqa: E402
from desktop_session import (INVOKE, WAIT_BRIDGE, Checks, Page, add_test_account, alive, desktop_env,  # noqa: E402
                             show_driver_log, tear_down, toplevels, wait, wait_for)
from e2e_close_send import close_from_title_bar  # noqa: E402
from mail_servers import GateProxy, Smtp, mailbox_messages  # noqa: E402
from mail_session import EMAIL, Dovecot, message  # noqa: E402

SUBJECT = "After the crash"
SAVED = "Written before the autosave."
LATER = " Written after it."
TO = "Bob Stone <bob@example.test>"
LISTED = "Harbour schedule"

FIELDS = ("return [document.querySelector('input[aria-label=\"To\"]')?.value ?? null,"
          "document.querySelector('input[aria-label=\"Subject\"]')?.value ?? null,"
          "document.querySelector('.compose-body')?.innerText ?? null]")

LISTED_ROW = ("return [...document.querySelectorAll('.list-rows .msg-subject')]"
              ".some(e => e.textContent === arguments[0])")

CLOSED_SUBJECT = "Closed after the crash"
SENT_SUBJECT = "Sent across the crash"
NOTED_SUBJECT = "Crashed twice"
SENDING_SUBJECT = "Sending when it crashed twice"
LATE_SENTENCE = "Typed while the first save was held."
APPEND = re.compile(rb"^\S+ APPEND ", re.I)


def drafts_with(dovecot, text):
    """The drafts on the server whose raw form holds `text`."""
    return [d for d in mailbox_messages(dovecot, "Drafts") if text.encode() in d]


def log_text(tmp):
    return open(os.path.join(tmp, "driver.log"), errors="replace").read()


def app_again(binary, env, tmp, procs):
    """The app started again on the same profile, its main window listing
    the Inbox: (its process, the driver, a page)."""
    app_proc, driver = start_app(binary, env, tmp, procs)
    driver.run_async(WAIT_BRIDGE)
    wait_for(lambda: quietly(lambda: window_labelled(Page(driver), "main") and driver.run(LISTED_ROW, LISTED)),
             timeout=60, step=0.5)
    return app_proc, driver, Page(driver)


def compose_typed(driver, page, subject, body):
    """A new message from the main window with `subject` and `body` typed,
    once the host keeps the body; answers the window's label."""
    before = set(page.handles())
    page.click(".reader-toolbar .compose-btn")
    new = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=30)
    if not new:
        raise RuntimeError("no compose window")
    page.switch(new[0])
    page.wait_find(".compose-body", timeout=30)
    label = driver.run("return window.__QUORVANE__.label")
    page.type('input[aria-label="To"]', TO)
    page.type('input[aria-label="Subject"]', subject)
    page.type(".compose-body", body)

    def kept():
        ok, k = driver.run_async(INVOKE, "compose_state", {})
        return ok and k and body in (k["form"]["body"] or "")
    wait_for(kept, timeout=30)
    return label


def crash(app):
    """Kills every web process of the app, as a crash ends them."""
    shared = web_processes(app)
    for pid in shared:
        os.kill(pid, signal.SIGKILL)
    wait_for(lambda: not any(alive(p) for p in shared), timeout=30)


def back(driver, label, body):
    """A new session once the main window lists again and the window
    `label` shows `body` again (a page killed while it starts may take the
    engine's host process with it)."""
    driver.session = None

    def shows(d):
        end = time.time() + 90
        while time.time() < end:
            try:
                p = Page(d)
                if (window_labelled(p, "main") and d.run(LISTED_ROW, LISTED) and window_labelled(p, label)
                        and body in (d.run(FIELDS)[2] or "")):
                    return True
            except RuntimeError as e:
                if "invalid session id" in str(e):
                    return False
            time.sleep(0.5)
        return True  # the caller's check reports it
    attach(driver, shows)


def close_and_send_across_a_crash(binary, env, tmp, procs, dovecot, smtp, check):
    """A close from the title bar, then a quit, each right after a crash."""
    app_proc, driver, page = app_again(binary, env, tmp, procs)
    body = "Typed before the crash, closed right after it."
    compose_typed(driver, page, CLOSED_SUBJECT, body)
    check("closed after a crash: nothing is saved before the crash", drafts_with(dovecot, CLOSED_SUBJECT) == [])
    crash(app_proc.pid)
    close_from_title_bar(env, CLOSED_SUBJECT)
    closed = wait_for(lambda: not any(t[0] == CLOSED_SUBJECT for t in toplevels(env)), timeout=90, step=0.5)
    saved = drafts_with(dovecot, body)
    check("closed after a crash: the window closes once its text is saved as a draft",
          closed and len(saved) == 1, repr((closed, len(saved))))

    # A send held after its DATA, a crash, and SIGTERM 0.3 s later.
    driver.session = None
    attach(driver, lambda d: bool(wait_for(lambda: quietly(lambda: window_labelled(Page(d), "main")
                                                           and d.run(LISTED_ROW, LISTED)), timeout=60, step=0.5)))
    page = Page(driver)
    window_labelled(page, "main")
    compose_typed(driver, page, SENT_SUBJECT, "Sent while the page crashed.")
    check("sent across a crash: its draft is saved first", wait_for(
        lambda: driver.run("return document.querySelector('.draft-state')?.textContent") == "Draft saved", timeout=60))
    page.click(".send-btn")
    check("sent across a crash: the SMTP server holds the message", wait_for(smtp.holding, timeout=60))
    crash(app_proc.pid)
    time.sleep(0.3)
    app_proc.send_signal(signal.SIGTERM)
    time.sleep(3)
    check("sent across a crash: SIGTERM waits for the send the host runs", app_proc.poll() is None)
    smtp.release("ok")
    ended = wait_for(lambda: app_proc.poll() is not None, timeout=90, step=0.5)
    check("sent across a crash: once the send is through, the app ends by itself", ended)
    got = [m for m in smtp.received() if SENT_SUBJECT.encode() in open(m, "rb").read()]
    check("sent across a crash: the message went once", len(got) == 1, repr(len(got)))
    left = drafts_with(dovecot, SENT_SUBJECT)
    check("sent across a crash: no draft of it is left to send again", left == [], repr(len(left)))


def note_of(tmp, label):
    """The last note line the host logged for the window: (draft on the
    server, typed text kept, send), or None."""
    found = re.findall(r"window %s shows its note: a draft on the server: (\w+); typed text kept: (\w+); "
                       r"send: ([\w ]+)" % label, log_text(tmp))
    return found[-1] if found else None


def crashed_twice_then_quit(binary, env, tmp, procs, dovecot, gate, smtp, check):
    """Two crashes in a row leave a note; SIGTERM still saves the text. Two
    windows at once: one whose saved message is being sent (the SMTP server
    holds it), and one whose first save the IMAP server holds while a
    sentence is typed after it began."""
    app_proc, driver, page = app_again(binary, env, tmp, procs)
    sending = compose_typed(driver, page, SENDING_SUBJECT, "Sent while its window crashed twice.")
    check("crashed twice while sending: its draft is saved first", wait_for(
        lambda: driver.run("return document.querySelector('.draft-state')?.textContent") == "Draft saved", timeout=60))
    page.click(".send-btn")
    check("crashed twice while sending: the SMTP server holds the message", wait_for(smtp.holding, timeout=60))

    gate.set_shut(True)
    window_labelled(page, "main")
    body = "Typed before two crashes."
    label = compose_typed(driver, page, NOTED_SUBJECT, body)
    check("crashed twice while saving: the server holds the first save", wait_for(
        lambda: gate.held >= 1 and driver.run("return document.querySelector('.draft-state')?.textContent")
        == "Saving\u2026", timeout=60))
    page.type(".compose-body", LATE_SENTENCE)

    def kept():
        ok, k = driver.run_async(INVOKE, "compose_state", {})
        return ok and k and LATE_SENTENCE in (k["form"]["body"] or "")
    wait_for(kept, timeout=30)
    crash(app_proc.pid)
    back(driver, label, LATE_SENTENCE)
    shown = quietly(lambda: driver.run("return document.querySelector('.draft-state')?.textContent"))
    check("crashed while saving: the window that comes back says the save still runs", shown == "Saving\u2026",
          repr(shown))
    crash(app_proc.pid)
    noted = wait_for(lambda: note_of(tmp, label), timeout=30)
    check("crashed twice while saving: the note says the typed sentence is kept to save",
          bool(noted) and noted[1] == "yes", repr(noted))
    sent_note = wait_for(lambda: note_of(tmp, sending), timeout=30)
    check("crashed twice while sending: the note says the send still runs", bool(sent_note) and sent_note[2] == "runs",
          repr(sent_note))

    gate.set_shut(False)
    check("crashed twice while saving: the held save ends without the sentence", wait_for(
        lambda: drafts_with(dovecot, body) and not drafts_with(dovecot, LATE_SENTENCE), timeout=60, step=0.5))
    smtp.release("ok")
    went = wait_for(lambda: (note_of(tmp, sending) or ("", "", ""))[2] == "went", timeout=60, step=0.5)
    check("crashed twice while sending: once it went, the note says so", went, repr(note_of(tmp, sending)))
    got = [m for m in smtp.received() if SENDING_SUBJECT.encode() in open(m, "rb").read()]
    check("crashed twice while sending: the message went once", len(got) == 1, repr(len(got)))
    left = drafts_with(dovecot, SENDING_SUBJECT)
    check("crashed twice while sending: no draft of it is left to send again", left == [], repr(len(left)))

    app_proc.send_signal(signal.SIGTERM)
    ended = wait_for(lambda: app_proc.poll() is not None, timeout=90, step=0.5)
    saved = drafts_with(dovecot, body)
    check("crashed twice: SIGTERM saves the kept text as one draft, then the app ends",
          ended and len(saved) == 1 and LATE_SENTENCE.encode() in saved[0], repr((ended, len(saved))))


def main():
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-crash-")
    procs = []
    driver = None
    dovecot = None
    gate = None
    try:
        dovecot = Dovecot()
        # The account reaches Dovecot through a relay that can hold its APPENDs.
        gate = GateProxy(dovecot.port, APPEND)
        smtp = Smtp(tmp, procs, dovecot.certs, gate=os.path.join(tmp, "gate"))
        dovecot.deliver("INBOX", message(LISTED, "Carol Jones <carol@example.test>", "Ferries leave at nine.",
                                         "Thu, 10 Dec 2026 11:00:00 +0000"))

        env = desktop_env(os.path.join(tmp, "session"), procs)
        app_proc, driver = start_app(binary, env, tmp, procs)
        app = app_proc.pid
        page = Page(driver)
        check("the main page loads with its bridge", driver.run_async(WAIT_BRIDGE) is True)

        add_test_account(driver, check, EMAIL, types.SimpleNamespace(port=gate.port), smtp)
        driver.reload()  # the main window starts again and lists the account
        listed = wait_for(lambda: quietly(lambda: driver.run(LISTED_ROW, LISTED)), timeout=60, step=0.5)
        check("the main window lists the Inbox message", listed)
        main_handle = page.current()

        before = set(page.handles())
        page.click(".reader-toolbar .compose-btn")
        new = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=30)
        check("the new-message button opens a compose window", bool(new))
        if not new:
            raise RuntimeError("no compose window")
        compose = new[0]
        page.switch(compose)
        page.wait_find(".compose-body", timeout=30)
        label = driver.run("return window.__QUORVANE__.label")
        page.type('input[aria-label="To"]', TO)
        page.type('input[aria-label="Subject"]', SUBJECT)
        page.type(".compose-body", SAVED)
        saved = wait_for(lambda: driver.run("return document.querySelector('.draft-state')?.textContent")
                         == "Draft saved", timeout=60)
        check("autosave saves the draft", saved)
        page.type(".compose-body", LATER)
        # The window writes its form down in the host a moment after each change.
        def kept_body():
            ok, kept = driver.run_async(INVOKE, "compose_state", {})
            return ok and kept and kept["form"]["body"] or ""
        kept = wait_for(lambda: LATER.strip() in kept_body(), timeout=30)
        check("the compose window keeps the text typed after the save", kept)

        shared = web_processes(app)
        check("the main and compose windows share one web process", len(shared) == 1, repr(shared))
        for pid in shared:
            os.kill(pid, signal.SIGKILL)
        first_crash = time.time()
        gone = wait_for(lambda: not any(alive(p) for p in shared), timeout=30)
        check("the web process is gone", gone)

        # Each window loads its page again; the engine ended the session.
        log = os.path.join(tmp, "driver.log")
        heard = wait_for(lambda: open(log, errors="replace").read().count("] the page of window ") >= 2, timeout=30)
        check("the host hears that both pages ended", heard)
        driver.session = None

        def main_lists_again(d):
            """Whether the main window lists the message again within a
            generous time; False when the session ended meanwhile."""
            end = time.time() + 90
            while time.time() < end:
                try:
                    if window_labelled(Page(d), "main") and d.run(LISTED_ROW, LISTED):
                        return True
                except RuntimeError as e:
                    if "invalid session id" in str(e):
                        return False
                time.sleep(0.5)
            return True  # the check below reports it
        attach(driver, main_lists_again)
        page = Page(driver)
        check("the app still runs", app_proc.poll() is None)
        main_handle = window_labelled(page, "main")
        check("the main window lists its messages again", bool(main_handle) and driver.run(LISTED_ROW, LISTED))

        compose = wait_for(lambda: quietly(lambda: window_labelled(page, label)), timeout=90, step=0.5)
        check("the compose window is still there", bool(compose))
        fields = wait_for(lambda: (lambda f: f if f and f[2] else None)(quietly(lambda: driver.run(FIELDS))),
                          timeout=90, step=0.5)
        check("the compose window shows its recipient, subject and all the text typed",
              bool(fields) and fields[0] == TO and fields[1] == SUBJECT and SAVED in fields[2]
              and LATER.strip() in fields[2], repr(fields))
        print("web processes after the crash:", web_processes(app), flush=True)

        # What was not in the saved draft yet is saved into the same draft.
        def one_full_draft():
            drafts = mailbox_messages(dovecot, "Drafts")
            return len(drafts) == 1 and LATER.strip().encode() in drafts[0] and drafts
        drafts = wait_for(one_full_draft, timeout=60, step=0.5)
        check("the server holds one draft, with the text typed after the earlier save", bool(drafts),
              repr([d[:300] for d in mailbox_messages(dovecot, "Drafts")]))

        # The windows still talk to each other: a send reaches the main window.
        page.click(".send-btn")
        if wait_for(smtp.holding, timeout=60):
            smtp.release("ok")
        got = wait_for(lambda: smtp.received(), timeout=60)
        check("the message is sent from the compose window", bool(got))
        if got:
            msg = email.message_from_bytes(open(got[0], "rb").read(), policy=email.policy.default)
            body = msg.get_body(("plain",))
            text = body.get_content() if body else ""
            check("it holds all the text typed", msg["Subject"] == SUBJECT and SAVED in text and LATER.strip() in text,
                  repr((msg["Subject"], text)))
        closed = wait_for(lambda: compose not in page.handles(), timeout=30)
        check("the compose window closes after sending", closed)
        page.switch(main_handle)
        toast = wait(driver, "doc.querySelector('.toast')?.textContent === 'Message sent'", ms=30000)
        check("the main window says the message was sent", toast is not None)
        gone = wait_for(lambda: not mailbox_messages(dovecot, "Drafts"), timeout=30)
        check("the draft is removed after sending", gone)

        # A page that keeps crashing is not loaded over and over: a crash
        # long after the last reload loads the page again; one right after
        # that reload leaves a note in the window instead.
        log = os.path.join(tmp, "driver.log")
        lines = lambda what: open(log, errors="replace").read().count("] the page of window main ended (crashed); " + what)  # noqa: E731
        # (The host's bound is 30 seconds.)
        wait_for(lambda: time.time() - first_crash > 35, timeout=90, step=0.5)
        before = web_processes(app)
        for pid in before:
            os.kill(pid, signal.SIGKILL)
        again = wait_for(lambda: lines("loading it again") >= 2, timeout=30)
        check("a crash long after the last reload reloads the main window again", again)
        # Once the new page runs (a process killed while it starts takes
        # the engine's host process with it), it crashes again.
        driver.session = None
        attach(driver, lambda d: wait_for(lambda: quietly(lambda: window_labelled(Page(d), "main")), timeout=20))
        fresh = [p for p in web_processes(app) if p not in before]
        for pid in fresh:
            os.kill(pid, signal.SIGKILL)
        given_up = wait_for(lambda: lines("it ended again soon after its reload") >= 1, timeout=30)
        check("a crash right after that reload leaves the window with a note instead", bool(fresh) and given_up,
              repr(fresh))
        check("the app still runs after that", app_proc.poll() is None)
        app_proc.send_signal(signal.SIGTERM)
        check("SIGTERM ends it", wait_for(lambda: app_proc.poll() is not None, timeout=60, step=0.5))

        close_and_send_across_a_crash(binary, env, tmp, procs, dovecot, smtp, check)
        crashed_twice_then_quit(binary, env, tmp, procs, dovecot, gate, smtp, check)
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the crash run completed", False, str(e))
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver, [gate, dovecot])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
