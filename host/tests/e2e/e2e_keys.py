#!/usr/bin/env python3
"""End-to-end run of the main window's keys, a menu command, the Smart
Inbox and the list's context menu against a real Dovecot.

The real executable under Xvfb, driven through WebKitWebDriver; the keys
are real key events (XTEST), so they take the user's path: X server ->
GTK -> the web page (in the main window before the accelerators) and the
window's accelerators (menu items).

  j / k move the opened row -> Shift+J does nothing -> Shift+Down selects a
  range, a second one grows it from the same anchor -> Escape returns to one
  message -> Ctrl+4 (the menu's "Sent") shows Sent, Ctrl+1 the Inbox -> with
  a message open, "caf" Ctrl+Shift+U e 9 space typed in the search field
  gives "café" and leaves the server's flags as they were; Ctrl+Shift+U on
  the list still marks the message unread; Delete and ArrowDown on the
  folder button already shown act on no message; Ctrl+Shift+A on the list
  archives -> a click on the folder pane's heading leaves <body> focused and
  the keys in the folder pane: Delete, Backspace, e, j, Down, r, f and
  Ctrl+Shift+U e 9 space act on no message and open no window, while Mark as
  Unread chosen in the menu bar acts; a click on the list's heading brings
  them back -> Ctrl+C, Ctrl+X and Edit > Copy with nothing selected in a
  list row, the reader's subject or the message's body leave another
  program's clipboard text as it was, and Ctrl+C of the body's selected text
  copies it -> the menu's About box is styled with the settings never opened ->
  the Smart Inbox sorts the Inbox into sections -> the context menu opened
  near the bottom-right corner stays inside the window and its Flag
  submenu opens to the left and upwards -> its Mark as Unread reaches the
  server -> a message whose sender is starred from the reader leaves the
  Personal tab, and the Archive key still archives it -> with conversations
  and the reader on single messages, a conversation of three opened in
  Personal, then the Notifications tab chosen: a click in the reader and
  Delete or e act on none of the three; back in Personal, Delete on its row
  takes all three to Trash -> every accelerator of
  a main-window command pressed in a compose window and in the settings
  window, each followed by a letter, leaves the server and the main window
  as they were and puts the letters where they were typed; Ctrl+Shift+U
  2 0 0 e space there types U+200E -> a notification server without body
  markup gets plain texts.

With QV_SCREENSHOTS=<folder> it also saves the context menu with its
submenu and the Smart Inbox sections, in the light and the dark theme.

Usage: e2e_keys.py PATH/TO/quorvane
"""
import json
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (INVOKE, Checks, Mouse, Page, click_text, press, press_chords, screenshot,  # noqa: E402
                             session_env, show_driver_log, start_display, start_driver, tear_down, toplevels, wait,
                             wait_for)
from mail_session import Dovecot, message, seed_account  # noqa: E402


SUBJECTS = "[...doc.querySelectorAll('.list-rows .msg .msg-subject')].map(e => e.textContent)"
FOCUSED = "doc.querySelector('.list-rows .msg.focused .msg-subject')?.textContent"
SELECTED = "[...doc.querySelectorAll('.list-rows .msg.selected .msg-subject')].map(e => e.textContent)"
HEADING = "doc.querySelector('.list-head h1')?.textContent"
TABS = "[...doc.querySelectorAll('.smart-tab')].map(e => e.textContent)"


def rfc_date(minutes_ago):
    t = time.time() - minutes_ago * 60
    return time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(t))


def with_headers(raw, *headers):
    return raw.replace("MIME-Version: 1.0", "\r\n".join([*headers, "MIME-Version: 1.0"]), 1)


# Newest first in the list: the subjects in the order the Inbox shows them.
PEOPLE = [("Lunch on Friday?", "Bob Stone <bob@contoso.test>"),
          ("Quarterly numbers", "Ann Lee <ann@northwind.test>"),
          ("Trip photos", "Chloé Martin <chloe@fabrikam.test>"),
          ("Review request", "Priya Natarajan <priya@example.org>")]
NEWSLETTERS = [("This week in gardening", "Green Thumb <news@garden.test>"),
               ("Spring sale: 20% off", "Shop <deals@shop.test>")]
NOTIFICATIONS = [("Your build passed", "CI <builds@ci.test>"),
                 ("Password changed", "Accounts <noreply@bank.test>")]


# Archived from the list with Archive's Ctrl+Shift+A (the oldest row), so
# the Inbox is as the later steps expect it.
RECEIPT = ("Old receipt", "Shop <orders@shop.test>")


