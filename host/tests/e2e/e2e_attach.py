#!/usr/bin/env python3
"""End-to-end send of an attached file: a compose window of the real
executable picks a binary file through its file input (WebDriver hands the
input the file's path, as the file chooser would), shows its chip, and Send
delivers it to the project's SMTP server, where the attachment's bytes are
exactly the file's.

Then text attachments in the charsets real mailers use (ISO-2022-KR, UTF-16
with a byte-order mark and no charset, Latin-1 without a charset, beside
UTF-8 and Latin-1 that name theirs) arrive in the Inbox: the reader's Save
button writes each into Downloads, a double-click (real, through the X
server) hands each to the desktop's default application, and Forward sends
them on. Each file and each forwarded part holds the sender's content: the
sender's bytes, or UTF-8 for a part that names its charset and converts
exactly, labelled with the charset it is in. An invitation folded between
the two bytes of a character shows its title and place on its card as
written, its place of 300 more letters cut short of the card's Save
button, and is saved and handed to the calendar as the sender's bytes.
An attached message named by its 2 KB folded subject is one chip of a
line in the forward, whose editor stays in the window.
Among the files, attached messages (one whose header lines run into its
body, one that holds no message at all, both with CR LF line ends) and
files that name their own charset (an HTML page's meta, an XML
declaration) are saved, opened and forwarded as the sender's bytes.
A real double-click on each of a list row's chips hands the opener its own
attached message: two whose subjects differ only in their spacing, and one
whose multipart reuses the boundary of the message around it, whole.

Usage: e2e_attach.py PATH/TO/quorvane
"""
import base64
import binascii
import email
import email.policy
import os
import random
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compose_handshake import compose_round  # noqa: E402
from desktop_session import (ELEMENT, INVOKE, WAIT_BRIDGE, Checks, Mouse, Page, add_test_account,  # noqa: E402
                             desktop_env, show_driver_log, start_driver, tear_down, wait_for)
from mail_servers import Smtp  # noqa: E402
from mail_session import EMAIL, Dovecot  # noqa: E402

FILE_NAME = "measurements 2026.bin"

