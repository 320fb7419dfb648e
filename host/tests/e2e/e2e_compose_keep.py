#!/usr/bin/env python3
"""End-to-end run of what a compose window keeps in the host when its body
is larger than the bridge reads at once (256 KiB): the body (a long quoted
text, as a pasted one would be) is set, then three small files are picked.
The window hands over its form (large) and each file (small) in that order,
and the host must take them in that order: after the page starts again the
three files come back and no note asks to attach them again.

Then, in the real main window, what pictures a person puts in stay in what
is saved and sent: a draft holding a large picture (411 KB) used twelve
times, reopened from Drafts with Edit Draft, shows all twelve, and the
draft saved again and the message sent hold twelve references to its one
part (read with Python's email package); and a screenshot pasted into a
signature in the settings window is kept in signatures.json and goes out
with a new message as an inline part.

Last, a draft reopened with Edit Draft is named by what it was listed
under: once another client renamed Drafts, made a new one and stored its
own draft there under the same UID, Send says it could not read the
reopened draft's attachment and sends nothing; without the chip the message
goes, and the other client's draft stays. And a forward reads what it
carries as it opens: F on "Design review notes + mockups" (two pictures),
then E in the main window before anything is typed in the forward; Send
still delivers both pictures, byte for byte.

Usage: e2e_compose_keep.py PATH/TO/quorvane
"""
import email
import email.policy
import json
import os
import re
import struct
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compose_handshake import compose_round  # noqa: E402
from desktop_session import (INVOKE, WAIT_BRIDGE, Checks, Mouse, Page, add_test_account, click_text,  # noqa: E402
                             desktop_env, press, put_on_clipboard, show_driver_log, start_driver, tear_down, wait_for)
from e2e_compose import CLICK_ROW, choose, parts_of, png, sent_after  # noqa: E402
from mail_servers import Smtp, mailbox_messages  # noqa: E402
from mail_session import APP_ID, EMAIL, USER, Dovecot  # noqa: E402

NAMES = ["one.txt", "two.txt", "three.txt"]

# About 300 KB of text, put in as typing would (the editor hears its input).
LONG_BODY = """
const body = document.querySelector('.compose-body');
body.focus();
document.execCommand('insertText', false, 'A long quoted line of the earlier message. '.repeat(7000));
return body.innerText.length;
"""

def picture_references(msg):
    """(the pictures' "cid:" references in the HTML, the image parts, the
    references that name no part) of a message."""
    html, _, images = parts_of(msg)
    refs = re.findall(r'src="cid:([^"]+)"', html)
    ids = {c.strip("<>") for _, c, _ in images}
    return len(refs), len(images), [r for r in refs if r not in ids]


TWELVE_SUBJECT = "Twelve screenshots"
IMG_SOURCES = "return [...document.querySelectorAll('.compose-body img')].map(i => (i.getAttribute('src') || '').slice(0, 15))"


def as_message(raw):
    return email.message_from_bytes(raw, policy=email.policy.default)


def png_size(data):
    """(width, height) of a PNG, or None."""
    return struct.unpack(">II", data[16:24]) if data[:8] == b"\x89PNG\r\n\x1a\n" else None


def twelve_times_draft(picture):
    """A draft as the app saves one with a screenshot pasted twelve times:
    one image part, twelve references to it."""
    from email.message import EmailMessage
    cid = "shot1.twelve@e2e.test"
    html = ("<div style='font-family:system-ui;font-size:14px'><div>Twelve screenshots:</div>"
            + "".join(f'<div><img src="cid:{cid}"></div>' for _ in range(12)) + "</div>")
    msg = EmailMessage(policy=email.policy.SMTP)
    msg["From"] = f"Alice Example <{EMAIL}>"
    msg["To"] = "Bob Stone <bob@example.test>"
    msg["Subject"] = TWELVE_SUBJECT
    msg["Date"] = "Thu, 10 Dec 2026 13:00:00 +0000"
    msg["Message-ID"] = "<twelve-1@e2e.test>"
    msg.set_content("Twelve screenshots:")
    msg.add_alternative(html, subtype="html")
    msg.get_payload()[1].add_related(picture, "image", "png", cid=f"<{cid}>")
    return msg.as_bytes().decode()


