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

Between those two starts, two quits that find a compose step still running
at a slow server. First Ctrl+Q while the close step's draft save is held at
the IMAP APPEND (a proxy holds it) past the quit's time bound (shortened
for the run): the app asks in a dialog of its own over that window before
it ends; kept waiting, and the window closed a second time (it goes at
once), the app waits for the save that window started, ends once it is
through, and the server holds one draft, with the text typed last; the app
started again on the same profile just after that Ctrl+Q waits for the quit
past the ten seconds it gives a copy that does not answer, and comes up once
the first copy has ended. Then SIGTERM (a session's logout)
while the SMTP server holds a message after its DATA (after a third start
in which the same held save is answered with Quit Now: the server stores
the new copy after the app ended, and the next start finds the pair as
one, the newer draft; and a fourth in which the app is killed (SIGKILL)
while the APPEND of an autosave that replaces the draft is held: the save
was on record before it began, so the next start finds that pair as one
too, a FIFO left in place of a file the app reads at start
notwithstanding, which is set aside): the app waits for
the send, which the server then accepts, and ends by itself; its draft is
removed, and at the next start the Drafts folder no longer offers it while
Sent lists it. A signature typed in the settings window just before that
SIGTERM reaches signatures.json, and a message opened and typed while the
quit waits joins it: its draft is saved before the app ends.

Two more short starts: first of all, a signature typed 50 ms before
SIGTERM, with nothing else open, reaches signatures.json; and before the
held save, a compose window reloaded right after its last keys comes back
with every key, and reloaded again with SIGTERM at once, it is asked again
by the quit once its new page listens: the app ends before the quit's
bound, and the draft holds every key typed.

The account's password goes to a private gnome-keyring on a private bus.
Usage: e2e_quit.py PATH/TO/quorvane
"""
import email
import email.policy
import fcntl
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import types

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (WAIT_BRIDGE, Checks, Page, add_test_account, alive, children, click_text,  # noqa: E402
                             desktop_env, press, press_chords, show_driver_log, start_driver, tear_down, toplevels,
                             wait, wait_for)
from e2e_close_send import close_from_title_bar  # noqa: E402
from mail_servers import GateProxy, Smtp, mailbox_messages  # noqa: E402
from mail_session import EMAIL, Dovecot  # noqa: E402

SUBJECT = "Quit while typing"
BODY = "Typed just before quitting."
ADDED = "Typed just before the restart."
TO = "bob@@example"

# The quit's time bound for this run: well past a loopback save under load,
# well short of the IMAP timeouts that would end a held save by themselves.
QUIT_BOUND_MS = 8000
APPEND = re.compile(rb"^\S+ APPEND ", re.I)
HELD_SUBJECT = "Quit while saving"
SENT_SUBJECT = "Sent while the session ends"
QUIT_NOW_SUBJECT = "Quit now while saving"
KILLED_SUBJECT = "Killed while saving"
JOINED_SUBJECT = "Opened while the app quits"
JOINED_BODY = "Typed while the quit waited."
RELOADED_SUBJECT = "Reloaded as the session ends"
LAST_WORDS = "Last words."
APP_ID = "com.quorvane.app"
# How long a start made during the held quit is seen waiting: longer than
# the ten seconds a start gives a copy that does not answer.
LATER_START_WAITS = 13


def signatures_file(env):
    path = os.path.join(env["XDG_CONFIG_HOME"], APP_ID, "signatures.json")
    return open(path).read() if os.path.exists(path) else ""


def open_signatures(page):
    """Opens the settings window on its signatures tab with a signature
    created; answers its handle (switched to), or None."""
    before = set(page.handles())
    page.d.run("window.__QUORVANE__.invoke('open_settings_window', {tab: 'signatures'}); return null;")
    new = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
    if not new:
        return None
    page.switch(new[0])
    wait(page.d, "doc.querySelector('.sig-empty button')")
    click_text(page.d, ".sig-empty button", "Create a Signature")
    wait(page.d, "doc.querySelector('.sig-editor')")
    return new[0]


def type_signature(driver, text):
    driver.run("const e = document.querySelector('.sig-editor'); e.innerHTML = arguments[0];"
               "e.dispatchEvent(new Event('input', {bubbles: true})); return null;", text)


def terminate(app, after=0.0):
    time.sleep(after)
    for p in app:
        os.kill(p, signal.SIGTERM)


def signature_then_terminated(driver, driver_pid, env, check):
    """A signature typed 50 ms before SIGTERM, nothing else open."""
    page = Page(driver)
    app = [p for p in children(driver_pid) if alive(p)]
    settings = open_signatures(page)
    check("signature: the settings window opens", settings is not None)
    if settings:
        type_signature(driver, "Typed just before the end")
        terminate(app, 0.05)
    ended = wait_for(lambda: not any(alive(p) for p in app), timeout=60)
    check("signature: SIGTERM ends the app", ended)
    check("signature: the pending save reached signatures.json", "Typed just before the end" in signatures_file(env),
          signatures_file(env)[:300])
    driver.close()


def reloaded_then_terminated(driver, driver_pid, dovecot, check):
    """A compose page reloaded right after its last keys, and SIGTERM during
    the reload."""
    page = Page(driver)
    app = [p for p in children(driver_pid) if alive(p)]
    wait(driver, "doc.querySelectorAll('.sidebar .side-row').length > 3", ms=30000)
    open_compose(page)
    page.type('input[aria-label="To"]', "Bob Stone <bob@example.test>")
    page.type('input[aria-label="Subject"]', RELOADED_SUBJECT)
    page.type(".compose-body", "Last ")
    # The last word goes in as typing does, and the reload comes at once,
    # well inside the quarter second between the window's notes to the host.
    try:
        driver.run("const b = document.querySelector('.compose-body'); b.focus();"
                   "document.execCommand('insertText', false, 'words.'); location.reload(); return null;")
    except RuntimeError:
        pass  # the page went with the script
    body = wait_for(lambda: (lambda t: t if t and LAST_WORDS in t else None)(
        driver.run("return document.querySelector('.compose-body')?.innerText ?? null")), timeout=30)
    check("reload: the page comes back with every key typed before the reload", bool(body),
          repr(driver.run("return document.querySelector('.compose-body')?.innerText ?? null")))
    # Reloaded again, and SIGTERM at once.
    try:
        driver.run("location.reload(); return null;")
    except RuntimeError:
        pass
    started = time.time()
    terminate(app)
    ended = wait_for(lambda: not any(alive(p) for p in app), timeout=90)
    # Unasked, the app would end only at its bound (a page still saving
    # then would make it ask instead of ending).
    took = time.time() - started
    check("reload: the new page is asked at once, and the app ends before the quit's bound",
          ended and took < QUIT_BOUND_MS / 1000, f"{took:.1f} s")
    texts = draft_texts(dovecot, RELOADED_SUBJECT)
    check("reload: the draft holds every key typed",
          len(texts) == 1 and LAST_WORDS.encode() in texts[0], repr(texts))
    driver.close()


def open_compose(page):
    """Opens a new message from the main window's button; answers the main
    window's handle (the compose window is switched to)."""
    main = page.current()
    before = set(page.handles())
    page.click(".reader-toolbar .compose-btn")
    new = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
    if not new:
        raise RuntimeError("no compose window")
    page.switch(new[0])
    page.wait_find(".compose-body")
    return main


def draft_texts(dovecot, subject):
    """The text parts of each draft on the server with `subject`."""
    found = []
    for d in mailbox_messages(dovecot, "Drafts"):
        msg = email.message_from_bytes(d, policy=email.policy.compat32)
        if msg["Subject"] == subject:
            found.append(b"".join(p.get_payload(decode=True) or b"" for p in msg.walk()
                                  if p.get_content_maintype() == "text"))
    return found


def transient_for(env, xid):
    """The X id of the window that the window `xid` is a dialog of, or None."""
    out = subprocess.run(["xprop", "-id", str(xid), "WM_TRANSIENT_FOR"], env=env, capture_output=True, text=True,
                         timeout=20).stdout
    m = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(m.group(1), 16) if m else None


def start_draft(driver, driver_pid, subject, body):
    """A compose window of the started app with `subject` and `body` typed in:
    (its page, the app's processes, whether the draft was saved)."""
    page = Page(driver)
    app = [p for p in children(driver_pid) if alive(p)]
    wait(driver, "doc.querySelectorAll('.sidebar .side-row').length > 3", ms=30000)
    open_compose(page)
    page.type('input[aria-label="To"]', "Bob Stone <bob@example.test>")
    page.type('input[aria-label="Subject"]', subject)
    page.type(".compose-body", body)
    saved = wait_for(lambda: page.text(".draft-state") == "Draft saved", timeout=30)
    return page, app, saved


def profile_locked(env):
    """Whether a copy of the app holds the profile's lock."""
    fd = os.open(os.path.join(env["XDG_CONFIG_HOME"], APP_ID, "instance.lock"), os.O_RDWR)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(fd)


def quit_held_at_append(driver, driver_pid, binary, env, dovecot, gate, check):
    """Ctrl+Q while the close step's save is held past the quit's bound; the
    app started again meanwhile comes up once the quit has ended."""
    page, app, saved = start_draft(driver, driver_pid, HELD_SUBJECT, "First text.")
    check("held save: the first text is saved as a draft", saved)
    gate.set_shut(True)
    page.type(".compose-body", " Newest text.")
    wait_for(lambda: any(t[0] == HELD_SUBJECT for t in toplevels(env)), timeout=10)
    before = {t[5] for t in toplevels(env)}
    compose_xid = next((t[5] for t in toplevels(env) if t[0] == HELD_SUBJECT), None)
    press(env, ["Control_L", "q"], name=HELD_SUBJECT)
    check("held save: the close step's save is held at APPEND", wait_for(lambda: gate.held > 0, timeout=30))
    started = time.time()
    later_log = os.path.join(os.path.dirname(env["XDG_CONFIG_HOME"]), "later-start.log")
    with open(later_log, "wb") as log:
        later = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=log)

    def dialog():
        return next((t[5] for t in toplevels(env) if t[5] not in before and t[0] == "Quorvane"), None)
    # Unasked, the app would end at its bound: waiting stops there too.
    asked = wait_for(lambda: dialog() or not any(alive(p) for p in app), timeout=90, step=0.5)
    asked = dialog() if asked else None
    check("held save: past the bound the app asks before it ends", bool(asked) and any(alive(p) for p in app),
          f"{time.time() - started:.1f} s, alive={[p for p in app if alive(p)]}")
    if asked:
        check("held save: the question is a dialog of the compose window",
              transient_for(env, asked) == compose_xid, repr((transient_for(env, asked), compose_xid)))
        press(env, ["Return"], xid=asked)  # the default answer: keep waiting
        gone = wait_for(lambda: dialog() is None, timeout=20)
        check("held save: kept waiting, the app and the window stay",
              gone and any(alive(p) for p in app) and any(t[0] == HELD_SUBJECT for t in toplevels(env)))
    # The window closed a second time goes at once; the save it started
    # still runs in the app, and the quit waits for it.
    close_from_title_bar(env, HELD_SUBJECT)
    closed = wait_for(lambda: not any(t[0] == HELD_SUBJECT for t in toplevels(env)), timeout=30)
    time.sleep(2)
    check("held save: closed again, the window goes and the app waits for its save",
          closed and any(alive(p) for p in app))
    # The start made just after Ctrl+Q waits as long as the quit does,
    # past the moments a start waits for a copy that does not answer.
    time.sleep(max(0.0, started + LATER_START_WAITS - time.time()))
    check("held save: a start made while the app quits waits for it", later.poll() is None,
          open(later_log, errors="replace").read()[-2000:])
    gate.set_shut(False)
    ended = wait_for(lambda: not any(alive(p) for p in app), timeout=60)
    check("held save: once the save is through, the app ends", ended)
    check("held save: then the later start comes up on the profile",
          wait_for(lambda: later.poll() is None and profile_locked(env)
                   and any(t[0] == "Quorvane" for t in toplevels(env)), timeout=60))
    later.terminate()
    try:
        later.wait(timeout=60)
    except subprocess.TimeoutExpired:
        later.kill()
        later.wait()
    texts = draft_texts(dovecot, HELD_SUBJECT)
    check("held save: the draft on the server holds the newest text",
          len(texts) == 1 and b"First text. Newest text." in texts[0], repr(texts))
    driver.close()


