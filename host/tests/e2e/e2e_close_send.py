#!/usr/bin/env python3
"""End-to-end run of closing a compose window from its title bar while its
message is being sent, on the real executable against the project's own
Dovecot and an SMTP server that holds each message until the test answers
it (loopback, private ports).

The close is the window manager's: a WM_DELETE_WINDOW message to the
window, as its title bar's close button sends. First the server refuses
the message held (451): the window stays open with the server's answer and
what was typed, even after a second close; a close after that keeps the
text as a draft on the server. Then a message whose draft was saved first
is closed while held and accepted: it reaches the server, its draft is
removed, the main page hears compose-sent, and the window goes.

A message written in a window opened (with the main window's New Message)
before its account's folder list arrived, from an account just added whose
LIST the IMAP proxy holds, is saved as a draft once the list comes, and its
Send files a copy in Sent.

Two orders a person makes with real keys and a slow server: an address
typed with the X server's keys (xdotool) while a saved address holding it
is suggested, then Ctrl+Enter, reaches the SMTP server as typed; and text
typed while the close's draft save is held at the IMAP proxy is in the
draft on the server when the window has gone.

With QV_SCREENSHOT_DIR set, it writes close-send-light.png and
close-send-dark.png: the window with the refused send's error in each theme.

The account's password goes to a private gnome-keyring on a private bus.
Usage: e2e_close_send.py PATH/TO/quorvane
"""
import ctypes
import ctypes.util
import email
import email.policy
import os
import re
import subprocess
import sys
import tempfile
import types

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compose_handshake import compose_round  # noqa: E402
from desktop_session import (INVOKE, SET_THEME, WAIT_BRIDGE, Checks, Page, add_test_account, desktop_env,  # noqa: E402
                             press, show_driver_log, start_driver, tear_down, toplevels, wait_for)
from mail_servers import GateProxy, Smtp, mailbox_messages  # noqa: E402
from mail_session import EMAIL, Dovecot  # noqa: E402

REFUSAL = "451 4.3.0 Try again later"
# The window shows the host's text for it, which names the server's reply.
REFUSAL_SHOWN = "(451): 4.3.0 Try again later"
TO = "Bob Stone <bob@example.test>"

# Records the close requests the host hands this page, beside its own
# listener, so the test knows they arrived before it answers the send.
RECORD_CLOSE = """
const done = arguments[arguments.length - 1];
const host = window.__QUORVANE__;
window.__qvClose = [];
host.invoke('plugin:event|listen', {event: 'close-requested', target: {kind: 'Window', label: host.label}, handler: 0})
  .then(id => { host.on(id, 'close-requested', e => window.__qvClose.push(e.payload), null); done(true); },
        e => done(String(e)));
"""

FIELDS = ("return [document.querySelector('input[aria-label=\"To\"]')?.value ?? null,"
          "document.querySelector('.compose-body')?.innerText ?? null,"
          "document.querySelector('.compose-error')?.textContent ?? null,"
          "document.querySelector('.send-btn')?.textContent ?? null]")


APPEND = re.compile(rb"^\S+ APPEND ", re.I)


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def close_from_title_bar(env, name):
    """Sends the top-level window called `name` WM_DELETE_WINDOW, as a window
    manager does when its title bar's close button is pressed."""
    xid = next((t[5] for t in toplevels(env) if t[0] == name), None)
    if xid is None:
        raise RuntimeError(f"no window {name!r} to close")
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(env["DISPLAY"].encode())
    if not dpy:
        raise RuntimeError("cannot open the X display")
    try:
        ev = XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.window = xid
        ev.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        ev.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, xid, 0, 0, ctypes.byref(ev))
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)


def read_message(path):
    with open(path, "rb") as f:
        return email.message_from_bytes(f.read(), policy=email.policy.default)


def window_named(env, name):
    return any(t[0] == name for t in toplevels(env))


LIST = re.compile(rb"^\S+ (LIST|LSUB) ", re.I)