def seed(dc):
    dc.deliver("INBOX", with_headers(message(RECEIPT[0], RECEIPT[1], "Your order.", rfc_date(11)), "Auto-Submitted: auto-generated"))
    minute = 10
    for subject, sender in reversed(NOTIFICATIONS):
        dc.deliver("INBOX", with_headers(message(subject, sender, "Automatic notice.", rfc_date(minute)), "Auto-Submitted: auto-generated"))
        minute -= 1
    for subject, sender in reversed(NEWSLETTERS):
        dc.deliver("INBOX", with_headers(message(subject, sender, "Read online.", rfc_date(minute)),
                                         "List-Unsubscribe: <mailto:leave@list.test>"))
        minute -= 1
    for subject, sender in reversed(PEOPLE):
        dc.deliver("INBOX", message(subject, sender, f"About: {subject}.", rfc_date(minute)))
        minute -= 1
    dc.deliver("Sent", message("Plans", "Mia Reader <reader@example.test>", "See you there.", rfc_date(60), to="ann@northwind.test"))


# Opens the context menu on the row with the given subject as a right-click
# at (x, y) would, then opens the named submenu; answers the geometry.
OPEN_MENU = """
const [subject, x, y, sub] = arguments;
const row = [...document.querySelectorAll('.list-rows .msg')].find(e => e.querySelector('.msg-subject')?.textContent === subject);
if (!row) return null;
row.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: x, clientY: y, button: 2}));
return null;
"""

MENU_GEOMETRY = """
const m = document.querySelector('.ctx-menu:not(.ctx-submenu)');
const s = document.querySelector('.ctx-submenu');
const r = m.getBoundingClientRect();
return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: innerWidth, height: innerHeight,
        sub: s ? s.className : null, items: [...m.querySelectorAll(':scope > .ctx-item .ctx-label, :scope > .ctx-sub > .ctx-item .ctx-label')].map(e => e.textContent),
        hints: [...m.querySelectorAll('.ctx-hint')].map(e => e.textContent)};
"""


# The host's menu item, as the menu bar sends it to the main window.
MENU_ITEM = """
const [item, done] = arguments;
window.__QUORVANE__.invoke('plugin:event|emit_to', {target: {kind: 'AnyLabel', label: 'main'}, event: 'menu', payload: item})
  .then(() => done(true), e => done(String(e)));
"""

# How the About box is laid out: a fixed backdrop, a rounded frame, a centred head.
ABOUT_LOOK = """
const look = (css, prop) => { const e = document.querySelector(css); return e && getComputedStyle(e)[prop]; };
return [look('.modal-backdrop', 'position'), look('.dialog.about', 'borderTopLeftRadius'),
        look('.about-hero', 'textAlign')];
"""


# The accelerators of the menu's items that work on the main window, as
# keysyms. Pressed in another window they must reach its web view instead.
ELSEWHERE = ([["Control_L", k] for k in ("n", "comma", "1", "2", "3", "4", "5", "6", "r")]
             + [["Control_L", "Shift_L", k] for k in ("s", "n", "r", "f", "p")]
             + [["Control_L", "Alt_L", k] for k in ("u", "1", "2", "3", "4", "5", "6", "7", "0")])
LETTERS = "abcdefghijklmnopqrstuvw"
# Ctrl+Shift+U (Mark as Unread) is how GTK's input method starts a Unicode
# character: with "200e" and a space it types U+200E (left-to-right mark).
UNICODE = [["Control_L", "Shift_L", "u"], ["2"], ["0"], ["0"], ["e"], ["space"]]
# Archive's Ctrl+Shift+A is the web view's own "select none" in a text
# field: the caret goes with it, so nothing is typed after it; and Mark as
# Read's keys (Ctrl+Alt+Shift+U). Both come last.
LAST = [["Control_L", "Shift_L", "a"], ["Control_L", "Alt_L", "Shift_L", "u"]]

MAIN_LOOK = """
const doc = document;
return {reader: doc.querySelector('.reader-subject')?.textContent ?? null, heading: doc.querySelector('.list-head h1')?.textContent,
        selected: [...doc.querySelectorAll('.list-rows .msg.selected .msg-subject')].map(e => e.textContent),
        sidebar: !!doc.querySelector('.sidebar'), dialogs: doc.querySelectorAll('[role=dialog], [role=menu]').length};
"""


def server_look(dc):
    return {"unseen": dc.search("INBOX", "UNSEEN"), "flagged": dc.search("INBOX", "FLAGGED"), "inbox": dc.search("INBOX", "ALL"),
            "archive": dc.search("Archive", "ALL"), "trash": dc.search("Trash", "ALL")}


SEARCH_TEXT = "doc.querySelector('.list-search input')?.value"
READER = "doc.querySelector('.reader-subject')?.textContent"


