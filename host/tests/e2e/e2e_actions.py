#!/usr/bin/env python3
"""End-to-end run of the main window's message actions against a real Dovecot.

The real executable under Xvfb, driven through WebKitWebDriver. The account
reaches Dovecot through a small IMAP proxy that can refuse moves, the way a
server does that runs out of quota or forbids the target:

  move to a folder -> archive -> flag -> mark unread -> delete (each checked
  on the server through doveadm, never through the program) -> a move that
  the proxy refuses: the row leaves, the error shows, the row comes back and
  the message is still in the Inbox -> the raw source dialog with find.

With QV_SCREENSHOTS=<folder> it also saves the list after the actions and the
raw source dialog in the light and the dark theme there.

Usage: e2e_actions.py PATH/TO/quorvane
"""
import os
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (Checks, click_text, end_app, screenshot, session_env, show_driver_log,  # noqa: E402
                             start_display, start_driver, tear_down, wait)
from mail_servers import RefusingProxy  # noqa: E402
from mail_session import Dovecot, message, rfc_date, seed_account  # noqa: E402

SUBJECTS = "[...doc.querySelectorAll('.list-rows .msg .msg-subject')].map(e => e.textContent)"


SUBJECTS_SEEDED = ["Move me", "File me", "Archive me", "Flag me", "Read me", "Delete me", "Stay put", "Keep me"]


def seed(dc):
    dc.create_mailbox("Work")
    people = [("Ann Lee", "ann@northwind.test"), ("Bob Stone", "bob@contoso.test"), ("Chloé Martin", "chloe@fabrikam.test"),
              ("Priya Natarajan", "priya@example.org")]
    for i in range(8):
        name, addr = people[i % len(people)]
        dc.deliver("INBOX", message(f"Weekly update {i + 1}", f"{name} <{addr}>", f"Notes for week {i + 1}.", rfc_date(20 - i)))
    for i, subject in enumerate(reversed(SUBJECTS_SEEDED)):
        name, addr = people[i % len(people)]
        html = None
        if subject == "Keep me":
            html = "<p>The <b>source</b> of this message has <i>markup</i> &amp; a.b literal dots.</p>"
        dc.deliver("INBOX", message(subject, f"{name} <{addr}>", f"{subject}: body text with a.b and A.B.", rfc_date(6 - i * 0.5),
                                    html=html))


def on_server(dc, mailbox, *query, want=True, timeout=15):
    """Polls doveadm until the search finds (or no longer finds) a message."""
    deadline = time.time() + timeout
    found = dc.search(mailbox, *query)
    while time.time() < deadline and bool(found) != want:
        time.sleep(0.2)
        found = dc.search(mailbox, *query)
    return bool(found) == want


def open_row(driver, subject):
    click_text(driver, ".list-rows .msg-subject", subject)
    return wait(driver, f"doc.querySelector('.reader-subject')?.textContent === {subject!r}")


def toolbar(driver, title):
    return driver.run("const [t] = arguments; const b = document.querySelector(`.reader-toolbar button[title=\"${t}\"]`);"
                      "if (!b || b.disabled) return false; b.click(); return true;", title)


def menu_item(driver, text):
    # The menu's items follow the message's state, which a busy machine may
    # show a moment after the menu opened.
    wait(driver, f"[...doc.querySelectorAll('.tb-menu .tb-menu-item')].some(e => e.textContent === {text!r})", ms=5000)
    return click_text(driver, ".tb-menu .tb-menu-item", text)


def gone(driver, subject):
    return wait(driver, f"![...doc.querySelectorAll('.list-rows .msg-subject')].some(e => e.textContent === {subject!r})") is not None


def listed(driver, subject, ms=15000):
    return wait(driver, f"[...doc.querySelectorAll('.list-rows .msg-subject')].some(e => e.textContent === {subject!r})",
                ms=ms) is not None