def late_folders(page, driver, check, dovecot, smtp, main_handle):
    """An account added while its folder list is held at the server; New
    Message in the main window before the list comes, which is let through
    while the message is typed: the window saves its draft in the account's
    Drafts, and its Send files a copy in Sent."""
    lister = GateProxy(dovecot.port, LIST)
    try:
        page.switch(main_handle)
        lister.set_shut(True)
        add_test_account(driver, check, "late@example.test", types.SimpleNamespace(port=lister.port), smtp)
        check("the new account's folder list is held", wait_for(lambda: lister.held > 0, timeout=30))
        before = set(page.handles())
        page.click('button[aria-label="New Message"]')
        opened = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=30)
        check("New Message opens a window before the folders came", bool(opened))
        page.switch(opened[0])
        subject = "Written before the folders came"
        page.wait_find('input[aria-label="To"]')
        page.type('input[aria-label="To"]', TO)
        page.type('input[aria-label="Subject"]', subject)
        page.type(".compose-body", "Typed early.")
        lister.set_shut(False)
        page.type(".compose-body", " Typed once they came.")
        saved = wait_for(lambda: [m for m in mailbox_messages(dovecot, "Drafts")
                                  if subject.encode() in m and b"once they came" in m], timeout=30)
        check("its draft is saved in the account's Drafts", bool(saved))
        page.click(".send-btn")
        check("its Send reaches the SMTP server", wait_for(smtp.holding, timeout=30))
        page.switch(main_handle)
        smtp.release("ok")
        copy = wait_for(lambda: [m for m in mailbox_messages(dovecot, "Sent") if subject.encode() in m], timeout=30)
        check("a copy of it is filed in Sent", bool(copy))
        gone = wait_for(lambda: not [m for m in mailbox_messages(dovecot, "Drafts") if subject.encode() in m], timeout=20)
        check("and its draft is removed", gone)
    finally:
        lister.set_shut(False)
        lister.close()