def quit_now_while_saving(driver, driver_pid, binary, env, dovecot, gate, check):
    """Quit Now while the close step's save is held at APPEND; the server
    stores the new copy after the app ended. The app starts again (left
    running for the next scenario)."""
    page, app, saved = start_draft(driver, driver_pid, QUIT_NOW_SUBJECT, "Old text.")
    check("Quit Now: the old text is saved as a draft", saved)
    gate.set_shut(True)
    held = gate.held
    page.type(".compose-body", " New text.")
    wait_for(lambda: any(t[0] == QUIT_NOW_SUBJECT for t in toplevels(env)), timeout=10)
    before = {t[5] for t in toplevels(env)}
    press(env, ["Control_L", "q"], name=QUIT_NOW_SUBJECT)
    check("Quit Now: the close step's save is held at APPEND", wait_for(lambda: gate.held > held, timeout=30))
    asked = wait_for(lambda: next((t[5] for t in toplevels(env) if t[5] not in before and t[0] == "Quorvane"), None),
                     timeout=90, step=0.5)
    if asked:
        press_chords(env, [["Shift_L", "Tab"], ["Return"]], xid=asked)  # from Keep Waiting to Quit Now
    ended = wait_for(lambda: not any(alive(p) for p in app), timeout=30)
    check("Quit Now: the app ends with the save held", bool(asked) and ended)
    driver.close()
    gate.set_shut(False)
    both = wait_for(lambda: len(draft_texts(dovecot, QUIT_NOW_SUBJECT)) == 2, timeout=30)
    check("Quit Now: the server stores the new copy after the app ended, beside the old", both)
    driver.new_session(binary)
    check("the app starts again after Quit Now", driver.run_async(WAIT_BRIDGE) is True)

    def one():
        texts = draft_texts(dovecot, QUIT_NOW_SUBJECT)
        return len(texts) == 1 and b"Old text. New text." in texts[0]
    check("Quit Now: the next start finds the pair as one, the newer draft",
          wait_for(one, timeout=60), repr(draft_texts(dovecot, QUIT_NOW_SUBJECT)))