def edit_listed_draft(page, driver, subject, what, check):
    """Drafts → the row → Edit Draft, as a person does; the driver is left in
    the compose window that opens. False (after a failed check) otherwise."""
    click_text(driver, ".sidebar .side-row .side-label", "Drafts")
    row = wait_for(lambda: driver.run(CLICK_ROW, subject), timeout=30, step=0.5)
    button = row and page.wait_find(".reader-toolbar .edit-draft-btn", timeout=20)
    check(f"{what} opens in the reader", bool(button))
    if not button:
        return False
    before = set(page.handles())
    page.click(".reader-toolbar .edit-draft-btn")
    win = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
    if not win:
        check("Edit Draft opens a compose window", False)
        return False
    page.switch(win[0])
    return True


def reopened_pictures(page, driver, smtp, dovecot, main_handle, check):
    """A draft holding a large picture (411 KB) used twelve times, reopened
    from Drafts with the reader's Edit Draft: the editor shows all twelve,
    and the draft saved again and the message sent hold twelve references
    to one part."""
    picture = png(370, 370)
    dovecot.deliver("Drafts", twelve_times_draft(picture))
    if not edit_listed_draft(page, driver, TWELVE_SUBJECT, "the draft with the twelve pictures", check):
        return
    page.wait_find(".compose-body")
    wait_for(lambda: len(driver.run(IMG_SOURCES)) >= 12, timeout=20)
    sources = driver.run(IMG_SOURCES)
    check("the reopened draft shows its picture at all twelve places",
          len(sources) == 12 and all(x == "data:image/png;" for x in sources), repr(sources))
    page.type(".compose-body", " Here they are.")
    saved = wait_for(lambda: [m for m in map(as_message, mailbox_messages(dovecot, "Drafts"))
                              if "Here they are." in parts_of(m)[1]], timeout=60)
    kept = picture_references(saved[-1]) if saved else None
    check("the draft saved again holds twelve references to its one picture", kept == (12, 1, []),
          repr((kept, page.text(".draft-state"))))
    count = len(smtp.received())
    page.click(".send-btn")
    page.switch(main_handle)
    msg = sent_after(smtp, count)
    sent = picture_references(msg) if msg else None
    same = bool(msg) and parts_of(msg)[2][0][2] == picture and "Here they are." in parts_of(msg)[1]
    check("the message sent holds twelve references to its one picture, every one resolving",
          sent == (12, 1, []) and same, repr(sent))
    click_text(driver, ".sidebar .side-row .side-label", "Inbox")


def attached_draft(subject, message_id, content):
    """A draft with one attached text file, ours.txt."""
    from email.message import EmailMessage
    msg = EmailMessage(policy=email.policy.SMTP)
    msg["From"] = f"Alice Example <{EMAIL}>"
    msg["To"] = "Bob Stone <bob@example.test>"
    msg["Subject"] = subject
    msg["Date"] = "Thu, 10 Dec 2026 14:00:00 +0000"
    msg["Message-ID"] = message_id
    msg.set_content("Draft text.")
    msg.add_attachment(content.encode(), maintype="text", subtype="plain", filename="ours.txt")
    return msg.as_bytes().decode()