def main():
    binary = os.path.abspath(sys.argv[1])
    shots = os.environ.get("QV_SCREENSHOT_DIR")
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-close-send-")
    procs = []
    driver = None
    dovecot = None
    gate = None
    try:
        dovecot = Dovecot()
        gate = GateProxy(dovecot.port, APPEND)
        smtp = Smtp(tmp, procs, dovecot.certs, gate=os.path.join(tmp, "gate"))
        env = desktop_env(os.path.join(tmp, "session"), procs)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        page = Page(driver)
        check("the main page loads with its bridge", driver.run_async(WAIT_BRIDGE) is True)
        account = add_test_account(driver, check, EMAIL, types.SimpleNamespace(port=gate.port), smtp)
        ok, folders = driver.run_async(INVOKE, "list_folders", {"accountId": account["id"]})
        check("its folders are listed", ok and any(f.get("role") == "drafts" for f in folders), repr(folders))

        # A refused send, closed from the title bar (twice) while held, in
        # each theme.
        for theme in ("light", "dark"):
            subject = f"Refused while closing ({theme})"
            body = f"Typed in the {theme} window."
            driver.run(SET_THEME, theme)
            main_handle, compose = compose_round(page, driver, account, folders, {"mode": "new"}, f"e2e-close-{theme}")
            page.switch(compose)
            page.type('input[aria-label="To"]', TO)
            page.type('input[aria-label="Subject"]', subject)
            page.type(".compose-body", body)
            wait_for(lambda: window_named(env, subject))
            check(f"{theme}: the test hears the close requests", driver.run_async(RECORD_CLOSE) is True)
            page.click(".send-btn")
            held = wait_for(smtp.holding, timeout=30)
            check(f"{theme}: the server holds the message", held)
            close_from_title_bar(env, subject)
            close_from_title_bar(env, subject)
            asked = wait_for(lambda: driver.run("return window.__qvClose.length") == 2)
            check(f"{theme}: both close requests reach the page while the send is held", asked and smtp.holding())
            smtp.release(REFUSAL)
            shown = wait_for(lambda: (driver.run(FIELDS) or [None] * 4)[2], timeout=30)
            fields = driver.run(FIELDS)
            check(f"{theme}: the window stays with the server's answer and what was typed",
                  bool(shown) and window_named(env, subject) and fields[0] == TO and body in fields[1]
                  and REFUSAL_SHOWN in fields[2] and fields[3] == "Send", repr(fields))
            if shots:
                page.screenshot(os.path.join(shots, f"close-send-{theme}.png"))
            page.switch(main_handle)
            check(f"{theme}: the main page hears of no send", driver.run("return window.__qv.sent") == [])
            close_from_title_bar(env, subject)
            gone = wait_for(lambda: not window_named(env, subject), timeout=30)
            check(f"{theme}: a close after the refusal closes the window", gone)
            kept = wait_for(lambda: [m for m in mailbox_messages(dovecot, "Drafts") if body.encode() in m], timeout=20)
            check(f"{theme}: and keeps the text as a draft", len(kept or []) == 1)
        check("nothing reached the server", smtp.received() == [], repr(smtp.received()))

        # An accepted send, closed while held: its draft goes, the main page
        # hears of it, and the window closes.
        driver.run(SET_THEME, "light")
        subject = "Accepted while closing"
        body = "This one goes out."
        main_handle, compose = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-close-ok")
        page.switch(compose)
        page.type('input[aria-label="To"]', TO)
        page.type('input[aria-label="Subject"]', subject)
        page.type(".compose-body", body)
        saved = wait_for(lambda: page.text(".draft-state") == "Draft saved", timeout=30)
        check("its draft is saved first", saved)
        wait_for(lambda: window_named(env, subject))
        check("the test hears the close request", driver.run_async(RECORD_CLOSE) is True)
        page.click(".send-btn")
        check("the server holds the message", wait_for(smtp.holding, timeout=30))
        close_from_title_bar(env, subject)
        asked = wait_for(lambda: driver.run("return window.__qvClose.length") == 1)
        check("the close request reaches the page while the send is held", asked and smtp.holding())
        page.switch(main_handle)
        smtp.release("ok")
        got = wait_for(smtp.received, timeout=30)
        check("the message reaches the server", bool(got))
        if got:
            msg = email.message_from_bytes(open(got[0], "rb").read(), policy=email.policy.default)
            check("it is the message typed", msg["Subject"] == subject and msg["To"] == TO, repr(msg["Subject"]))
        gone = wait_for(lambda: not window_named(env, subject), timeout=30)
        check("the window closes", gone)
        left = wait_for(lambda: not [m for m in mailbox_messages(dovecot, "Drafts") if body.encode() in m], timeout=20)
        check("its draft is removed", left)
        sent = wait_for(lambda: driver.run("return window.__qv.sent"), timeout=20)
        check("the main page hears compose-sent", sent == [{"accountId": account["id"], "recipients": ["bob@example.test"]}],
              repr(sent))

        # Ctrl+Enter in To while a saved address that holds the typed one is
        # suggested: the message goes to the address typed.
        subject = "Typed recipient"
        typed = "ann@example.test"
        main_handle, compose = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-ctrl-enter",
                                             contactSuggestions=True, knownAddresses=["joann@example.test"])
        page.switch(compose)
        page.type('input[aria-label="Subject"]', subject)
        page.click('input[aria-label="To"]')
        wait_for(lambda: window_named(env, subject))
        press(env, [], subject)
        subprocess.run(["xdotool", "type", "--delay", "40", typed], env=env, check=True, timeout=30)
        listed = wait_for(lambda: driver.run("return document.querySelector('.address-suggestions')?.textContent ?? null"))
        check("the saved address is suggested for the typed one", listed == "joann@example.test", repr(listed))
        press(env, ["Control_L", "Return"], subject)
        check("Ctrl+Enter sends: the server holds the message", wait_for(smtp.holding, timeout=30))
        page.switch(main_handle)
        smtp.release("ok")
        got = wait_for(lambda: [m for m in map(read_message, smtp.received()) if m["Subject"] == subject], timeout=30)
        to = got[0]["To"] if got else None
        check("it goes to the address typed", to == typed, repr(to))
        check("and the window closes", wait_for(lambda: not window_named(env, subject), timeout=30))

        # Typing while the close's draft save is held: the newest text is in
        # the draft on the server when the window has gone.
        subject = "Typed while closing"
        main_handle, compose = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-close-typing")
        page.switch(compose)
        page.type('input[aria-label="To"]', TO)
        page.type('input[aria-label="Subject"]', subject)
        page.type(".compose-body", "First text.")
        wait_for(lambda: window_named(env, subject))
        gate.set_shut(True)
        close_from_title_bar(env, subject)
        check("the close's draft save is held", wait_for(lambda: gate.held > 0, timeout=30))
        page.type(".compose-body", " Newest text.")
        gate.set_shut(False)
        check("the window goes", wait_for(lambda: not window_named(env, subject), timeout=30))
        drafts = wait_for(lambda: [m for m in mailbox_messages(dovecot, "Drafts")
                                   if subject.encode() in m and b"Newest text." in m], timeout=20) or []
        left = [m for m in mailbox_messages(dovecot, "Drafts") if subject.encode() in m]
        check("one draft holds the newest text", len(drafts) == 1 and len(left) == 1, repr(left))
        late_folders(page, driver, check, dovecot, smtp, main_handle)
        return check.summary()
    except Exception:
        show_driver_log(tmp)
        raise
    finally:
        tear_down(tmp, procs, driver, (dovecot, gate))


if __name__ == "__main__":
    sys.exit(main())