def killed_while_saving(driver, driver_pid, binary, env, dovecot, gate, check):
    """The host killed (SIGKILL) while the server holds the APPEND of a save
    that replaces the draft; the server stores the new copy afterwards. A
    FIFO left where the app keeps its record of account adds neither holds
    the next start nor stays. The app starts again (left running for the
    next scenario)."""
    page, app, saved = start_draft(driver, driver_pid, KILLED_SUBJECT, "Old text.")
    check("killed: the old text is saved as a draft", saved)
    gate.set_shut(True)
    held = gate.held
    page.type(".compose-body", " New text.")
    check("killed: the autosave's replacing save is held at APPEND", wait_for(lambda: gate.held > held, timeout=30))
    record = os.path.join(env["XDG_CACHE_HOME"], APP_ID, "cut-off-saves.json")
    check("killed: the save is on record before the server answers it", os.path.exists(record))
    for p in app:
        os.kill(p, signal.SIGKILL)
    check("killed: the app is gone", wait_for(lambda: not any(alive(p) for p in app), timeout=30))
    driver.close()
    gate.set_shut(False)
    both = wait_for(lambda: len(draft_texts(dovecot, KILLED_SUBJECT)) == 2, timeout=30)
    check("killed: the server stores the new copy after the app died, beside the old", both)
    adds = os.path.join(env["XDG_CONFIG_HOME"], APP_ID, "adds-in-progress.json")
    if os.path.exists(adds):
        os.remove(adds)
    os.mkfifo(adds)
    driver.new_session(binary)
    check("killed: the app starts again, a FIFO in its files notwithstanding",
          driver.run_async(WAIT_BRIDGE) is True)
    aside = [n for n in os.listdir(os.path.dirname(adds)) if n.startswith("adds-in-progress.json.unreadable-")]
    check("the FIFO is set aside", not os.path.exists(adds) and len(aside) == 1, repr(aside))

    def one():
        texts = draft_texts(dovecot, KILLED_SUBJECT)
        return len(texts) == 1 and b"Old text. New text." in texts[0]
    check("killed: the next start finds the pair as one, the newer draft",
          wait_for(one, timeout=60), repr(draft_texts(dovecot, KILLED_SUBJECT)))


