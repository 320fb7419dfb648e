#!/usr/bin/env python3
"""End-to-end run of the main window's reading side against a real Dovecot.

The real executable under Xvfb, driven through WebKitWebDriver, with one
password account seeded through accounts.json and a private Secret Service:

  start (live sync; a sender of nested groups listed; senders' logos that an earlier version cached
  as hostile SVG leave the page answering, an ordinary one shows as a picture) -> restart with the
  server down: the list is painted from the cache, and the page still answers -> server back,
  Refresh: the message that arrived meanwhile
  shows -> folder switch -> open -> body shown -> marked read on the server
  -> a plain reply's CR LF quote lines drawn one line each -> search.

With QV_SCREENSHOTS=<folder> it also saves the main window (list + reader)
in the light and the dark theme there.

Usage: e2e_reading.py PATH/TO/quorvane
"""
import base64
import os
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (Checks, click_text, end_app, screenshot, session_env, show_driver_log,  # noqa: E402
                             start_display, start_driver, tear_down, wait)
from mail_session import APP_ID, EMAIL, Dovecot, message, rfc_date, seed_account  # noqa: E402


SUBJECTS = "[...doc.querySelectorAll('.list-rows .msg .msg-subject')].map(e => e.textContent)"

# Sender logos as an earlier version kept them on disk: the SVG a DMARC-passing sender's BIMI record or
# site named, as it was served. Seven levels of ten <use> (ten million shapes), entities that expand to
# a billion, and an ordinary square.
SVG = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 100 100">'
FANOUT = (SVG + '<defs><rect id="l0" width="1" height="1"/>'
          + "".join(f'<g id="l{i}">' + f'<use xlink:href="#l{i - 1}"/>' * 10 + "</g>" for i in range(1, 8))
          + '</defs><use xlink:href="#l7"/></svg>')
LAUGHS = ('<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY e0 "<rect width=\'1\' height=\'1\'/>">'
          + "".join(f'<!ENTITY e{i} "' + f"&e{i - 1};" * 10 + '">' for i in range(1, 10))
          + "]>" + SVG + "&e9;</svg>")
SQUARE = SVG + '<rect width="100" height="100" fill="#c03"/></svg>'
LOGOS = {"fanout.test": FANOUT, "laughs.test": LAUGHS, "square.test": SQUARE}
AVATARS = "[...document.querySelectorAll('.list-rows .avatar img')].map(i => i.src.slice(0, 22))"


def seed_logos(env):
    folder = os.path.join(env["XDG_CACHE_HOME"], APP_ID, "logos")
    os.makedirs(folder, exist_ok=True)
    for domain, svg in LOGOS.items():
        with open(os.path.join(folder, domain + ".url"), "w") as f:
            f.write("data:image/svg+xml;base64," + base64.b64encode(svg.encode()).decode())


def page_answers(driver, within=15):
    """A bridge call from the page, answered within `within` seconds."""
    script = ("const done = arguments[arguments.length - 1];"
              "window.__QUORVANE__.invoke('app_info', {}).then(() => done(true), () => done(true));")
    try:
        r = driver.request("POST", f"/session/{driver.session}/execute/async", {"script": script, "args": []},
                           timeout=within)
        return r["value"] is True
    except Exception:  # noqa: BLE001 - a page that does not answer times the request out
        return False


def logos_settle(driver, within=15):
    """Waits until a row of the list shows a logo and a few seconds more, asking the page with short
    limits; false when the page stopped answering meanwhile."""
    deadline = time.time() + within
    while time.time() < deadline:
        try:
            r = driver.request("POST", f"/session/{driver.session}/execute/sync",
                               {"script": "return document.querySelectorAll('.list-rows .avatar img').length", "args": []},
                               timeout=10)
        except Exception:  # noqa: BLE001 - as above
            return False
        if r["value"]:
            break
        time.sleep(0.2)
    time.sleep(3)
    return page_answers(driver)
HEADING = "doc.querySelector('.list-head h1')?.textContent"


def windows_31j_message(date):
    """A stranger's message in Shift_JIS under the label Windows mailers
    write (windows-31j): subject and sender in encoded words, a file name in
    RFC 2231 form, the body in the same charset."""
    def word(text):
        return "=?windows-31j?B?" + base64.b64encode(text.encode("cp932")).decode() + "?="
    name = "".join("%%%02X" % b for b in "日本".encode("cp932")) + ".txt"
    body = base64.b64encode("日本語の本文です。".encode("cp932")).decode()
    return (f"From: {word('山田太郎')} <yamada@x.test>\r\nTo: {EMAIL}\r\nSubject: {word('日本語のメール')}\r\n"
            f"Date: {date}\r\nMessage-ID: <sjis-1@x.test>\r\nMIME-Version: 1.0\r\n"
            'Content-Type: multipart/mixed; boundary="b"\r\n\r\n'
            "--b\r\nContent-Type: text/plain; charset=windows-31j\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            f"{body}\r\n--b\r\nContent-Type: text/plain\r\n"
            f"Content-Disposition: attachment; filename*=windows-31j''{name}\r\n\r\nhello\r\n--b--\r\n")