def unseen(dc, subject):
    return dc.search("INBOX", "UNSEEN", "SUBJECT", subject)


def keys_in_main_panes(driver, env, check, dc):
    """The main window's text field and folder pane keep their keys: typed
    in the search field with a message open, Ctrl+Shift+U e 9 space is the
    input method's "é" and marks nothing unread; on the list it is Mark as
    Unread; Delete and ArrowDown on the folder button act on no message."""
    mouse = Mouse(env, driver)
    subject = PEOPLE[0][0]
    mouse.click(".list-rows .msg-subject", subject)
    wait(driver, f"{READER} === {subject!r}")
    read = wait_for(lambda: not unseen(dc, subject) or None, timeout=15)
    check("opening a message marks it read on the server", read is True, repr(unseen(dc, subject)))
    before = server_look(dc)
    mouse.click(".list-search input", "")
    focused = wait(driver, "doc.activeElement === doc.querySelector('.list-search input')", "true", 5000)
    check("a click on the search field gives it the focus", focused is True, repr(focused))
    # Faster than the search's delay, as a person types: the message is
    # still open when Ctrl+Shift+U comes.
    press_chords(env, [["c"], ["a"], ["f"], ["Control_L", "Shift_L", "u"], ["e"], ["9"], ["space"]])
    wait(driver, f"{SEARCH_TEXT}.trimEnd() === 'caf\u00e9'", "true", 5000)
    text = driver.run(f"const doc = document; return {SEARCH_TEXT};")
    check("Ctrl+Shift+U e 9 space in the search field types \"é\"", text is not None and text.rstrip() == "café",
          repr(text))
    time.sleep(1.0)
    check("Ctrl+Shift+U in the search field leaves the server's flags as they were", server_look(dc) == before,
          repr((before, server_look(dc))))
    press(env, ["Escape"])
    wait(driver, f"!{SEARCH_TEXT} && {HEADING} === 'Inbox' && {SUBJECTS}.includes({subject!r})")

    # On the list the same keys are Mark as Unread, through the menu's accelerator.
    mouse.click(".list-rows .msg-subject", subject)
    wait(driver, f"{READER} === {subject!r}")
    wait_for(lambda: not unseen(dc, subject) or None, timeout=15)
    press(env, ["Control_L", "Shift_L", "u"])
    marked = wait_for(lambda: unseen(dc, subject) or None, timeout=15)
    check("Ctrl+Shift+U on the list marks the opened message unread", bool(marked), repr(marked))

    # The folder already shown, clicked: its button has the focus, the row stays drawn selected.
    before = server_look(dc)
    mouse.click(".sidebar .side-row.active .side-label", "Inbox")
    wait(driver, "doc.activeElement?.classList.contains('side-row')", "true", 5000)
    press_chords(env, [["Delete"], ["BackSpace"], ["e"], ["Down"]])
    time.sleep(1.5)
    shown = driver.run(f"const doc = document; return [{READER}, {FOCUSED}];")
    check("Delete, Backspace, e and Down on the folder pane act on no message",
          server_look(dc) == before and shown == [subject, subject], repr((before, server_look(dc), shown)))

    # Archive's Ctrl+Shift+A on the list: the accelerator, before the web
    # view's own "select none" binding of the same keys.
    driver.run("const [s] = arguments; [...document.querySelectorAll('.list-rows .msg-subject')]"
               ".find(e => e.textContent === s)?.scrollIntoView({block: 'center'}); return null;", RECEIPT[0])
    mouse.click(".list-rows .msg-subject", RECEIPT[0])
    wait(driver, f"{READER} === {RECEIPT[0]!r}")
    press(env, ["Control_L", "Shift_L", "a"])
    archived = wait_for(lambda: dc.search("Archive", "SUBJECT", RECEIPT[0]) or None, timeout=15)
    check("Ctrl+Shift+A on the list archives the opened message", bool(archived), repr(archived))
    wait(driver, f"!{SUBJECTS}.includes({RECEIPT[0]!r})")
    driver.run("document.activeElement?.blur(); return null;")


KEPT = "kept from another program"


def set_clipboard(env, text):
    """Another program's copy: xclip owns the clipboard (in the background)
    until someone else takes it."""
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), env=env, timeout=10, check=True)


def clipboard_texts(env):
    """The clipboard's text as its two text targets give it (None for one
    that does not answer)."""
    out = []
    for target in ("UTF8_STRING", "STRING"):
        r = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", target], env=env, capture_output=True,
                           timeout=10)
        out.append(r.stdout.decode(errors="replace") if r.returncode == 0 else None)
    return out