def main():
    binary = os.path.abspath(sys.argv[1])
    shots = os.environ.get("QV_SCREENSHOTS")
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-actions-")
    procs = []
    driver = None
    dc = None
    proxy = None
    try:
        env = session_env(tmp, procs)
        dc = Dovecot()
        seed(dc)
        proxy = RefusingProxy(dc.port)

        class Through:  # the account's IMAP server is the proxy
            port = proxy.port

        seed_account(env, Through)
        start_display(env, procs)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        # Rows open at once and stay unread until told otherwise: the
        # mark-read timer would race the read checks below.
        driver.run("const s = JSON.parse(localStorage.getItem('quorvane.settings') || '{}'); s.markReadDelay = -1;"
                   "localStorage.setItem('quorvane.settings', JSON.stringify(s)); return null;")
        driver.reload()
        first = wait(driver, "doc.querySelectorAll('.list-rows .msg').length >= 15", SUBJECTS, 30000)
        check("the Inbox lists the seeded messages", bool(first) and first[:2] == ["Move me", "File me"], repr(first and first[:3]))

        # 1. Move to a folder through the reader's Move menu.
        open_row(driver, "Move me")
        ok = toolbar(driver, "Move to…") and menu_item(driver, "Work")
        check("the Move menu lists Work and moves there", bool(ok), repr(ok))
        check("the moved row leaves the list at once", gone(driver, "Move me"))
        check("the next message opens after the move",
              wait(driver, "!!doc.querySelector('.reader-subject') && doc.querySelector('.reader-subject').textContent !== 'Move me'") is not None)
        check("on the server the message is in Work and no longer in the Inbox",
              on_server(dc, "Work", "SUBJECT", "Move me") and on_server(dc, "INBOX", "SUBJECT", "Move me", want=False))

        # 1b. File into a new folder: Move > New Folder…, a name, Create and Move.
        open_row(driver, "File me")
        ok = toolbar(driver, "Move to…") and menu_item(driver, "New Folder…")
        dialog = wait(driver, "!!doc.querySelector('.dialog.new-folder')", "doc.querySelector('.dialog.new-folder').textContent")
        check("New Folder… opens the dialog for the one message", bool(ok) and bool(dialog) and
              "The 1 message will move into the new folder." in dialog, repr(dialog))
        driver.run("const i = document.querySelector('.dialog.new-folder input');"
                   "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
                   "set.call(i, 'Receipts'); i.dispatchEvent(new Event('input', {bubbles: true})); return null;")
        if shots:
            os.makedirs(shots, exist_ok=True)
            time.sleep(0.4)
            screenshot(driver, os.path.join(shots, "new-folder-light.png"))
        click_text(driver, ".dialog.new-folder button", "Create and Move")
        check("the dialog closes and the row leaves", wait(driver, "!doc.querySelector('.dialog.new-folder')") is not None
              and gone(driver, "File me"))
        check("on the server the folder exists and holds the message",
              on_server(dc, "Receipts", "SUBJECT", "File me") and on_server(dc, "INBOX", "SUBJECT", "File me", want=False))
        check("the sidebar lists the new folder", wait(driver, "[...doc.querySelectorAll('.sidebar .side-label')].some(e => e.textContent === 'Receipts')") is not None)

        # 2. Archive.
        open_row(driver, "Archive me")
        check("Archive is enabled and runs", bool(toolbar(driver, "Archive (E)")))
        check("the archived row leaves the list", gone(driver, "Archive me"))
        check("on the server the message is in Archive",
              on_server(dc, "Archive", "SUBJECT", "Archive me") and on_server(dc, "INBOX", "SUBJECT", "Archive me", want=False))

        # 3. Flag through the More menu.
        open_row(driver, "Flag me")
        ok = toolbar(driver, "More") and menu_item(driver, "Flag")
        check("More > Flag runs", bool(ok))
        flagged_row = wait(driver, "[...doc.querySelectorAll('.msg')].find(e => e.textContent.includes('Flag me'))?.querySelector('.mark-flag') != null")
        check("the row shows its flag at once", flagged_row is not None)
        check("on the server the message is flagged", on_server(dc, "INBOX", "FLAGGED", "SUBJECT", "Flag me"))

        # 4. Read and unread.
        open_row(driver, "Read me")
        ok = toolbar(driver, "More") and menu_item(driver, "Mark as Read")
        check("More > Mark as Read runs", bool(ok))
        check("on the server the message is read", on_server(dc, "INBOX", "SEEN", "SUBJECT", "Read me"))
        ok = toolbar(driver, "More") and menu_item(driver, "Mark as Unread")
        check("More > Mark as Unread runs", bool(ok))
        check("on the server the message is unread again", on_server(dc, "INBOX", "UNSEEN", "SUBJECT", "Read me"))

        # 5. Delete (to Trash: no question).
        open_row(driver, "Delete me")
        check("Delete runs", bool(toolbar(driver, "Delete")))
        check("the deleted row leaves the list", gone(driver, "Delete me"))
        check("on the server the message is in Trash",
              on_server(dc, "Trash", "SUBJECT", "Delete me") and on_server(dc, "INBOX", "SUBJECT", "Delete me", want=False))

        # 6. The server refuses a move: the row comes back.
        proxy.refuse = True
        open_row(driver, "Stay put")
        toolbar(driver, "Move to…")
        # Click and look in one script: the row must leave before any answer.
        left = driver.run("const el = [...document.querySelectorAll('.tb-menu .tb-menu-item')].find(e => e.textContent === 'Work');"
                          "if (!el) return null; el.click();"
                          "return ![...document.querySelectorAll('.list-rows .msg-subject')].some(e => e.textContent === 'Stay put');")
        check("the refused move takes the row out at once like any other", left is True, repr(left))
        toast = wait(driver, "!!doc.querySelector('.toast')", "doc.querySelector('.toast').textContent", 20000)
        check("the refusal is shown as the server's text", bool(toast) and "not allowed" in toast, repr(toast))
        check("the proxy refused the move", any(" UID MOVE " in l.upper() for l in proxy.refused), repr(proxy.refused))
        check("the row comes back after the refusal", listed(driver, "Stay put"))
        proxy.refuse = False
        check("on the server the message is still in the Inbox and not in Work",
              on_server(dc, "INBOX", "SUBJECT", "Stay put") and on_server(dc, "Work", "SUBJECT", "Stay put", want=False))

        # 7. The raw source dialog, with find.
        open_row(driver, "Keep me")
        ok = toolbar(driver, "More") and menu_item(driver, "Show Raw Message")
        check("More > Show Raw Message opens the dialog", bool(ok))
        raw = wait(driver, "(doc.querySelector('.raw-source')?.textContent || '').includes('Subject: Keep me')",
                   "doc.querySelector('.raw-source').textContent", 15000)
        check("the dialog shows the message's source", bool(raw) and "Content-Type: multipart/alternative" in raw,
              repr(raw and raw[:80]))
        driver.run("const i = document.querySelector('.raw-search input');"
                   "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
                   "set.call(i, 'a.b'); i.dispatchEvent(new Event('input', {bubbles: true})); return null;")
        count = wait(driver, "/ of /.test(doc.querySelector('.raw-search-count')?.textContent || '')",
                     "doc.querySelector('.raw-search-count').textContent")
        marks = driver.run("return [...document.querySelectorAll('.raw-source mark')].map(m => m.textContent)")
        check("find highlights the literal matches in any case", bool(count) and marks and all(m.lower() == "a.b" for m in marks)
              and len(marks) >= 3, repr((count, marks)))
        tags = driver.run("return document.querySelectorAll('.raw-source b, .raw-source i, .raw-source p').length")
        check("the source's markup stays text", tags == 0, repr(tags))

        if shots:
            os.makedirs(shots, exist_ok=True)
            for theme in ("light", "dark"):
                driver.run("const [t] = arguments; const s = JSON.parse(localStorage.getItem('quorvane.settings') || '{}');"
                           "s.theme = t; localStorage.setItem('quorvane.settings', JSON.stringify(s));"
                           "return null;", theme)
                driver.reload()
                wait(driver, "doc.querySelectorAll('.sidebar .side-row').length > 3")
                click_text(driver, ".sidebar .side-row .side-label", "Inbox")
                wait(driver, "doc.querySelectorAll('.list-rows .msg').length >= 10")
                open_row(driver, "Flag me")
                toolbar(driver, "More")
                time.sleep(0.6)
                screenshot(driver, os.path.join(shots, f"actions-{theme}-more.png"))
                driver.run("document.body.click(); return null;")
                toolbar(driver, "Move to…")
                time.sleep(0.6)
                screenshot(driver, os.path.join(shots, f"actions-{theme}-move.png"))
                driver.run("document.body.click(); return null;")
                open_row(driver, "Keep me")
                toolbar(driver, "More")
                menu_item(driver, "Show Raw Message")
                t0 = time.time()
                shown = wait(driver, "(doc.querySelector('.raw-source')?.textContent || '').includes('Subject')", ms=18000)
                check(f"the raw source shows in the {theme} theme", shown is not None, f"{time.time() - t0:.1f} s")
                driver.run("const i = document.querySelector('.raw-search input');"
                           "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
                           "set.call(i, 'content-type'); i.dispatchEvent(new Event('input', {bubbles: true})); return null;")
                time.sleep(0.8)
                screenshot(driver, os.path.join(shots, f"raw-{theme}.png"))
                driver.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); return null;")
                time.sleep(0.3)
                click_text(driver, ".sidebar .side-row .side-label", "Trash")
                wait(driver, "doc.querySelector('.list-head h1')?.textContent === 'Trash' && !!doc.querySelector('.empty-btn')")
                time.sleep(0.5)
                screenshot(driver, os.path.join(shots, f"trash-{theme}.png"))
        end_app(driver)
        driver = None
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the actions run completed", False, str(e))
        show_driver_log(tmp)
        if dc:
            print(dc.log())
    finally:
        tear_down(tmp, procs, driver, [proxy, dc])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