def reopened_draft_in_a_folder_made_again(page, driver, smtp, dovecot, main_handle, check):
    """Edit Draft on "Mine to send" (UID 1 of its Drafts, with ours.txt);
    another client then renames Drafts, makes a new one and stores its own
    draft there, which gets UID 1. Send: the window says it could not read
    ours.txt and sends nothing (never the other draft's bytes under our
    file's name); without the chip the message goes, and the other client's
    draft stays."""
    dovecot.doveadm("mailbox", "rename", "-u", USER, "Drafts", "Drafts-before")
    dovecot.create_mailbox("Drafts")
    dovecot.deliver("Drafts", attached_draft("Mine to send", "<mine-1@e2e.test>", "OUR ATTACHMENT BYTES"))
    if not edit_listed_draft(page, driver, "Mine to send", "the draft with ours.txt", check):
        return
    chip = wait_for(lambda: driver.run(CHIPS) == ["ours.txt"], timeout=20)
    check("the reopened draft shows its attachment", chip, repr(driver.run(CHIPS)))
    # Written down in the host before the other client acts.
    wait_for(lambda: driver.run_async(INVOKE, "compose_state", {})[1], timeout=10)

    dovecot.doveadm("mailbox", "rename", "-u", USER, "Drafts", "Drafts-mine")
    dovecot.create_mailbox("Drafts")
    dovecot.deliver("Drafts", attached_draft("Theirs", "<theirs-1@e2e.test>", "THEIR ATTACHMENT BYTES"))
    uids = [line.split()[1] for line in dovecot.search("Drafts", "all")]
    check("the other client's draft got UID 1", uids == ["1"], repr(uids))

    count = len(smtp.received())
    page.click(".send-btn")
    said = wait_for(lambda: page.text(".compose-error") or None, timeout=30)
    check("Send says which attachment it could not read",
          said == "Couldn't read the attachment ours.txt: Message not found", repr(said))
    check("and nothing went", len(smtp.received()) == count)
    page.click('button[title="Remove ours.txt"]')
    page.click(".send-btn")
    page.switch(main_handle)
    msg = sent_after(smtp, count)
    check("without the chip the message goes, with no attachment",
          bool(msg) and not list(msg.iter_attachments()) and b"THEIR" not in msg.as_bytes(),
          repr([a.get_filename() for a in msg.iter_attachments()] if msg else None))
    theirs = wait_for(lambda: [m for m in mailbox_messages(dovecot, "Drafts") if b"<theirs-1@e2e.test>" in m], timeout=10)
    check("the other client's draft is still in Drafts", bool(theirs))
    click_text(driver, ".sidebar .side-row .side-label", "Inbox")


def design_review():
    """A message with two attached pictures."""
    from email.message import EmailMessage
    msg = EmailMessage(policy=email.policy.SMTP)
    msg["From"] = "Dana Reyes <dana@example.test>"
    msg["To"] = f"Alice Example <{EMAIL}>"
    msg["Subject"] = "Design review notes + mockups"
    msg["Date"] = "Thu, 10 Dec 2026 15:00:00 +0000"
    msg["Message-ID"] = "<design-1@e2e.test>"
    msg.set_content("Notes and two mockups.")
    for name, colour in (("mockup-list.png", (200, 40, 40)), ("mockup-reading-pane.png", (40, 200, 40))):
        msg.add_attachment(png(40, 30, colour), maintype="image", subtype="png", filename=name)
    return msg