def copy_with_nothing_selected(driver, env, check):
    """Copy and Cut, by their keys and from the Edit menu, with nothing
    selected in the list, the reader's subject or the message's body: the
    clipboard keeps what another program put there."""
    mouse = Mouse(env, driver)
    subject = PEOPLE[1][0]
    mouse.click(".list-rows .msg-subject", subject)
    wait(driver, f"{READER} === {subject!r} && doc.querySelector('.reader-body iframe.mail-frame')"
                 "?.style.visibility === 'visible'")

    def body():
        at = driver.run("const f = document.querySelector('.reader-body iframe.mail-frame');"
                        "const b = f.getBoundingClientRect(); return [b.left + 20, b.top + b.height - 6];")
        mouse.click_at(at[0], at[1])

    places = [("a list row", lambda: mouse.click(".list-rows .msg-subject", subject)),
              ("the reader's subject", lambda: mouse.click(".reader-subject", subject)),
              ("the message's body", body)]
    ways = [("Ctrl+C", ["Control_L", "c"]), ("Ctrl+X", ["Control_L", "x"]), ("Edit > Copy", None)]
    for where, click in places:
        for name, keys in ways:
            set_clipboard(env, KEPT)
            click()
            time.sleep(0.3)
            selected = driver.run("const f = document.querySelector('.reader-body iframe.mail-frame');"
                                  "return String(getSelection()) + String(f?.contentWindow.getSelection() ?? '');")
            if keys:
                press(env, keys)
            else:
                # F10 opens the menu bar's first menu, Right the Edit menu, Down
                # goes into it, and C is Copy's mnemonic there.
                press_chords(env, [["F10"], ["Right"], ["Down"], ["c"]], gap=0.3)
            time.sleep(0.6)
            got = clipboard_texts(env)
            check(f"{name} with nothing selected in {where} leaves the clipboard as it was",
                  got == [KEPT, KEPT] and selected == "", repr((got, selected)))

    # With text selected in the body, Copy still copies it.
    driver.run("const d = document.querySelector('.reader-body iframe.mail-frame').contentDocument;"
               "const r = d.createRange(); r.selectNodeContents(d.body); d.getSelection().removeAllRanges();"
               "d.getSelection().addRange(r); return null;")
    set_clipboard(env, KEPT)
    press(env, ["Control_L", "c"])
    time.sleep(0.6)
    got = clipboard_texts(env)
    check("Ctrl+C with the body's text selected copies it", got[0] not in (None, KEPT) and got[0].strip() != "",
          repr(got))
    # The keys back in the list, as the run found them: a focused frame keeps Escape from the page.
    driver.run("document.querySelector('.reader-body iframe.mail-frame').contentWindow.getSelection()"
               ".removeAllRanges(); return null;")
    mouse.click(".list-rows .msg-subject", subject)
    driver.run("document.activeElement?.blur(); return null;")


def keys_from_folder_pane(driver, env, check, dc):
    """A click on the folder pane's heading (no element to focus there: the
    focus falls to <body>) takes the keys to the folder pane: the message
    keys and the message accelerators act on no message and open no window.
    A click on the list's heading brings them back to the list."""
    mouse, page = Mouse(env, driver), Page(driver)
    subject = PEOPLE[0][0]
    mouse.click(".list-rows .msg-subject", subject)
    wait(driver, f"{READER} === {subject!r}")
    wait_for(lambda: not unseen(dc, subject) or None, timeout=15)
    before, handles = server_look(dc), page.handles()
    mouse.click(".sidebar .side-heading", "Mailboxes")
    body = wait(driver, "doc.activeElement === doc.body", "true", 5000)
    check("a click on the folder pane's heading leaves the focus on <body>", body is True, repr(body))
    press_chords(env, [["Delete"], ["BackSpace"], ["e"], ["j"], ["Down"], ["r"], ["f"],
                       ["Control_L", "Shift_L", "u"], ["e"], ["9"], ["space"]])
    time.sleep(1.5)
    shown = driver.run(f"const doc = document; return [{READER}, {FOCUSED}];")
    check("after a click on the folder pane's heading, the message keys act on no message",
          server_look(dc) == before and shown == [subject, subject], repr((before, server_look(dc), shown)))
    check("after a click on the folder pane's heading, r and f open no window", page.handles() == handles,
          repr((handles, page.handles())))
    # Message > Mark as Unread chosen in the menu bar (F10, then walked with
    # the arrows: File, Edit, View, Mailbox, Message, which opens on Reply;
    # Reply All, Forward, Archive, Delete, Mark as Read, Mark as Unread) is
    # no message key: it acts with the keys in the folder pane.
    press_chords(env, [["F10"]] + [["Right"]] * 4 + [["Down"]] * 6 + [["Return"]], gap=0.2)
    marked = wait_for(lambda: unseen(dc, subject) or None, timeout=15)
    check("Mark as Unread chosen in the menu bar acts with the keys in the folder pane", bool(marked), repr(marked))
    mouse.click(".list-head h1", "Inbox")
    press(env, ["Control_L", "Alt_L", "Shift_L", "u"])
    read = wait_for(lambda: not unseen(dc, subject) or None, timeout=15)
    check("a click on the list's heading brings the keys back: Ctrl+Alt+Shift+U marks the message read", bool(read),
          repr(unseen(dc, subject)))