def terminated_while_sending(driver, driver_pid, env, dovecot, smtp, check):
    """SIGTERM while the SMTP server holds the message after its DATA, a
    signature typed just before it; a message opened while the quit waits."""
    page, app, saved = start_draft(driver, driver_pid, SENT_SUBJECT, "Sent as the session ended.")
    check("SIGTERM: the message is saved as a draft first", saved)
    compose = page.current()
    main = next(h for h in page.handles() if h != compose)
    page.switch(main)
    settings = open_signatures(page)
    page.switch(compose)
    page.click(".send-btn")
    check("SIGTERM: the SMTP server holds the message", wait_for(smtp.holding, timeout=60))
    if settings:
        page.switch(settings)
        type_signature(driver, "Mia, as the session ended")
    terminate(app, 0.05)
    time.sleep(2)
    check("SIGTERM: the app waits for the send under way", any(alive(p) for p in app))
    check("SIGTERM: the settings window wrote its pending signature",
          "Mia, as the session ended" in signatures_file(env), signatures_file(env)[:300])
    # The person opens another message while the quit waits, and types.
    page.switch(main)
    open_compose(page)
    page.type('input[aria-label="To"]', "Bob Stone <bob@example.test>")
    page.type('input[aria-label="Subject"]', JOINED_SUBJECT)
    page.type(".compose-body", JOINED_BODY)
    smtp.release("ok")
    ended = wait_for(lambda: not any(alive(p) for p in app), timeout=60)
    check("SIGTERM: once the send is through, the app ends by itself", ended)
    got = [m for m in smtp.received() if SENT_SUBJECT.encode() in open(m, "rb").read()]
    check("SIGTERM: the server received the message once", len(got) == 1, repr(smtp.received()))
    left = draft_texts(dovecot, SENT_SUBJECT)
    check("SIGTERM: its draft is removed", left == [], repr(left))
    joined = draft_texts(dovecot, JOINED_SUBJECT)
    check("SIGTERM: the message opened during the quit is saved as a draft before the app ends",
          len(joined) == 1 and JOINED_BODY.encode() in joined[0], repr(joined))
    driver.close()