def seed(dc):
    dc.create_mailbox("Work")
    # First (the oldest arrival): a stranger's sender of 50,000 nested
    # groups, folded (96 KB). The list reads it as the addresses before the
    # bound, and the app stays up.
    nested = "".join("a:\r\n " if k % 38 == 37 else "a:" for k in range(50000))
    dc.deliver("INBOX", message("Nested groups", "x@stranger.test, " + nested, "Deep.", rfc_date(29, 8)))
    people = [("Ann Lee", "ann@northwind.test"), ("Bob Stone", "bob@contoso.test"), ("Chloé Martin", "chloe@fabrikam.test"),
              ("Dev Team", "builds@ci.example.test"), ("Priya Natarajan", "priya@example.org")]
    for i in range(24):
        name, addr = people[i % len(people)]
        dc.deliver("INBOX", message(f"Weekly update {i + 1}", f"{name} <{addr}>",
                                    f"Notes for week {i + 1}.\r\nEverything is on track.", rfc_date(30 - i)))
    # A plain reply whose quote is three ">" lines (IMAP gives its text
    # with CR LF line ends); it arrives before the two newest.
    dc.deliver("INBOX", message("Re: Parking for visitors", "Bob Stone <bob@contoso.test>",
                                "The east lot is fine.\r\n\r\nOn Monday, Mia Reader wrote:\r\n"
                                "> Where should visitors park?\r\n> The west lot is closed.\r\n"
                                ">> Facilities said so.", rfc_date(3, 9)))
    dc.deliver("INBOX", windows_31j_message(rfc_date(3, 8)))
    root = "<plan-1@northwind.test>"
    dc.deliver("INBOX", message("Quarterly numbers", "Ann Lee <ann@northwind.test>",
                                "Hi Mia,\r\nThe quarterly numbers are in: revenue is up 12 percent.\r\nAnn",
                                rfc_date(2, 10), message_id=root,
                                html="<p>Hi Mia,</p><p>The <b>quarterly numbers</b> are in: revenue is up 12 percent.</p><p>Ann</p>"))
    dc.deliver("Sent", message("Re: Quarterly numbers", "Mia Reader <reader@example.test>",
                               "Great news, thanks Ann!", rfc_date(1, 11), to="ann@northwind.test", in_reply_to=root))
    dc.deliver("INBOX", message("Lunch on Friday?", "Bob Stone <bob@contoso.test>",
                                "Are you free for lunch on Friday? The new place on Main Street.", rfc_date(0, 8)))
    for i in range(3):
        dc.deliver("Work", message(f"Project Falcon task {i + 1}", "Priya Natarajan <priya@example.org>",
                                   f"Task {i + 1} is ready for review.", rfc_date(5 - i)))
    # Senders whose DMARC pass the receiving server reports: their domains' logos are looked up.
    dc.create_mailbox("Brands")
    for k, domain in enumerate(LOGOS):
        dc.deliver("Brands", f"Authentication-Results: mx.example.test; dmarc=pass header.from={domain}\r\n"
                   + message(f"News from {domain}", f"News <news@{domain}>", "Our news.", rfc_date(9 + k)))