# A conversation of three from one person, the newest a minute old.
OFFSITE = [(f"Offsite {n}", f"<offsite-{n}@example.test>") for n in (1, 2, 3)]


def keys_on_undrawn_conversation(driver, env, check, dc):
    """Conversations on, the reader on single messages: the conversation
    opened in Personal, then the Notifications tab chosen. The reader still
    shows its newest message with Delete greyed; a click in the reader and
    Delete or e act on no message. Back in Personal, Delete on its row takes
    all three to Trash."""
    for n, (subject, mid) in enumerate(OFFSITE):
        dc.deliver("INBOX", message(subject, "Dana Fox <dana@contoso.test>", f"Part {n + 1}.", rfc_date(3 - n), message_id=mid,
                                    in_reply_to=OFFSITE[0][1] if n else None))
    set_settings(driver, smartInboxTab="personal", readingPane="message")
    newest = OFFSITE[2][0]
    wait(driver, f"{SUBJECTS}[0] === {newest!r}", SUBJECTS, 30000)
    mouse = Mouse(env, driver)
    mouse.click(".list-rows .msg-subject", newest)
    wait(driver, f"{READER} === {newest!r}")
    before = server_look(dc)
    mouse.click(".smart-tab span", "Notifications")
    drawn = wait(driver, f"{SUBJECTS}.length === {len(NOTIFICATIONS)}", SUBJECTS)
    greyed = driver.run(f"const doc = document; return [{READER}, doc.querySelector('.reader-toolbar [aria-label=\"Delete\"]')?.disabled];")
    check("in Notifications the reader still shows the conversation's newest message, its Delete greyed",
          drawn == [n[0] for n in NOTIFICATIONS] and greyed == [newest, True], repr((drawn, greyed)))
    mouse.click(".reader-subject", newest)
    press_chords(env, [["Delete"], ["e"]])
    time.sleep(1.5)
    check("Delete and e in the reader act on no message of the conversation the list no longer draws",
          server_look(dc) == before, repr((before, server_look(dc))))
    mouse.click(".smart-tab span", "Personal")
    wait(driver, f"{SUBJECTS}[0] === {newest!r}")
    mouse.click(".list-rows .msg-subject", newest)
    wait(driver, f"{READER} === {newest!r}")
    press(env, ["Delete"])
    gone = wait_for(lambda: len(dc.search("Trash", "SUBJECT", "Offsite")) == 3 or None, timeout=15)
    check("Delete on the conversation's row takes its three messages to Trash",
          gone is True and not dc.search("INBOX", "SUBJECT", "Offsite"),
          repr((dc.search("Trash", "SUBJECT", "Offsite"), dc.search("INBOX", "SUBJECT", "Offsite"))))


def keys_elsewhere(driver, env, check, dc, what, open_window, field, read):
    """Opens a window with `open_window` (from the main page), focuses its
    text field, presses every main-window accelerator there, each followed
    by a letter, then Ctrl+Shift+U 200e, Archive's and Mark as Read's keys;
    the main window and the server must not change, the text must be where
    typed."""
    page = Page(driver)
    main = page.current()
    before_main, before_server = driver.run(MAIN_LOOK), server_look(dc)
    handles, windows = set(page.handles()), {t[5] for t in toplevels(env)}
    open_window()
    new = wait_for(lambda: [h for h in page.handles() if h not in handles])
    xid = wait_for(lambda: next((t[5] for t in toplevels(env) if t[5] not in windows), None))
    if not new or not xid:
        check(f"the {what} opens", False, repr((new, xid)))
        return
    page.switch(new[0])
    field()
    chords = [c for pair in zip(ELSEWHERE, [[ch] for ch in LETTERS]) for c in pair]
    press_chords(env, chords + UNICODE, xid=xid)
    time.sleep(0.5)
    press_chords(env, LAST, xid=xid)
    time.sleep(1.5)
    text = read()
    check(f"in the {what}, the letters typed after the accelerators are there, and U+200E",
          text is not None and text.rstrip(" \u00a0") == LETTERS + "\u200e", repr(text))
    page.switch(main)
    check(f"accelerators in the {what} leave the main window as it was", driver.run(MAIN_LOOK) == before_main,
          repr((before_main, driver.run(MAIN_LOOK))))
    check(f"accelerators in the {what} change nothing on the server", server_look(dc) == before_server,
          repr((before_server, server_look(dc))))