def main():
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-quit-")
    procs = []
    driver = None
    dovecot = None
    gate = None
    try:
        dovecot = Dovecot()
        gate = GateProxy(dovecot.port, APPEND)
        smtp = Smtp(tmp, procs, dovecot.certs, gate=os.path.join(tmp, "gate"))

        env = desktop_env(os.path.join(tmp, "session"), procs)
        env["QUORVANE_QUIT_BOUND_MS"] = str(QUIT_BOUND_MS)
        driver = start_driver(env, tmp, procs)
        driver_pid = procs[-1].pid
        driver.new_session(binary)
        page = Page(driver)
        check("the main page loads with its bridge", driver.run_async(WAIT_BRIDGE) is True)
        app = [p for p in children(driver_pid) if alive(p)]
        check("the driver started one app process", len(app) == 1, repr(app))

        add_test_account(driver, check, EMAIL, types.SimpleNamespace(port=gate.port), smtp)
        signature_then_terminated(driver, driver_pid, env, check)
        driver.new_session(binary)
        page = Page(driver)
        check("the app starts again", driver.run_async(WAIT_BRIDGE) is True)
        app = [p for p in children(driver_pid) if alive(p)]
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

        driver.new_session(binary)
        check("the app starts again for a reload", driver.run_async(WAIT_BRIDGE) is True)
        reloaded_then_terminated(driver, driver_pid, dovecot, check)
        driver.new_session(binary)
        check("the app starts again for a held save", driver.run_async(WAIT_BRIDGE) is True)
        quit_held_at_append(driver, driver_pid, binary, env, dovecot, gate, check)
        driver.new_session(binary)
        check("the app starts again for Quit Now", driver.run_async(WAIT_BRIDGE) is True)
        quit_now_while_saving(driver, driver_pid, binary, env, dovecot, gate, check)
        killed_while_saving(driver, driver_pid, binary, env, dovecot, gate, check)
        terminated_while_sending(driver, driver_pid, env, dovecot, smtp, check)

        # Started again on the same profile: Edit Draft reopens it.
        driver.new_session(binary)
        page = Page(driver)
        check("the app starts again", driver.run_async(WAIT_BRIDGE) is True)
        wait(driver, "doc.querySelectorAll('.sidebar .side-row').length > 3", ms=30000)
        click_text(driver, ".sidebar .side-row .side-label", "Drafts")
        row = wait(driver, "[...doc.querySelectorAll('.list-rows .msg-subject')].some(e => e.textContent === %r)" % SUBJECT,
                   ms=30000)
        check("the Drafts folder lists the draft", row is not None)
        subjects = driver.run("return [...document.querySelectorAll('.list-rows .msg-subject')].map(e => e.textContent)")
        check("the message sent as the session ended is not offered as a draft", SENT_SUBJECT not in subjects,
              repr(subjects))
        click_text(driver, ".sidebar .side-row .side-label", "Sent")
        sent_row = wait(driver, "[...doc.querySelectorAll('.list-rows .msg-subject')].some(e => e.textContent === %r)"
                        % SENT_SUBJECT, ms=15000)
        check("the Sent folder lists it", sent_row is not None)
        click_text(driver, ".sidebar .side-row .side-label", "Drafts")
        wait(driver, "[...doc.querySelectorAll('.list-rows .msg-subject')].some(e => e.textContent === %r)" % SUBJECT,
             ms=30000)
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
        tear_down(tmp, procs, driver, [dovecot, gate])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