def forward_then_archive(env, page, driver, smtp, dovecot, main_handle, check):
    """F on a message with two pictures; the person archives the message
    with E in the main window before typing in the forward. Send delivers
    both pictures as they were: the forward read them as it opened, by the
    identity the message was listed under."""
    source = design_review()
    dovecot.deliver("INBOX", source.as_bytes().decode())
    pictures = {a.get_filename(): a.get_content() for a in source.iter_attachments()}
    click_text(driver, ".sidebar .side-row .side-label", "Inbox")
    row = wait_for(lambda: driver.run(CLICK_ROW, source["Subject"]), timeout=30, step=0.5)
    shown = row and page.wait_find('.reader-toolbar button[title="Forward"]', timeout=20)
    check("the message with two pictures opens in the reader", bool(shown))
    if not shown:
        return
    # The person's own click on the row, then F.
    mouse = Mouse(env, driver)
    mouse.click(".list-rows .msg-subject", source["Subject"])
    before = set(page.handles())
    press(env, ["f"])
    win = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
    if not win:
        check("F opens a forward", False)
        return
    page.switch(win[0])
    chips = wait_for(lambda: sorted(driver.run(CHIPS)) == sorted(pictures), timeout=20)
    check("the forward shows both pictures as chips", chips, repr(driver.run(CHIPS)))
    # The host keeps what the window read, as soon as it has it.
    read = wait_for(lambda: len((driver.run_async(INVOKE, "compose_state", {})[1] or {}).get("files") or []) >= 2,
                    timeout=20)
    check("the forward read both pictures as it opened", read)
    compose_handle = win[0]

    page.switch(main_handle)
    mouse.click(".list-rows .msg-subject", source["Subject"])
    press(env, ["e"])
    archived = wait_for(lambda: dovecot.search("Archive", "SUBJECT", "Design review") or None, timeout=20)
    check("the person archived the message meanwhile", bool(archived) and not dovecot.search(
        "INBOX", "SUBJECT", "Design review"), repr(archived))

    page.switch(compose_handle)
    page.type('input[aria-label="To"]', "Bob Stone <bob@example.test>")
    count = len(smtp.received())
    page.click(".send-btn")
    page.switch(main_handle)
    msg = sent_after(smtp, count)
    got = {a.get_filename(): a.get_content() for a in msg.iter_attachments()} if msg else None
    check("Send delivers both pictures, byte for byte", got == pictures,
          repr(sorted(got) if got else page.text(".compose-error") if msg is None else got))


SIG_IMAGES = "return [...document.querySelectorAll('%s img')].map(i => (i.getAttribute('src') || '').slice(0, 15))"


def signature_picture(env, page, driver, account, smtp, check, tmp, procs, main_handle):
    """A screenshot pasted into a new signature in the settings window is
    kept in signatures.json, and a new message from the main window sends it
    as an inline part."""
    picture = png(30, 20, (40, 120, 200))
    before = set(page.handles())
    driver.run("window.__QUORVANE__.invoke('open_settings_window', {tab: 'signatures'}); return null;")
    win = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
    if not win:
        check("the settings window opens on Signatures", False)
        return
    page.switch(win[0])
    page.wait_find(".sig-empty button")
    click_text(driver, ".sig-empty button", "Create a Signature")
    page.wait_find(".sig-editor")
    sig_id = driver.run("return [...document.querySelector('.sig-default select').options].map(o => o.value)"
                        ".find(v => v)")
    choose(driver, ".sig-default select", sig_id)
    page.type(".sig-editor", "Alice at Northwind")
    put_on_clipboard(env, procs, tmp, "image/png", picture)
    press(env, ["Control_L", "v"], name="Settings")
    shown = wait_for(lambda: driver.run(SIG_IMAGES % ".sig-editor") == ["data:image/png;"], timeout=10)
    sig_file = os.path.join(env["XDG_CONFIG_HOME"], APP_ID, "signatures.json")
    read = lambda: json.load(open(sig_file)) if os.path.exists(sig_file) else {}  # noqa: E731
    stored = wait_for(lambda: [s["html"] for s in read().get("signatures", []) if "data:image/png;base64," in s["html"]],
                      timeout=10)
    check("a screenshot pasted into a signature shows and is kept in signatures.json with its bytes",
          shown and bool(stored) and "Alice at Northwind" in stored[0],
          repr((driver.run(SIG_IMAGES % ".sig-editor"), read())))
    driver.run("setTimeout(() => window.__QUORVANE__.invoke('plugin:window|close', {label: 'settings'}), 50); return null;")
    page.switch(main_handle)
    before = set(page.handles())
    page.click('.brandbar button[title="New Message"]')
    win = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
    if not win:
        check("New Message opens a compose window", False)
        return
    page.switch(win[0])
    page.wait_find(".compose-body .qv-signature")
    in_editor = wait_for(lambda: driver.run(SIG_IMAGES % ".compose-body .qv-signature") == ["data:image/png;"],
                         timeout=10)
    check("a new message's signature shows the picture", in_editor,
          repr(driver.run(SIG_IMAGES % ".compose-body .qv-signature")))
    page.type('input[aria-label="To"]', "Bob Stone <bob@example.test>")
    page.type('input[aria-label="Subject"]', "Signed with a picture")
    count = len(smtp.received())
    page.click(".send-btn")
    page.switch(main_handle)
    msg = sent_after(smtp, count)
    refs = picture_references(msg) if msg else None
    # The page draws the pasted picture again as a PNG: the same size.
    same = bool(msg) and [png_size(b) for _, _, b in parts_of(msg)[2]] == [(30, 20)]
    check("the message sends the signature's picture as an inline part", refs == (1, 1, []) and same,
          repr((refs, parts_of(msg)[0][:600] if msg else None)))