def set_settings(driver, **changes):
    driver.run("const [c] = arguments; const s = JSON.parse(localStorage.getItem('quorvane.settings') || '{}');"
               "Object.assign(s, c); localStorage.setItem('quorvane.settings', JSON.stringify(s)); return null;",
               changes)
    driver.reload()


def main():
    binary = os.path.abspath(sys.argv[1])
    shots = os.environ.get("QV_SCREENSHOTS")
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-keys-")
    procs = []
    driver = None
    dc = None
    total = len(PEOPLE) + len(NEWSLETTERS) + len(NOTIFICATIONS)
    try:
        env = session_env(tmp, procs)
        # A notification service that shows bodies as plain text.
        notes_path = os.path.join(tmp, "notifications.jsonl")
        notes = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_notifications.py"), notes_path, "--plain"],
                                 env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        procs.append(notes)
        notes_ready = notes.stdout.readline().decode().strip() == "ready"
        dc = Dovecot()
        seed(dc)
        seed_account(env, dc)
        start_display(env, procs)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)

        first = wait(driver, f"doc.querySelectorAll('.list-rows .msg').length >= {total}", SUBJECTS)
        check("the Inbox is listed", bool(first) and first[0] == PEOPLE[0][0], repr(first))
        driver.run("document.activeElement?.blur(); return null;")

        # 1. j / k: nothing selected, so j opens the first row; then the next; k goes back.
        press(env, ["j"])
        got = wait(driver, f"{FOCUSED} === {PEOPLE[0][0]!r}", FOCUSED)
        check("j with nothing selected opens the first row", got == PEOPLE[0][0], repr(got))
        press(env, ["j"])
        got = wait(driver, f"{FOCUSED} === {PEOPLE[1][0]!r}", FOCUSED)
        check("j opens the next row", got == PEOPLE[1][0], repr(got))
        reader = wait(driver, f"doc.querySelector('.reader-subject')?.textContent === {PEOPLE[1][0]!r}",
                      "doc.querySelector('.reader-subject')?.textContent")
        check("the reader shows the row j opened", reader == PEOPLE[1][0], repr(reader))
        press(env, ["k"])
        got = wait(driver, f"{FOCUSED} === {PEOPLE[0][0]!r}", FOCUSED)
        check("k opens the previous row", got == PEOPLE[0][0], repr(got))
        press(env, ["Shift_L", "j"])
        time.sleep(0.5)
        got = driver.run(f"const doc = document; return {FOCUSED};")
        check("Shift+J does nothing", got == PEOPLE[0][0], repr(got))

        # 2. Shift+Down from the anchor selects a range and grows it from the same anchor.
        press(env, ["Shift_L", "Down"])
        sel = wait(driver, f"{SELECTED}.length === 2", SELECTED)
        check("Shift+Down selects the range from the anchor", sel == [PEOPLE[0][0], PEOPLE[1][0]], repr(sel))
        press(env, ["Shift_L", "Down"])
        sel = wait(driver, f"{SELECTED}.length === 3", SELECTED)
        check("a second Shift+Down grows it from the same anchor", sel == [p[0] for p in PEOPLE[:3]], repr(sel))
        card = wait(driver, "!!doc.querySelector('.selection-card')", "true", 5000)
        check("a multi-selection shows the selection card", card is True, repr(card))
        press(env, ["Escape"])
        sel = wait(driver, f"{SELECTED}.length === 1", SELECTED)
        check("Escape leaves the multi-selection for the focused row", sel == [PEOPLE[2][0]], repr(sel))

        # 3. A menu command through the window's accelerator: Mailbox > Sent (Ctrl+4).
        press(env, ["Control_L", "4"])
        heading = wait(driver, f"{HEADING} === 'Sent' && doc.querySelectorAll('.list-rows .msg').length === 1", HEADING)
        check("Ctrl+4 (the menu's Sent) shows the Sent folder", heading == "Sent", repr(heading))
        press(env, ["Control_L", "1"])
        heading = wait(driver, f"{HEADING} === 'Inbox' && doc.querySelectorAll('.list-rows .msg').length >= {total}", HEADING)
        check("Ctrl+1 (the menu's Inbox) goes back", heading == "Inbox", repr(heading))

        keys_in_main_panes(driver, env, check, dc)
        keys_from_folder_pane(driver, env, check, dc)
        copy_with_nothing_selected(driver, env, check)

        # The menu's About box, with the settings never opened in this window,
        # is a modal over it with its own look; Escape closes it.
        driver.run_async(MENU_ITEM, "about")
        wait(driver, "!!doc.querySelector('.dialog.about')", "true", 5000)
        look = driver.run(ABOUT_LOOK)
        check("the About box is styled before the settings ever opened", look == ["fixed", "12px", "center"],
              repr(look))
        press(env, ["Escape"])
        gone = wait(driver, "!doc.querySelector('.dialog.about')", "true", 5000)
        check("Escape closes the About box", gone is True, repr(gone))

        # 4. The Smart Inbox: sections by sender, the user's choice of tab kept.
        set_settings(driver, smartInbox=True, smartInboxTab="personal", threading=True)
        tabs = wait(driver, "doc.querySelectorAll('.smart-tab').length >= 4", TABS)
        check("the Smart Inbox shows its tabs", tabs is not None and [t.rstrip("0123456789") for t in tabs] ==
              ["VIP", "Personal", "Notifications", "Newsletters"], repr(tabs))
        personal = wait(driver, f"doc.querySelectorAll('.list-rows .msg').length === {len(PEOPLE)}", SUBJECTS)
        check("Personal holds the people's messages", personal == [p[0] for p in PEOPLE], repr(personal))
        click_text(driver, ".smart-tab span", "Newsletters")
        news = wait(driver, f"{SUBJECTS}.length === {len(NEWSLETTERS)} && {SUBJECTS}[0] === {NEWSLETTERS[0][0]!r}", SUBJECTS)
        check("the Newsletters tab lists the bulk mail", news == [n[0] for n in NEWSLETTERS], repr(news))
        stored = driver.run("return JSON.parse(localStorage.getItem('quorvane.settings')).smartInboxTab")
        check("the chosen tab is stored", stored == "newsletters", repr(stored))
        reason = driver.run("return document.querySelector('.list-rows .msg')?.title")
        check("a row says why it is there", reason == "Smart Inbox: Sent to a mailing list (has an unsubscribe link)", repr(reason))
        side = driver.run("return [...document.querySelectorAll('.sidebar .side-row.active .side-label')].map(e => e.textContent)")
        check("the sidebar marks the shown section", side == ["Newsletters"], repr(side))
        click_text(driver, ".smart-tab span", "Personal")
        wait(driver, f"{SUBJECTS}.length === {len(PEOPLE)}")

        # 5. The context menu near the bottom-right corner.
        click_text(driver, ".list-rows .msg-subject", PEOPLE[1][0])
        wait(driver, f"{FOCUSED} === {PEOPLE[1][0]!r}")
        size = driver.run("return [innerWidth, innerHeight]")
        driver.run(OPEN_MENU, PEOPLE[1][0], size[0] - 5, size[1] - 5, "Flag")
        geo = wait(driver, "doc.querySelector('.ctx-menu') && doc.querySelector('.ctx-menu').style.visibility !== 'hidden'", "true", 5000)
        geo = driver.run(MENU_GEOMETRY)
        check("the context menu stays 8 px inside the window", geo and geo["right"] <= geo["width"] - 8 + 0.5 and
              geo["bottom"] <= geo["height"] - 8 + 0.5 and geo["left"] >= 8, repr(geo))
        check("one message: reply rows first, Move Sender to with the Smart Inbox",
              geo and geo["items"][:3] == ["Reply", "Reply All", "Forward"] and "Move Sender to" in geo["items"], repr(geo and geo["items"]))
        check("the hints say Ctrl and Del, never the command or backspace glyph",
              geo and "Ctrl+Alt+U" in geo["hints"] and "Del" in geo["hints"]
              and not any("⌘" in h or "⌫" in h for h in geo["hints"]), repr(geo and geo["hints"]))
        click_text(driver, ".ctx-menu .ctx-item .ctx-label", "Flag")
        sub = wait(driver, "!!doc.querySelector('.ctx-submenu')", "doc.querySelector('.ctx-submenu').className", 5000)
        check("the Flag submenu near the corner opens to the left and upwards", sub == "ctx-menu ctx-submenu left up", repr(sub))
        if shots:
            os.makedirs(shots, exist_ok=True)
            screenshot(driver, os.path.join(shots, "context-menu-light.png"))
        press(env, ["Escape"])
        gone = wait(driver, "!doc.querySelector('.ctx-menu')", "true", 5000)
        check("Escape closes the context menu", gone is True, repr(gone))

        # A context-menu item runs its action: Mark as Unread reaches the server.
        driver.run(OPEN_MENU, PEOPLE[1][0], 300, 300, "")
        wait(driver, "!!doc.querySelector('.ctx-menu')", "true", 5000)
        click_text(driver, ".ctx-menu .ctx-item .ctx-label", "Mark as Unread")
        unseen = []
        deadline = time.time() + 15
        while time.time() < deadline and not unseen:
            unseen = dc.search("INBOX", "UNSEEN", "SUBJECT", PEOPLE[1][0])
            time.sleep(0.2)
        check("the context menu's Mark as Unread reaches the server", len(unseen) == 1, repr(unseen))

        # The opened message follows its row into another section: its
        # sender starred from the reader, the row leaves Personal for VIP,
        # and the Archive key still archives the message on the server.
        click_text(driver, ".list-rows .msg-subject", PEOPLE[3][0])
        wait(driver, f"doc.querySelector('.reader-subject')?.textContent === {PEOPLE[3][0]!r} && !!doc.querySelector('.vip-toggle')")
        driver.run("document.querySelector('.vip-toggle').click(); return null;")
        left = wait(driver, f"!{SUBJECTS}.includes({PEOPLE[3][0]!r})", SUBJECTS)
        check("a sender starred as a VIP leaves the Personal tab", left is not None and PEOPLE[3][0] not in left, repr(left))
        shown = driver.run("return document.querySelector('.reader-subject')?.textContent")
        check("the reader keeps the starred sender's message", shown == PEOPLE[3][0], repr(shown))
        press(env, ["e"])
        archived = []
        deadline = time.time() + 20
        while time.time() < deadline and not archived:
            archived = dc.search("Archive", "SUBJECT", PEOPLE[3][0])
            time.sleep(0.2)
        check("after its row moved to VIP, the Archive key archives the opened message", len(archived) == 1,
              repr((archived, dc.search("INBOX", "SUBJECT", PEOPLE[3][0]))))

        keys_on_undrawn_conversation(driver, env, check, dc)

        # 7. Keys pressed in a compose window and in the settings window stay there.
        keys_elsewhere(driver, env, check, dc, "compose window", lambda: driver.run_async(MENU_ITEM, "new-message"),
                       lambda: Page(driver).click(".compose-body"),
                       lambda: driver.run("return document.querySelector('.compose-body')?.innerText ?? null"))
        keys_elsewhere(driver, env, check, dc, "settings window", lambda: driver.run_async(MENU_ITEM, "settings"),
                       lambda: (wait(driver, "!!doc.body.firstElementChild"),
                                driver.run("const t = document.createElement('textarea'); t.id = 'qv-typed';"
                                           "document.body.prepend(t); t.focus(); return null;")),
                       lambda: driver.run("return document.getElementById('qv-typed')?.value ?? null"))

        # 6. A notification server without "body-markup" gets the texts as
        # they stand: escaping there would print the entities.
        if notes_ready:
            ok, value = driver.run_async(INVOKE, "plugin:notification|notify",
                                         {"options": {"title": "Ann & Bob", "body": "<b>Sale</b> & more"}})
            seen = []
            deadline = time.time() + 10
            while time.time() < deadline and not seen:
                time.sleep(0.1)
                if os.path.exists(notes_path):
                    seen = [json.loads(line) for line in open(notes_path) if line.strip()]
            check("a plain-text notification server gets the texts unescaped",
                  ok and seen == [["Quorvane", "Ann & Bob", "<b>Sale</b> & more"]], repr((value, seen)))
        else:
            check("the stand-in notification service started", False, "no session bus name")

        if shots:
            for theme in ("light", "dark"):
                set_settings(driver, theme=theme, smartInboxTab="notifications")
                wait(driver, f"{SUBJECTS}.length === {len(NOTIFICATIONS)}")
                time.sleep(1.0)
                screenshot(driver, os.path.join(shots, f"smart-inbox-{theme}.png"))
                if theme == "dark":
                    driver.run(OPEN_MENU, NOTIFICATIONS[0][0], size[0] - 5, size[1] - 5, "Move Sender to")
                    wait(driver, "!!doc.querySelector('.ctx-menu')", "true", 5000)
                    time.sleep(0.3)
                    click_text(driver, ".ctx-menu .ctx-item .ctx-label", "Move to")
                    wait(driver, "!!doc.querySelector('.ctx-submenu')", "true", 5000)
                    time.sleep(0.5)
                    screenshot(driver, os.path.join(shots, "context-menu-dark.png"))
                    press(env, ["Escape"])
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the keys run completed", False, str(e))
        show_driver_log(tmp)
        if dc:
            print(dc.log())
    finally:
        tear_down(tmp, procs, driver, [dc])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