# (file name, Content-Type as sent, the sender's bytes, what is saved, opened
# and forwarded, the forwarded part's charset)
TEXT_FILES = [
    ("notes.txt", "text/plain; charset=ISO-2022-KR", "\uD68C\uC758 \uBA54\uBAA8: \uAE08\uC694\uC77C 3\uC2DC\n".encode("iso2022_kr"),
     None, "iso-2022-kr"),
    ("unicode.txt", "text/plain", "\ufeffh\u00e9llo \U0001F600\n".encode("utf-16-le"), None, None),
    ("export.csv", "text/csv", "Name;City\r\nJos\u00e9;Z\u00fcrich\r\n".encode("latin-1"), None, None),
    ("menu.txt", "text/plain; charset=utf-8", "caf\u00e9 cr\u00e8me\n".encode(), None, "utf-8"),
    ("latin.txt", "text/plain; charset=iso-8859-1", "caf\u00e9\n".encode("latin-1"), "caf\u00e9\n".encode(), "utf-8"),
    ("thread.eml", "message/rfc822", b"From: Ann <ann@example.test>\r\nSubject: Budget thread\r\n"
     b"Please approve the budget by Friday.\r\nThe numbers are in the sheet.\r\n", None, None),
    ("legacy.eml", "message/rfc822", b"Minutes of the meeting\r\nItem one\r\nItem two\r\n", None, None),
    ("page.html", "text/html; charset=windows-1252",
     b'<html><head><meta charset="windows-1252"></head><body>Caf\xe9 cr\xe8me</body></html>\r\n', None,
     "windows-1252"),
    ("city.xml", "text/xml; charset=iso-8859-1",
     b'<?xml version="1.0" encoding="ISO-8859-1"?>\r\n<city>Z\xfcrich Stra\xdfe</city>\r\n', None, "iso-8859-1"),
]
TEXT_SENDER = "Eun Park"
# An invitation whose SUMMARY a mailer folded between the two bytes of an
# "\u00e9" (RFC 5545 folds octets).
INVITE_NAME = "meeting.ics"
INVITE = ("BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nDTSTART:20261214T090000Z\r\n"
          "DTEND:20261214T100000Z\r\nSUMMARY:R\u00e9union \u00e9quipe \u2014 caf\u00e9\r\n"
          "LOCATION:Z\u00fcrich " + "L" * 300 + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n").encode().replace(b"R\xc3\xa9", b"R\xc3\r\n \xa9")


# An attached message without a file name, named by its subject: 2 KB,
# folded as mailers fold it.
LONG_SUBJECT = " ".join(["Quarterly budget review"] * 90)
LONG_MESSAGE = ("From: Ann <ann@example.test>\r\nSubject: " + LONG_SUBJECT.replace("review ", "review\r\n ")
                + "\r\n\r\nSee the numbers.\r\n")


def text_files_message():
    # An attached message stands as it is (RFC 2046 allows it no other
    # transfer encoding); every other file in base64.
    parts = "".join(
        f"--b\r\nContent-Type: {ctype}\r\nContent-Disposition: attachment; filename=\"{name}\"\r\n" + (
            f"\r\n{sent.decode()}\r\n" if ctype == "message/rfc822" else
            f"Content-Transfer-Encoding: base64\r\n\r\n{base64.b64encode(sent).decode()}\r\n")
        for name, ctype, sent, _, _ in TEXT_FILES + [(INVITE_NAME, "text/calendar; charset=utf-8", INVITE, None, None)])
    return (f"From: {TEXT_SENDER} <eun@example.test>\r\nTo: Alice Example <{EMAIL}>\r\nSubject: Exports\r\n"
            "Date: Thu, 10 Dec 2026 12:00:00 +0000\r\nMessage-ID: <exports-1@example.test>\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
            "The files.\r\n" + parts + f"--b\r\nContent-Type: message/rfc822\r\n\r\n{LONG_MESSAGE}\r\n--b--\r\n")


# Attached messages a row's chips name alike or that look cut short: each
# chip's name, and the bytes a double-click on it opens.
REPORT = ("From: Report Bot <bot@example.test>\r\nSubject: Nightly report\r\nMIME-Version: 1.0\r\n"
          "Content-Type: multipart/mixed; boundary=\"=_report_boundary\"\r\n\r\n--=_report_boundary\r\n"
          "Content-Type: text/plain\r\n\r\nAll jobs ran.\r\n--=_report_boundary\r\nContent-Type: text/csv; "
          "name=\"jobs.csv\"\r\n\r\njob,status\r\nbackup,ok\r\n--=_report_boundary--\r\n")
CHIP_FILES = [
    ("Budget Q3 final.eml", "From: Ann <ann@example.test>\r\nSubject: Budget  Q3\tfinal\r\n\r\nthe first\r\n"),
    ("Budget Q3 final.eml", "From: Ann <ann@example.test>\r\nSubject: Budget Q3 final\r\n\r\nthe second\r\n"),
    ("Nightly report.eml", REPORT),
]
CHIP_SENDER = "Report Desk"


def chip_files_message():
    b = "=_report_boundary"
    parts = "".join(f"--{b}\r\nContent-Type: message/rfc822\r\n\r\n{sent}\r\n" for _, sent in CHIP_FILES)
    return (f"From: {CHIP_SENDER} <desk@example.test>\r\nTo: Alice Example <{EMAIL}>\r\nSubject: Reports\r\n"
            "Date: Fri, 11 Dec 2026 12:00:00 +0000\r\nMIME-Version: 1.0\r\n"
            f"Content-Type: multipart/mixed; boundary=\"{b}\"\r\n\r\n--{b}\r\nContent-Type: text/plain\r\n\r\n"
            f"The reports.\r\n{parts}--{b}--\r\n")


def install_file_recorder(env, tmp):
    """The desktop's default application for text files: a script that
    copies each file it is given into a folder of its own."""
    record = os.path.join(tmp, "opened")
    os.makedirs(record)
    script = os.path.join(tmp, "record-file.sh")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\ncp -- \"$1\" '{record}/'\n")
    os.chmod(script, 0o755)
    apps = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    types = ["text/plain", "text/csv", "text/calendar", "application/octet-stream", "message/rfc822", "text/html",
             "application/xml", "text/xml"]
    with open(os.path.join(apps, "qv-file-recorder.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=File recorder\nNoDisplay=true\n"
                f"Exec={script} %f\nMimeType={';'.join(types)};\n")
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n" + "".join(f"{t}=qv-file-recorder.desktop\n" for t in types))
    return record


CLICK_SENDER = """
const [sender] = arguments;
const el = [...document.querySelectorAll('.list-rows .msg-sender')].find(e => e.textContent === sender);
if (!el) return false;
el.click();
return true;
"""
# The centres of the chips of the row from the sender, and their names.
ROW_CHIPS = """
const [sender] = arguments;
const row = [...document.querySelectorAll('.list-rows [data-id]')].find(r => r.querySelector('.msg-sender')?.textContent === sender);
return row ? [...row.querySelectorAll('.msg-attachment')].map(c => {
  const b = c.getBoundingClientRect();
  return [c.querySelector('.chip-name')?.textContent, b.left + b.width / 2, b.top + b.height / 2];
}) : null;
"""
CARD_NAMES = "return [...document.querySelectorAll('.attachment .att-name')].map(e => e.textContent.trim())"
# The card of the attachment named, or a control of it.
CARD_PART = """
const [name, sel] = arguments;
const card = [...document.querySelectorAll('.attachment')].find(c => c.querySelector('.att-name')?.textContent.trim() === name);
return card ? card.querySelector(sel) : null;
"""
CARD_CENTRE = """
const [name] = arguments;
const card = [...document.querySelectorAll('.attachment')].find(c => c.querySelector('.att-name')?.textContent.trim() === name);
if (!card) return null;
const b = card.querySelector('.att-open').getBoundingClientRect();
return [b.left + b.width / 2, b.top + b.height / 2];
"""


def sent_attachments(raw):
    """Each attachment of a received message by its file name: its bytes
    with the transfer encoding undone, and its charset, read from the
    message's own bytes (Python's parser reads an attached message into a
    message object and writes that back, which is not what was sent)."""
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    delimiter = b"\r\n--" + msg.get_boundary().encode()
    out = {}
    for chunk in raw.split(delimiter)[1:]:
        if chunk.startswith(b"--"):
            break
        head, _, body = chunk[2:].partition(b"\r\n\r\n")
        part = email.message_from_bytes(head + b"\r\n\r\n", policy=email.policy.default)
        if not part.get_filename():
            continue
        encoding = (part.get("Content-Transfer-Encoding") or "7bit").lower()
        data = (base64.b64decode(body) if encoding == "base64" else
                binascii.a2b_qp(body) if encoding == "quoted-printable" else body)
        out[part.get_filename()] = (data, part.get_param("charset"))
    return out


def file_bytes(path, size):
    """The file's bytes once it holds `size` of them (written by another
    process), else what it holds."""
    full = wait_for(lambda: os.path.exists(path) and os.path.getsize(path) >= size, timeout=20)
    return open(path, "rb").read() if full or os.path.exists(path) else None


def save_open_forward(page, driver, env, smtp, dovecot, main_handle, record, check):
    dovecot.deliver("INBOX", text_files_message())
    page.switch(main_handle)
    driver.run("document.querySelector('.brandbar button[title=\"Refresh\"]')?.click(); return null;")
    row = wait_for(lambda: driver.run(CLICK_SENDER, TEXT_SENDER), timeout=60, step=0.5)
    names = row and wait_for(lambda: driver.run(CARD_NAMES) or None, timeout=30)
    want_names = [f[0] for f in TEXT_FILES] + [LONG_SUBJECT + ".eml"]
    check("the reader shows a card for each text file", names == want_names, repr(names))
    if names != want_names:
        return
    downloads = os.path.join(env["HOME"], "Downloads")
    mouse = Mouse(env, driver)
    for name, _, sent, handed, _ in TEXT_FILES:
        want = handed if handed is not None else sent
        save = driver.run(CARD_PART, name, ".att-save")
        page.d.request("POST", f"{page.s}/element/{save[ELEMENT]}/click", {})
        saved = file_bytes(os.path.join(downloads, name), len(want))
        check(f"Save writes {name} as {'UTF-8' if handed else 'the sender sent it'}", saved == want,
              repr(saved[:40] if saved else saved))
        mouse.click_at(*driver.run(CARD_CENTRE, name), times=2)
        opened = file_bytes(os.path.join(record, name), len(want))
        check(f"a double-click opens {name} as saved", opened == want, repr(opened[:40] if opened else opened))

    card = wait_for(lambda: driver.run("return document.querySelector('.attachment.invite .invite-text')?.innerText"
                                       " .includes('Z\u00fcrich') && document.querySelector('.attachment.invite"
                                       " .invite-title').textContent"), timeout=20)
    check("the invitation's card reads its title and place as written", card == "R\u00e9union \u00e9quipe \u2014 caf\u00e9",
          repr(card))
    edges = driver.run("const r = s => document.querySelector('.attachment.invite ' + s).getBoundingClientRect();"
                       "return [r('.invite-details').right, r('.att-save').left, r('.att-save').right, innerWidth];")
    check("the invitation's long place ends before its Save button, which lies in the window",
          edges[0] <= edges[1] and edges[2] <= edges[3], repr(edges))
    save = driver.run("return document.querySelector('.attachment.invite .att-save')")
    page.d.request("POST", f"{page.s}/element/{save[ELEMENT]}/click", {})
    saved = file_bytes(os.path.join(downloads, INVITE_NAME), len(INVITE))
    check("Save writes the invitation as the sender sent it", saved == INVITE, repr(saved[:40] if saved else saved))
    page.click(".attachment.invite .att-open")
    opened = file_bytes(os.path.join(record, INVITE_NAME), len(INVITE))
    check("the calendar is given the invitation as sent", opened == INVITE, repr(opened[:40] if opened else opened))

    before = set(page.handles())
    count = len(smtp.received())
    page.click('button[title="Forward"]')
    win = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
    check("Forward opens a compose window", bool(win))
    if not win:
        return
    page.switch(win[0])
    page.wait_find(".compose-body")
    page.type('input[aria-label="To"]', "Bob Stone <bob@example.test>")
    chips = wait_for(lambda: len(driver.run("return [...document.querySelectorAll('.attachment-chip')]")) == len(TEXT_FILES) + 2,
                     timeout=20)
    check("the forward carries every file", bool(chips))
    room = driver.run("const chip = [...document.querySelectorAll('.attachment-chip')]"
                      ".find(c => c.textContent.length > 2000).getBoundingClientRect();"
                      "const body = document.querySelector('.compose-body').getBoundingClientRect();"
                      "return [chip.height, chip.right, innerWidth, body.top, innerHeight];")
    check("the chip of the message named by 2 KB is one line in the window; the editor keeps its room",
          room[0] <= 40 and room[1] <= room[2] and room[3] <= room[4] - 100, repr(room))
    page.click(".send-btn")
    page.switch(main_handle)
    got = wait_for(lambda: len(smtp.received()) > count and smtp.received(), timeout=60)
    check("the forward reaches the SMTP server", bool(got))
    if not got:
        return
    parts = sent_attachments(open(got[-1], "rb").read())
    for name, _, sent, handed, charset in TEXT_FILES + [(INVITE_NAME, None, INVITE, None, "utf-8")]:
        body, label = parts.get(name, (None, None))
        want = handed if handed is not None else sent
        check(f"the forward sends {name} as saved, labelled {charset}",
              body == want and (label or "").lower() == (charset or ""), repr((body[:40] if body else body, label)))


def open_row_chips(driver, env, dovecot, record, check):
    """A real double-click on each chip of a row; the opener's file read back."""
    dovecot.deliver("INBOX", chip_files_message())
    driver.run("document.querySelector('.brandbar button[title=\"Refresh\"]')?.click(); return null;")
    chips = wait_for(lambda: driver.run(ROW_CHIPS, CHIP_SENDER), timeout=60, step=0.5)
    names = [c[0] for c in chips or []]
    check("the row's chips name the attached messages as Save does", names == [n for n, _ in CHIP_FILES], repr(names))
    if not chips or len(chips) != len(CHIP_FILES):
        return
    mouse = Mouse(env, driver)
    for k, ((name, sent), (_, x, y)) in enumerate(zip(CHIP_FILES, chips)):
        path = os.path.join(record, name)
        if os.path.exists(path):
            os.remove(path)
        mouse.click_at(x, y, times=2)
        opened = file_bytes(path, len(sent))
        check(f"a double-click on chip {k + 1} opens its own attached message, whole", opened == sent.encode(),
              repr(opened[:60] if opened else opened))


def main():
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-attach-")
    procs = []
    driver = None
    dovecot = None
    try:
        # Every byte value, CR and LF runs and a NUL-heavy stretch: what a
        # text-mode step on the way would change.
        rnd = random.Random(7)
        data = bytes(range(256)) + b"\r\n.\r\n\n\r" + bytes(4096) + bytes(rnd.getrandbits(8) for _ in range(300_000))
        path = os.path.join(tmp, FILE_NAME)
        with open(path, "wb") as f:
            f.write(data)

        dovecot = Dovecot()
        smtp = Smtp(tmp, procs, dovecot.certs)
        env = desktop_env(os.path.join(tmp, "session"), procs)
        record = install_file_recorder(env, tmp)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        page = Page(driver)
        check("the main page loads with its bridge", driver.run_async(WAIT_BRIDGE) is True)

        account = add_test_account(driver, check, EMAIL, dovecot, smtp)
        ok, folders = driver.run_async(INVOKE, "list_folders", {"accountId": account["id"]})
        check("its folders are listed", ok, repr(folders))

        main_handle, compose = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-attach")
        page.switch(compose)
        check("the compose window shows its form", page.wait_find(".compose-body") is not None)
        page.type('input[aria-label="To"]', "Bob Stone <bob@example.test>")
        page.type('input[aria-label="Subject"]', "The measurements")
        page.type(".compose-body", "Attached, as promised.")

        picker = page.wait_find('input[type="file"]')
        page.d.request("POST", f"{page.s}/element/{picker}/value", {"text": path})
        chip = wait_for(lambda: page.text(".attachment-chip .attachment-name"), timeout=20)
        check("the picked file shows as a chip", chip == FILE_NAME, repr(chip))

        page.click(".send-btn")
        page.switch(main_handle)
        got = wait_for(lambda: smtp.received(), timeout=60)
        check("the message reaches the SMTP server", bool(got))
        if got:
            msg = email.message_from_bytes(open(got[0], "rb").read(), policy=email.policy.default)
            parts = [p for p in msg.iter_attachments()]
            names = [p.get_filename() for p in parts]
            check("it carries the one attachment under its name", names == [FILE_NAME], repr(names))
            if parts:
                body = parts[0].get_payload(decode=True)
                check("the attachment's bytes arrive unchanged", body == data,
                      f"{len(body or b'')} bytes, expected {len(data)}")
                check("with a generic type, since the file has none known",
                      parts[0].get_content_type() == "application/octet-stream", parts[0].get_content_type())

        save_open_forward(page, driver, env, smtp, dovecot, main_handle, record, check)
        open_row_chips(driver, env, dovecot, record, check)
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the attachment run completed", False, str(e))
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver, [dovecot])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