def main():
    binary = os.path.abspath(sys.argv[1])
    shots = os.environ.get("QV_SCREENSHOTS")
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-read-")
    procs = []
    driver = None
    dc = None
    try:
        env = session_env(tmp, procs)
        dc = Dovecot()
        seed(dc)
        seed_account(env, dc)
        seed_logos(env)
        start_display(env, procs)
        driver = start_driver(env, tmp, procs)

        # 1. First start: the live sync paints the Inbox, newest first.
        driver.new_session(binary)
        first = wait(driver, "doc.querySelectorAll('.list-rows .msg').length >= 27", SUBJECTS)
        check("first start lists the Inbox from the server, newest first",
              bool(first) and first[:2] == ["Lunch on Friday?", "Quarterly numbers"], repr(first and first[:3]))
        check("a sender of nested groups is listed with the rest", bool(first) and "Nested groups" in first,
              repr(first and first[-3:]))
        heading = wait(driver, "true", HEADING)
        check("the list's heading is the Inbox", heading == "Inbox", repr(heading))

        # Logos cached by an earlier version: the hostile ones never reach the page as SVG (the page
        # would stop answering and grow without bound), the ordinary one shows as a drawn picture.
        click_text(driver, ".sidebar .side-row .side-label", "Brands")
        answered = logos_settle(driver)
        check("with senders' hostile cached logos listed, the page answers", answered)
        if not answered:
            raise RuntimeError("the page stopped answering")
        avatars = driver.run("return " + AVATARS)
        check("only the ordinary logo shows, as a drawn picture", avatars == ["data:image/png;base64,"], repr(avatars))
        logos = os.path.join(env["XDG_CACHE_HOME"], APP_ID, "logos")
        stored = {d: open(os.path.join(logos, d + ".url")).read()[:22] for d in LOGOS
                  if os.path.exists(os.path.join(logos, d + ".url"))}
        check("the cache keeps the picture of the ordinary logo", stored.get("square.test") == "data:image/png;base64,",
              repr(stored))
        misses = [d for d in LOGOS if os.path.exists(os.path.join(logos, d + ".miss"))]
        # A refused logo's entry is replaced by its miss, so no later start asks the drawer again.
        check("the hostile logos are known misses, their pictures gone",
              sorted(misses) == ["fanout.test", "laughs.test"] and sorted(stored) == ["square.test"],
              repr((misses, sorted(stored))))
        click_text(driver, ".sidebar .side-row .side-label", "Inbox")
        wait(driver, "doc.querySelector('.list-head h1')?.textContent === 'Inbox'")
        end_app(driver)

        # 2. Mail arrives while the app is closed; then the server goes away.
        dc.deliver("INBOX", message("Fresh arrival", "Chloé Martin <chloe@fabrikam.test>",
                                    "This one came in while you were away.", rfc_date(0, 12)))
        dc.stop()
        driver.new_session(binary)
        cached = wait(driver, "doc.querySelectorAll('.list-rows .msg').length >= 26", SUBJECTS)
        check("restart with the server down paints the list from the cache",
              bool(cached) and cached[0] == "Lunch on Friday?" and "Fresh arrival" not in cached, repr(cached and cached[:3]))
        click_text(driver, ".sidebar .side-row .side-label", "Brands")
        answered = logos_settle(driver)
        check("after a restart the page answers with the same senders listed", answered)
        if not answered:
            raise RuntimeError("the page stopped answering after the restart")
        click_text(driver, ".sidebar .side-row .side-label", "Inbox")
        wait(driver, "doc.querySelector('.list-head h1')?.textContent === 'Inbox'")

        # 3. Server back: Refresh brings the live page with the new message on top.
        dc.start()
        driver.run("document.querySelector('.brandbar button[title=\"Refresh\"]').click(); return null;")
        live = wait(driver, "[...doc.querySelectorAll('.msg-subject')].some(e => e.textContent === 'Fresh arrival')", SUBJECTS, 15000)
        if live is None:  # the first reconnect may need the periodic retry: ask once more
            driver.run("document.querySelector('.brandbar button[title=\"Refresh\"]').click(); return null;")
            live = wait(driver, "[...doc.querySelectorAll('.msg-subject')].some(e => e.textContent === 'Fresh arrival')", SUBJECTS, 15000)
        check("a live refresh puts the new message on top", bool(live) and live[0] == "Fresh arrival", repr(live and live[:3]))

        # 4. Folder switch.
        click_text(driver, ".sidebar .side-row .side-label", "Work")
        work = wait(driver, "doc.querySelector('.list-head h1')?.textContent === 'Work' && doc.querySelectorAll('.list-rows .msg').length === 3", SUBJECTS)
        check("switching to the Work folder lists its messages",
              work == ["Project Falcon task 3", "Project Falcon task 2", "Project Falcon task 1"], repr(work))
        click_text(driver, ".sidebar .side-row .side-label", "Inbox")
        wait(driver, "doc.querySelector('.list-head h1')?.textContent === 'Inbox' && doc.querySelectorAll('.list-rows .msg').length >= 27")

        # 5. Open the new message: its body shows and it is marked read on the server.
        check("the new message is unread on the server first", len(dc.search("INBOX", "UNSEEN", "SUBJECT", "Fresh arrival")) == 1,
              repr(dc.search("INBOX", "UNSEEN")))
        click_text(driver, ".list-rows .msg-subject", "Fresh arrival")
        frame_text = "doc.querySelector('.reader-body iframe')?.contentDocument?.body?.textContent"
        body = wait(driver, f"doc.querySelector('.reader-subject')?.textContent === 'Fresh arrival' && ({frame_text} || '').includes('away')",
                    frame_text)
        check("opening shows the body", bool(body) and "came in while you were away" in body, repr(body))
        seen = []
        deadline = time.time() + 15
        while time.time() < deadline and not seen:
            seen = dc.search("INBOX", "SEEN", "SUBJECT", "Fresh arrival")
            time.sleep(0.2)
        check("the opened message is marked read on the server", len(seen) == 1, repr(seen))
        unread_dot = driver.run("return [...document.querySelectorAll('.msg')].find(e => e.textContent.includes('Fresh arrival'))"
                                ".classList.contains('unread')")
        check("its row is no longer unread", unread_dot is False, repr(unread_dot))

        # 5b. A plain reply: its three quoted lines are drawn as three lines
        # (with the quote colours on, as by default), not with an empty line
        # after each.
        click_text(driver, ".list-rows .msg-subject", "Re: Parking for visitors")
        drawn = wait(driver, f"doc.querySelector('.reader-subject')?.textContent === 'Re: Parking for visitors' && "
                             f"({frame_text} || '').includes('Facilities') && "
                             "doc.querySelector('.reader-body iframe').contentDocument.querySelectorAll('pre span').length === 3",
                     "(() => { const d = doc.querySelector('.reader-body iframe').contentDocument;"
                     " const pre = d.querySelector('pre'); const line = parseFloat(d.defaultView.getComputedStyle(pre).lineHeight);"
                     " const q = [...pre.querySelectorAll('span')].map((s) => s.getBoundingClientRect());"
                     " return {quoted: Math.round((q[2].bottom - q[0].top) / line),"
                     " all: Math.round(pre.getBoundingClientRect().height / line)}; })()")
        check("a plain reply's three quoted lines are drawn as three, the whole text as six",
              drawn == {"quoted": 3, "all": 6}, repr(drawn))

        # 5c. The stranger's windows-31j message: the list, the reader and
        # the attachment card read its subject, sender and file name by the
        # table its body is read by.
        row = driver.run("return [...document.querySelectorAll('.list-rows .msg')]"
                         ".filter(e => e.querySelector('.msg-subject')?.textContent === '日本語のメール')"
                         ".map(e => e.querySelector('.msg-sender')?.textContent)")
        check("the list shows the windows-31j subject and sender", row == ["山田太郎"], repr(row))
        click_text(driver, ".list-rows .msg-subject", "日本語のメール")
        read = wait(driver, f"doc.querySelector('.reader-subject')?.textContent === '日本語のメール' && "
                            f"({frame_text} || '').includes('本文')",
                    "[doc.querySelector('.reader-from')?.textContent, [...doc.querySelectorAll('.att-name')].map(e => e.textContent)]")
        check("the reader shows its sender and the attachment's name",
              bool(read) and "山田太郎" in read[0] and read[1] == ["日本.txt"], repr(read))

        # 6. Search.
        driver.run("const i = document.querySelector('.list-search input');"
                   "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
                   "set.call(i, 'Quarterly'); i.dispatchEvent(new Event('input', {bubbles: true}));"
                   "i.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})); return null;")
        found = wait(driver, "doc.querySelector('.list-head h1')?.textContent === 'Search Results' && "
                             "doc.querySelectorAll('.list-rows .msg').length >= 1 && !doc.querySelector('.list-status')", SUBJECTS)
        check("search lists only the matching messages", found == ["Quarterly numbers"], repr(found))

        if shots:
            os.makedirs(shots, exist_ok=True)
            driver.run("const c = document.querySelector('.search-clear'); c && c.click(); return null;")
            wait(driver, "doc.querySelector('.list-head h1')?.textContent === 'Inbox'")
            for theme in ("light", "dark"):
                driver.run("const [t] = arguments; const s = JSON.parse(localStorage.getItem('quorvane.settings') || '{}');"
                           "s.theme = t; s.threading = true; localStorage.setItem('quorvane.settings', JSON.stringify(s));"
                           "return null;", theme)
                driver.reload()
                wait(driver, "doc.querySelectorAll('.sidebar .side-row').length > 3")
                click_text(driver, ".sidebar .side-row .side-label", "Inbox")
                wait(driver, "doc.querySelectorAll('.list-rows .msg').length >= 20")
                click_text(driver, ".list-rows .msg-subject", "Quarterly numbers")
                wait(driver, "doc.querySelector('.reader-subject')?.textContent === 'Quarterly numbers'")
                time.sleep(1.5)
                screenshot(driver, os.path.join(shots, f"main-{theme}.png"))
                driver.run("document.querySelector('.list-rows .msg').click(); return null;")
                time.sleep(0.8)
                screenshot(driver, os.path.join(shots, f"main-{theme}-plain.png"))
                driver.run("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'a', ctrlKey: true, bubbles: true}));"
                           "return null;")
                time.sleep(0.8)
                screenshot(driver, os.path.join(shots, f"main-{theme}-selection.png"))
                click_text(driver, ".sidebar .side-row .side-label", "Work")
                wait(driver, "doc.querySelector('.welcome-card')")
                time.sleep(0.8)
                screenshot(driver, os.path.join(shots, f"main-{theme}-welcome.png"))
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the reading run completed", False, str(e))
        show_driver_log(tmp)
        if dc:
            print(dc.log())
    finally:
        tear_down(tmp, procs, driver, [dc])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
