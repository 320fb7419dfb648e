#!/usr/bin/env python3
"""End-to-end run of the message list's row toolbar with a real mouse, and of
the welcome art under the desktop's "animations off".

The real executable under Xvfb, driven through WebKitWebDriver for reading
the page, while the clicks are the X server's own pointer events (xdotool),
as a person's would be:

  click a row -> its toolbar shows on it alone -> Pin to Top pins it (the
  "Pinned" heading, "Unpin") -> Unpin -> Archive moves another row to Archive
  on the server and opens the next one -> Reply opens a compose window
  answering the focused row. A Hebrew subject and an Arabic preview are laid
  out right to left. Then, started again with GTK's gtk-enable-animations
  off, the welcome card's art runs no animation.

With QV_SCREENSHOTS=<folder> it also saves the toolbar in the light and the
dark theme there.

Usage: e2e_row_toolbar.py PATH/TO/quorvane
"""
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (Checks, Mouse, end_app, screenshot, session_env, show_driver_log,  # noqa: E402
                             start_display, start_driver, tear_down, wait)
from mail_session import Dovecot, message, seed_account  # noqa: E402

SUBJECTS = ["Budget review", "שלום לכולם — עדכון", "Team lunch on Friday", "Release notes"]
BAR = "doc.querySelector('.msg-actions')"
BAR_ROW = "doc.querySelector('.msg-actions')?.closest('.msg')?.querySelector('.msg-subject')?.textContent ?? null"
BAR_TITLES = "[...doc.querySelectorAll('.msg-actions button')].map(b => b.title)"
LIST = "[...doc.querySelectorAll('.list-rows .msg .msg-subject')].map(e => e.textContent)"


def rfc_date(hours_ago):
    return time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(time.time() - hours_ago * 3600))


def seed(dc):
    dc.create_mailbox("Archive")
    for i, subject in enumerate(SUBJECTS):
        rtl = i == 1
        dc.deliver("INBOX", message(subject, "דנה כהן <dana@example.org>" if rtl else f"Sender {i} <s{i}@example.org>",
                                    "مرحبا بكم في الاجتماع" if rtl else f"Notes {i}. Everything is on track.", rfc_date(10 - i)))


def start(env, tmp, procs, binary):
    driver = start_driver(env, tmp, procs)
    driver.new_session(binary)
    return driver


def main():
    binary = os.path.abspath(sys.argv[1])
    shots = os.environ.get("QV_SCREENSHOTS")
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-toolbar-")
    procs = []
    driver = None
    dc = None
    try:
        env = session_env(tmp, procs)
        dc = Dovecot()
        seed(dc)
        seed_account(env, dc)
        start_display(env, procs)
        driver = start(env, tmp, procs, binary)
        listed = wait(driver, "doc.querySelectorAll('.list-rows .msg').length >= 4", LIST, 60000)
        check("the Inbox is listed", bool(listed) and listed[0] == "Release notes", repr(listed))
        check("no toolbar while no row is focused", driver.run("return document.querySelector('.msg-actions') === null"))
        mouse = Mouse(env, driver)

        mouse.click(".msg .msg-subject", "Team lunch")
        row = wait(driver, BAR, BAR_ROW)
        titles = wait(driver, BAR, BAR_TITLES)
        check("a click on a row shows the toolbar on that row alone",
              row == "Team lunch on Friday" and driver.run("return document.querySelectorAll('.msg-actions').length") == 1, repr(row))
        check("the toolbar's buttons", titles == ["Pin to Top", "Archive", "Delete", "Reply", "Reply All"], repr(titles))
        if shots:
            screenshot(driver, os.path.join(shots, "row-toolbar-light.png"))

        mouse.click(".msg-actions button", "Pin to Top")
        pinned = wait(driver, "doc.querySelector('.list-section')?.textContent === 'Pinned'", LIST)
        check("Pin to Top puts the row on top under \"Pinned\"", bool(pinned) and pinned[0] == "Team lunch on Friday", repr(pinned))
        check("a pinned row's toolbar offers Unpin", wait(driver, BAR, BAR_TITLES + "[0]") == "Unpin")
        mouse.click(".msg-actions button", "Unpin")
        check("Unpin takes it back into its place",
              wait(driver, "!doc.querySelector('.list-section')", LIST) == ["Release notes", *SUBJECTS[2::-1]])
        check("the toolbar's clicks leave the selection on the row",
              driver.run("return document.querySelector('.msg.selected .msg-subject')?.textContent") == "Team lunch on Friday")

        mouse.click(".msg .msg-subject", "Release notes")
        wait(driver, "doc.querySelector('.msg-actions')?.closest('.msg')?.textContent.includes('Release notes')")
        mouse.click(".msg-actions button", "Archive")
        after = wait(driver, "!doc.body.textContent.includes('Release notes')", LIST)
        check("Archive takes the row out of the list", after == SUBJECTS[2::-1], repr(after))
        moved = False
        for _ in range(100):
            if dc.search("Archive", "SUBJECT", "Release notes"):
                moved = True
                break
            time.sleep(0.2)
        check("Archive moves the message into Archive on the server", moved)
        check("the next row is opened", wait(driver, BAR, BAR_ROW) == "Team lunch on Friday")

        dirs = driver.run("return [...document.querySelectorAll('.msg')].filter(m => m.textContent.includes('שלום'))"
                          ".flatMap(m => ['.msg-sender', '.msg-subject', '.msg-preview'].map(s => getComputedStyle(m.querySelector(s)).direction))")
        check("a right-to-left name, subject and preview are laid out right to left", dirs == ["rtl"] * 3, repr(dirs))

        if shots:
            driver.run("const s = JSON.parse(localStorage.getItem('quorvane.settings') || '{}'); s.theme = 'dark';"
                       "localStorage.setItem('quorvane.settings', JSON.stringify(s)); return null;")
            driver.reload()
            wait(driver, "doc.querySelectorAll('.list-rows .msg').length >= 3", "true", 60000)
            mouse.click(".msg .msg-subject", "שלום")
            wait(driver, BAR)
            screenshot(driver, os.path.join(shots, "row-toolbar-dark.png"))

        mouse.click(".msg .msg-subject", "Budget review")
        wait(driver, "doc.querySelector('.msg-actions')?.closest('.msg')?.textContent.includes('Budget review')")
        mouse.click(".msg-actions button", "Reply")
        title = None
        for _ in range(150):
            names = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Re: Budget review"], env=env,
                                   capture_output=True, text=True).stdout.split()
            if names:
                title = "Re: Budget review"
                break
            time.sleep(0.2)
        check("Reply opens a compose window answering the focused row", title is not None)
        end_app(driver)
        driver = None

        # The desktop's animations off: the page reads it as reduced motion.
        settings = os.path.join(env["XDG_CONFIG_HOME"], "gtk-3.0")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-enable-animations=0\n")
        driver = start(env, tmp, procs, binary)
        art = wait(driver, "doc.querySelector('.welcome-card .empty-art')",
                   "[matchMedia('(prefers-reduced-motion: reduce)').matches, document.getAnimations().length]", 60000)
        check("with the desktop's animations off the welcome art holds still", art == [True, 0], repr(art))
    except Exception as e:  # noqa: BLE001 - any failure is reported as a failed check
        check("the row toolbar run completed", False, str(e))
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver, [dc])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