CHIPS = "return [...document.querySelectorAll('.attachment-chip .attachment-name')].map(e => e.textContent)"
NOTE = "return document.body.innerText.includes('Attach them again') || document.body.innerText.includes('Attach it again')"


def main():
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-keep-")
    procs = []
    driver = None
    dovecot = None
    try:
        paths = []
        for i, name in enumerate(NAMES):
            paths.append(os.path.join(tmp, name))
            with open(paths[-1], "w") as f:
                f.write(f"file {i}\n" * 50)

        dovecot = Dovecot()
        smtp = Smtp(tmp, procs, dovecot.certs)
        env = desktop_env(os.path.join(tmp, "session"), procs)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        page = Page(driver)
        check("the main page loads with its bridge", driver.run_async(WAIT_BRIDGE) is True)
        account = add_test_account(driver, check, EMAIL, dovecot, smtp)
        ok, folders = driver.run_async(INVOKE, "list_folders", {"accountId": account["id"]})
        check("its folders are listed", ok, repr(folders))

        main_handle, compose = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-keep")
        page.switch(compose)
        check("the compose window shows its form", page.wait_find(".compose-body") is not None)
        page.type('input[aria-label="Subject"]', "The long one")
        length = driver.run(LONG_BODY)
        check("the body is longer than the bridge reads at once", length > 256 * 1024, str(length))
        picker = page.wait_find('input[type="file"]')
        page.d.request("POST", f"{page.s}/element/{picker}/value", {"text": "\n".join(paths)})
        chips = wait_for(lambda: sorted(driver.run(CHIPS)) == sorted(NAMES), timeout=20)
        check("the picked files show as chips", chips, repr(driver.run(CHIPS)))

        # The host has the files once it names them in what it keeps.
        def kept_files():
            ok, kept = driver.run_async(INVOKE, "compose_state", {})
            return len(kept.get("files") or {}) if ok and kept else 0
        wait_for(lambda: kept_files() >= len(NAMES), timeout=15)

        driver.reload()
        back = wait_for(lambda: sorted(driver.run(CHIPS)) == sorted(NAMES), timeout=30)
        check("after the page starts again the three files are back", back, repr(driver.run(CHIPS)))
        check("and no note asks to attach them again", not driver.run(NOTE))

        # The real main window, listing the account.
        page.switch(main_handle)
        driver.reload()
        listed = wait_for(lambda: driver.run("return document.querySelectorAll('.sidebar .side-row').length > 3"),
                          timeout=30)
        check("the main window lists the account's folders", listed)
        reopened_pictures(page, driver, smtp, dovecot, main_handle, check)
        signature_picture(env, page, driver, account, smtp, check, tmp, procs, main_handle)
        reopened_draft_in_a_folder_made_again(page, driver, smtp, dovecot, main_handle, check)
        forward_then_archive(env, page, driver, smtp, dovecot, main_handle, check)
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the run completed", False, str(e))
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver, [dovecot])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
