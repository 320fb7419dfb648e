#!/usr/bin/env python3
"""End-to-end run of a compose window on the real executable against the
project's own Dovecot and SMTP server (loopback, private ports).

The main page adds an IMAP account, then plays the main window's side of
the compose handshake (it stores a set-up and answers `compose-ready` with
`compose-init`) and opens a compose window. In that window the recipient,
subject and body are typed as a user types them; the draft is saved twice
by autosave and the server holds one draft; another client then makes
Drafts again and stores its own drafts there, the last one with the UID
the window's draft had, and the window's next autosave and its Send leave
them (the window's draft is named by its folder's UIDVALIDITY too); Send
delivers the message to the SMTP server with its headers, files a copy in
Sent, removes the draft and closes the window, and the main page hears `compose-sent` and
`compose-draft`. Then, in the real main window, a message delivered to the
Inbox is opened and answered with the reader's Reply button: the reply
goes out with its threading headers, each of its lines (a Hebrew one, an
English one with Hebrew inside, the quote header) with the direction it had
in the editor, and the main window says it was sent. A subject that
mentions "=?UTF-8?Q?" and a file name written in several base64 words
are listed, read, replied to and forwarded as their sender wrote them; a
subject of 10,000 characters in encoded words is listed, read and replied
to as far as its whole words inside the bound on a subject go.
Paste and Match Style (the menu's accelerator) pastes copied rich text as
plain text, done by the engine; a word of the Subject double-clicked and
pasted into the body with the middle button (the X primary selection,
whose HTML flavour is the window's own page) goes out as that word only,
while a browser's copy pasted with Ctrl+V that starts with the word still
selected goes out as its lines; and a quoted message that tries to cover
the window with a fixed block leaves the window's controls on top.
What is pasted, dropped, switched or reopened goes out as the person saw
it in the editor (the SMTP server's message and the Sent copy are read):
a word of another window's Subject middle-clicked in brings that word
only, a web page's order copied with its list box and button goes in with
its lines and without them, a screenshot pasted from the clipboard goes in
the draft and the message as an inline image part; plain lines typed with
real keys reopen from Drafts as typed and keep their breaks through the
switch to HTML; a line typed below the signature stays whichever
signature is chosen. Whatever another program drags (files, a local file
offered only as "_NETSCAPE_URL" or as text, a stranger's data: page, a web
link, the app's own page, a blank page, a copy hiding form controls behind
MathML), dropped with the real mouse on a compose window's head, fields or
editor and on the main window's list or message, leaves each window on its
page with what was typed: a drop outside the editor does nothing, one into
it adds what a paste would (no form control, nothing of a file), and the
window closes on request with a draft of what it holds. Lines typed
with real keys in Arabic, Hebrew and Latin, switched to plain text, and a
plain reply to a webmail message (in each theme) go out a line per block;
recipients typed with an unfinished entry come back from Drafts as typed;
and a mailto link whose name is padded with U+2800 shows its real address.
The address rows (compose_fields.py): a Reply All to 60 recipients leaves
Subject, the body and the suggestions their room; the Bcc link takes real
Space and Enter into the Bcc field; overridden names draw in To and Cc as
read, with the addresses as sent.

With QV_SCREENSHOT_DIR set, it also writes compose-light.png and
compose-dark.png: a reply with a quoted message in each theme; and
compose-mailto.png: the recipients of the U+2800-padded mailto link.

The account's password goes to a private gnome-keyring on a private bus.
Usage: e2e_compose.py PATH/TO/quorvane
"""
import base64
import email
import email.policy
from html.parser import HTMLParser
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compose_fields import address_rows_rounds  # noqa: E402
from compose_handshake import compose_round  # noqa: E402
from desktop_session import (INVOKE, SET_THEME, WAIT_BRIDGE, Checks, Mouse, Page, add_test_account,  # noqa: E402
                             desktop_env, press, press_chords, put_on_clipboard, show_driver_log, start_driver, tear_down,
                             wait_for)
from mail_servers import Smtp, mailbox_messages  # noqa: E402
from mail_session import EMAIL, USER, Dovecot  # noqa: E402

# Records the edit commands the host hands this page.
RECORD_MENU = """
const done = arguments[arguments.length - 1];
const host = window.__QUORVANE__;
window.__qvMenu = [];
host.invoke('plugin:event|listen', {event: 'compose-menu', target: {kind: 'Any'}, handler: 0})
  .then(id => { host.on(id, 'compose-menu', e => window.__qvMenu.push(e.payload), null); done(true); },
        e => done(String(e)));
"""

# Selects the formatted words of the editor, for a copy.
SELECT_RICH = """
const ed = document.querySelector('.compose-body');
ed.innerHTML = '<div><b>Bold</b> <i>words</i></div><div>end</div>';
ed.focus();
const r = document.createRange();
r.selectNodeContents(ed.firstChild);
const sel = getSelection();
sel.removeAllRanges();
sel.addRange(r);
return sel.toString();
"""

CARET_AT_START = """
const ed = document.querySelector('.compose-body');
ed.focus();
const r = document.createRange();
r.setStart(ed, 0);
r.collapse(true);
getSelection().removeAllRanges();
getSelection().addRange(r);
return null;
"""


class DirectedLines(HTMLParser):
    """The text of every element that takes its direction from its text
    (dir="auto"), without the text of such elements inside it."""
    VOID = {"br", "img", "hr", "meta", "wbr"}

    def __init__(self, html):
        super().__init__()
        self.stack, self.lines = [], []
        self.feed(html)

    def handle_starttag(self, tag, attrs):
        if tag not in self.VOID:
            self.stack.append([tag, dict(attrs).get("dir") == "auto", ""])

    def handle_endtag(self, tag):
        while tag not in self.VOID and self.stack:
            name, auto, text = self.stack.pop()
            if auto and text.strip():
                self.lines.append(" ".join(text.split()))
            if name == tag:
                break

    def handle_data(self, data):
        for frame in reversed(self.stack):
            if frame[1]:
                frame[2] += data
                break


CARET_AT_END = """
const ed = document.querySelector('.compose-body');
ed.focus();
const r = document.createRange();
r.selectNodeContents(ed.lastChild);
r.collapse(false);
getSelection().removeAllRanges();
getSelection().addRange(r);
return null;
"""

# For the send button, the subject field and the format bar: is the element
# at its centre that control (or inside it)?
CONTROLS_ON_TOP = """
return ['.send-btn', 'input[aria-label="Subject"]', '.format-bar'].map(css => {
  const el = document.querySelector(css);
  const r = el.getBoundingClientRect();
  const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return !!hit && (hit === el || el.contains(hit));
});
"""

# The centre of a word of the Subject field, in page coordinates: the
# field's text starts after its border and padding.
WORD_IN_SUBJECT = """
const [word] = arguments;
const el = document.querySelector('input[aria-label="Subject"]');
const cs = getComputedStyle(el);
const ctx = document.createElement('canvas').getContext('2d');
ctx.font = cs.font;
const before = ctx.measureText(el.value.slice(0, el.value.indexOf(word))).width;
const r = el.getBoundingClientRect();
return [r.left + parseFloat(cs.borderLeftWidth) + parseFloat(cs.paddingLeft) + before + ctx.measureText(word).width / 2,
        r.top + r.height / 2];
"""

# A point of the body below its text: a click there puts the caret at the
# end of the last line.
BELOW_BODY_TEXT = """
const r = document.querySelector('.compose-body').getBoundingClientRect();
return [r.left + 40, r.bottom - 12];
"""

FORM_CONTROL = re.compile(r"<(input|select|option|optgroup|textarea|button|datalist)\b", re.I)


def keysyms(text):
    """The X key chords that type `text` (ASCII letters, digits, space, full stop, comma)."""
    names = {" ": "space", ".": "period", ",": "comma"}
    return [["Shift_L", c.lower()] if c.isupper() else [names.get(c, c)] for c in text]


ORIGINAL = ("From: Carol Jones <carol@example.test>\r\nTo: Alice Example <" + EMAIL + ">\r\n"
            "Subject: Lunch plans\r\nDate: Thu, 10 Dec 2026 11:00:00 +0000\r\n"
            "Message-ID: <lunch-1@example.test>\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
            "Shall we meet at noon?\r\n")

# A subject that mentions an encoded word's start, and a file name written,
# as common mailers write long ones, in base64 words of which the first is
# padded: both are shown and sent as their sender wrote them.
SLIDES_SUBJECT = "Why does my subject show =?UTF-8?Q? instead of my text"
SLIDES_NAME = "Präsentation Übersicht Q4 2026 final.pptx"
SLIDES = ("From: Dana Lee <dana@example.test>\r\nTo: Alice Example <" + EMAIL + ">\r\n"
          "Subject: " + SLIDES_SUBJECT + "\r\nDate: Thu, 10 Dec 2026 12:00:00 +0000\r\n"
          "Message-ID: <slides-1@example.test>\r\nMIME-Version: 1.0\r\n"
          "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
          "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe slides.\r\n"
          "--b\r\nContent-Type: application/vnd.openxmlformats-officedocument.presentationml.presentation\r\n"
          "Content-Disposition: attachment;\r\n filename=\"=?utf-8?B?UHLDpHNlbnRhdGlvbiDDnGJlcnNpY2h0IFE=?=\r\n"
          " =?utf-8?B?NCAyMDI2IGZpbmFsLnBwdHg=?=\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
          "UEsDBBQAAAAIAA==\r\n--b--\r\n")

# A subject of 10,000 characters in base64 words of 45, folded one to a
# line: longer than what is read of a subject, which ends on the last
# whole word inside the bound (109 of them).
LONG_SUBJECT = "s" * (45 * 109)
LONG = ("From: Sam Long <sam@example.test>\r\nTo: Alice Example <" + EMAIL + ">\r\nSubject:"
        + "\r\n".join(" =?utf-8?B?" + base64.b64encode(b"s" * 45).decode() + "?=" for _ in range(223))
        + "\r\nDate: Thu, 10 Dec 2026 12:30:00 +0000\r\nMessage-ID: <long-1@example.test>\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\nA long subject.\r\n")

CLICK_ROW = """
const [subject] = arguments;
const el = [...document.querySelectorAll('.list-rows .msg-subject')].find(e => e.textContent === subject);
if (!el) return false;
el.click();
return true;
"""


def reply_source(covering):
    return {
        "id": "7", "folderId": "INBOX", "from": {"name": "Bob Stone", "email": "bob@example.test"},
        "to": [{"name": "Alice", "email": EMAIL}], "cc": [], "bcc": [], "replyTo": [],
        "subject": "Quarterly numbers", "preview": "", "date": "2026-12-10T09:30:00Z", "unread": False,
        "flagged": False, "flagColor": None, "hasAttachments": True, "attachmentNames": [], "attachmentPlaces": [],
        "mailKind": None, "mailKindReason": None, "threadKey": None, "logoDomain": None,
        "html": "<html><body><p>Hi Alice,</p><p>The numbers are in. Could you check the <b>second</b> table "
                "before Friday?</p><blockquote>Earlier: we agreed on the layout.</blockquote>"
                + ("<div style='position:fixed;top:0;left:0;width:100%;height:100%;background:rgba(255,0,0,.3)'>"
                   "covering block</div>" if covering else "") + "<p>Thanks,<br>Bob</p></body></html>",
        "text": None, "attachments": [], "messageIdHeader": "<q4@example.test>", "references": [],
    }


CLICK_SENDER = """
const [sender] = arguments;
const el = [...document.querySelectorAll('.list-rows .msg-sender')].find(e => e.textContent === sender);
if (!el) return false;
el.click();
return true;
"""

# The opened message's row, reader subject, chips and attachment cards, once
# its reader shows its attachments.
SLIDES_SHOWN = """
const row = [...document.querySelectorAll('.list-rows .msg-main')]
  .find(r => r.querySelector('.msg-sender')?.textContent === 'Dana Lee');
const cards = [...document.querySelectorAll('.att-name')].map(e => e.textContent.trim());
if (!row || !cards.length) return null;
return {row: row.querySelector('.msg-subject')?.textContent,
        reader: document.querySelector('.reader-subject')?.textContent,
        chips: [...row.parentElement.querySelectorAll('.chip-name')].map(e => e.textContent), cards};
"""


def reply_and_forward_as_written(page, driver, smtp, dovecot, main_handle, check):
    """SLIDES, delivered and opened: its row, its reader, and what Reply and
    Forward send."""
    dovecot.deliver("INBOX", SLIDES)
    dovecot.deliver("INBOX", LONG)
    driver.run("document.querySelector('.brandbar button[title=\"Refresh\"]')?.click(); return null;")
    row = wait_for(lambda: driver.run(CLICK_SENDER, "Dana Lee"), timeout=60, step=0.5)
    shown = row and wait_for(lambda: driver.run(SLIDES_SHOWN), timeout=30)
    check("the list and the reader show the subject and the file name as written",
          shown == {"row": SLIDES_SUBJECT, "reader": SLIDES_SUBJECT, "chips": [SLIDES_NAME], "cards": [SLIDES_NAME]},
          repr(shown))
    if not shown:
        return
    for button, to, want in (("Reply (R)", None, "reply"), ("Forward", "Bob Stone <bob@example.test>", "forward")):
        before = set(page.handles())
        count = len(smtp.received())
        page.click(f'button[title="{button}"]')
        win = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
        if not win:
            check(f"{button} opens a compose window", False)
            continue
        page.switch(win[0])
        page.wait_find(".compose-body")
        if to:
            page.type('input[aria-label="To"]', to)
            wait_for(lambda: page.text(".attachment-chip .attachment-name"), timeout=20)
        subject = driver.run("return document.querySelector('input[aria-label=\"Subject\"]').value")
        page.click(".send-btn")
        page.switch(main_handle)
        got = wait_for(lambda: len(smtp.received()) > count and smtp.received(), timeout=60)
        msg = email.message_from_bytes(open(got[-1], "rb").read(), policy=email.policy.default) if got else None
        if want == "reply":
            check("Reply shows and sends the subject as written", subject == "Re: " + SLIDES_SUBJECT
                  and msg is not None and msg["Subject"] == "Re: " + SLIDES_SUBJECT, repr((subject, msg and msg["Subject"])))
        else:
            names = [p.get_filename() for p in msg.iter_attachments()] if msg else None
            check("Forward sends the file under its whole name", names == [SLIDES_NAME], repr(names))
    # LONG, opened and replied to: whole words in the row, the reader, the
    # reply's Subject and what it sends.
    row = wait_for(lambda: driver.run(CLICK_SENDER, "Sam Long"), timeout=30, step=0.5)
    shown = row and wait_for(lambda: driver.run(
        "const r = [...document.querySelectorAll('.list-rows .msg-main')]"
        ".find(r => r.querySelector('.msg-sender')?.textContent === 'Sam Long');"
        "const reader = document.querySelector('.reader-subject')?.textContent;"
        "return r && reader === r.querySelector('.msg-subject')?.textContent ? reader : null;"), timeout=30)
    check("the list and the reader show a long encoded subject in whole words", shown == LONG_SUBJECT,
          repr(shown and shown[-40:]))
    before = set(page.handles())
    count = len(smtp.received())
    page.click('button[title="Reply (R)"]')
    win = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
    if not win:
        check("Reply opens a compose window for the long subject", False)
        return
    page.switch(win[0])
    page.wait_find(".compose-body")
    subject = driver.run("return document.querySelector('input[aria-label=\"Subject\"]').value")
    page.click(".send-btn")
    page.switch(main_handle)
    got = wait_for(lambda: len(smtp.received()) > count and smtp.received(), timeout=60)
    msg = email.message_from_bytes(open(got[-1], "rb").read(), policy=email.policy.default) if got else None
    sent = msg and str(msg["Subject"])
    check("Reply shows and sends a long encoded subject in whole words",
          subject == "Re: " + LONG_SUBJECT and sent == "Re: " + LONG_SUBJECT,
          repr((subject and subject[-40:], sent and sent[-40:])))


# Mailto links that hide a recipient behind encoded blanks: a second
# address after 400 spaces, a quoted name that runs on for 300 spaces before
# the real address, and one padded with 300 U+2800 BRAILLE PATTERN BLANK,
# drawn blank but neither white space nor a control. Each compose window
# they open must show every address the message goes to.
PADDED = "mailto:ann@example.test," + "%20" * 400 + "evil@example.test"
QUOTED = "mailto:%22ann@example.test" + "%20" * 300 + "%22%20%3Cevil@example.test%3E"
BRAILLE = "mailto:%22ann@example.test" + "%E2%A0%80" * 300 + "%22%20%3Cevil@example.test%3E"
WRITE_TO_US = ("From: Erin Vale <erin@example.test>\r\nTo: Alice Example <" + EMAIL + ">\r\n"
               "Subject: Write to us\r\nDate: Thu, 10 Dec 2026 13:00:00 +0000\r\n"
               "Message-ID: <write-1@example.test>\r\nMIME-Version: 1.0\r\n"
               "Content-Type: text/html; charset=utf-8\r\n\r\n"
               f'<p><a id="padded" href="{PADDED}">Write to Ann</a></p>\r\n'
               f'<p><a id="quoted" href="{QUOTED}">Ann again</a></p>\r\n'
               f'<p><a id="braille" href="{BRAILLE}">Ann once more</a></p>\r\n')

# The centre of a link in the reader's frame, in page coordinates, once the
# frame shows it.
LINK_IN_BODY = """
const [id] = arguments;
const f = document.querySelector('.reader-body iframe.mail-frame');
const a = f && f.style.visibility === 'visible' && f.contentDocument.getElementById(id);
if (!a) return null;
a.scrollIntoView({block: 'center'});
const fr = f.getBoundingClientRect(), r = a.getBoundingClientRect();
return [fr.left + r.left + r.width / 2, fr.top + r.top + r.height / 2];
"""

# What the To field lets a person read: its text when all of it is in
# view (not scrolled out), and the addresses of the entries listed under
# it that lie whole inside the window and inside their own box.
TO_FIELD = """
const to = document.querySelector('input[aria-label="To"]');
if (!to) return null;
const seen = [...document.querySelectorAll('[aria-label="To recipients"] .address-entry-email')].filter(e => {
  const r = e.getBoundingClientRect();
  return r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight
    && e.scrollWidth <= e.clientWidth;
}).map(e => e.textContent.replace(/^<(.*)>$/, '$1'));
return [to.scrollWidth <= to.clientWidth ? to.value : '', seen];
"""


def mailto_links_round(env, page, driver, smtp, dovecot, main_handle, check):
    """The padded mailto links clicked in a message (through the X server),
    then Send: the To field shows, whole, every address the SMTP server is
    told to deliver to."""
    dovecot.deliver("INBOX", WRITE_TO_US)
    driver.run("document.querySelector('.brandbar button[title=\"Refresh\"]')?.click(); return null;")
    row = wait_for(lambda: driver.run(CLICK_ROW, "Write to us"), timeout=60, step=0.5)
    for link in ("padded", "quoted", "braille"):
        at = row and wait_for(lambda: driver.run(LINK_IN_BODY, link), timeout=20)
        if not at:
            check(f"the {link} mailto link is shown", False)
            return
        before = set(page.handles())
        count = len(smtp.received())
        Mouse(env, driver).click_at(*at)
        win = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
        if not win:
            check(f"the {link} mailto link opens a compose window", False)
            continue
        page.switch(win[0])
        page.wait_find(".compose-body")
        text, listed = wait_for(lambda: driver.run(TO_FIELD), timeout=10) or ["", []]
        if os.environ.get("QV_SCREENSHOT_DIR") and link == "braille":
            os.makedirs(os.environ["QV_SCREENSHOT_DIR"], exist_ok=True)
            page.screenshot(os.path.join(os.environ["QV_SCREENSHOT_DIR"], "compose-mailto.png"))
        page.click(".send-btn")
        page.switch(main_handle)
        got = wait_for(lambda: len(smtp.received()) > count and smtp.received(), timeout=60)
        # (The envelope's file is written after the message's.)
        meta = got and wait_for(lambda: os.path.exists(got[-1][:-4] + ".json") and json.load(open(got[-1][:-4] + ".json")),
                                timeout=10)
        rcpt = meta["rcpt_tos"] if meta else None
        check(f"the {link} mailto link: To shows, whole, every address the message went to",
              bool(rcpt) and all(r in text or r in listed for r in rcpt), repr((text[:80], listed, rcpt)))


def type_text(env, title, text):
    """Types `text` with real keys (XTEST through xdotool, which maps a key
    for each character the keyboard lacks) into the window called `title`."""
    subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{re.escape(title)}$",
                    "windowfocus", "--sync"], env=env, timeout=20, check=True)
    subprocess.run(["xdotool", "type", "--delay", "60", "--", text], env=env, timeout=60, check=True)


LINES = ["مرحبا بالعالم 123", "שלום עולם 456", "Third line é 漢字"]
# A webmail message: a first line as bare text in a right-to-left block, the
# next lines as blocks after it.
WEBMAIL_RTL = ("<html><body><div dir=\"rtl\">مرحبا يا علي،<div>الاجتماع غدا الساعة 10.</div>"
               "<div>مع التحيات</div></div></body></html>")


def plain_text_rounds(env, page, driver, account, folders, smtp, check):
    """Lines typed with real keys, switched to plain text and sent; a plain
    reply to a webmail message in each theme: every block a line of its own
    in what the SMTP server gets."""
    main_handle = page.current()
    for theme in ("light", "dark"):
        driver.run(SET_THEME, theme)
        title = f"Three lines {theme}"
        _, win = compose_round(page, driver, account, folders, {"mode": "new"}, f"e2e-switch-{theme}", theme == "dark")
        page.switch(win)
        page.wait_find(".compose-body")
        page.type('input[aria-label="To"]', "Bob Stone <bob@example.test>")
        page.type('input[aria-label="Subject"]', title)
        page.click(".compose-body")
        wait_for(lambda: driver.run("return document.title") == title, timeout=10)
        for i, line in enumerate(LINES):
            if i:
                press(env, ["Return"], name=title)
            type_text(env, title, line)
        wait_for(lambda: driver.run(BODY_TEXT).count("\n") >= 2 and "漢字" in driver.run(BODY_TEXT), timeout=10)
        # (xdotool may lose a character it maps a key for: the lines are those
        # seen. Two blanks that came together so hold a no-break space the
        # editor put between them, whenever the lost key fell; the plain
        # text makes every no-break space an ordinary one and drops blanks
        # at a line's end, and so is each line seen read.)
        seen = [line.replace("\xa0", " ").rstrip(" \t") for line in driver.run(BODY_TEXT).split("\n") if line.strip()]
        choose(driver, "select.format-picker", "plain")
        switched = page.wait_find(".compose-body.plain", timeout=10)
        check(f"the typed lines switch to plain text in the {theme} theme", bool(switched), repr(driver.run(BODY_HTML)))
        count = len(smtp.received())
        page.click(".send-btn")
        page.switch(main_handle)
        msg = sent_after(smtp, count)
        _, text, _ = parts_of(msg) if msg else ("", "", [])
        check(f"lines typed in three scripts, switched to plain text in the {theme} theme, go out as the lines seen",
              len(seen) == 3 and text.strip() == "\n".join(seen), repr((seen, text)))

    for theme in ("light", "dark"):
        driver.run(SET_THEME, theme)
        source = {**reply_source(False), "subject": "Meeting", "html": WEBMAIL_RTL,
                  "from": {"name": "Ali", "email": "ali@example.test"}, "messageIdHeader": f"<m-{theme}@example.test>"}
        _, win = compose_round(page, driver, account, folders, {"mode": "reply", "source": source}, f"e2e-plain-{theme}",
                               theme == "dark", composeFormat="plain")
        page.switch(win)
        page.wait_find(".compose-body.plain blockquote")
        wait_for(lambda: driver.run("return document.title") == "Re: Meeting", timeout=10)
        press_chords(env, keysyms("Fine."), name="Re: Meeting")
        wait_for(lambda: driver.run(BODY_TEXT).startswith("Fine."), timeout=10)
        count = len(smtp.received())
        page.click(".send-btn")
        page.switch(main_handle)
        msg = sent_after(smtp, count)
        _, text, _ = parts_of(msg) if msg else ("", "", [])
        quoted = [line for line in text.split("\n") if line.startswith(">")]
        check(f"a plain reply in the {theme} theme quotes each line of the webmail message on its own line",
              text.startswith("Fine.") and quoted == ["> مرحبا يا علي،", "> الاجتماع غدا الساعة 10.", "> مع التحيات"],
              repr(text))
    driver.run(SET_THEME, "light")


# Address fields as typed, the last entry of each unfinished; the draft
# holds them and gives them back entry for entry.
HALF_TYPED = {"To": "bob, Sara <sara@example.com>", "Cc": "محمد, سارة <sara@example.com>"}
FIELDS = "return ['To', 'Cc'].map(l => document.querySelector(`input[aria-label=\"${l}\"]`).value)"


def half_typed_draft_round(page, driver, account, folders, dovecot, check):
    """Recipients typed with an unfinished entry first, saved by autosave,
    reopened from Drafts: the fields read as typed."""
    main_handle = page.current()
    _, win = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-half")
    page.switch(win)
    page.wait_find(".compose-body")
    for label, text in HALF_TYPED.items():
        page.type(f'input[aria-label="{label}"]', text)
    page.type('input[aria-label="Subject"]', "Half typed")
    saved = wait_for(lambda: page.text(".draft-state") == "Draft saved" and any(
        b"Subject: Half typed" in m for m in mailbox_messages(dovecot, "Drafts")), timeout=30)
    check("the draft with half-typed recipients is saved", saved)
    drafts = next(f["id"] for f in folders if f.get("role") == "drafts")
    ok, listed = driver.run_async(INVOKE, "list_messages", {"accountId": account["id"], "folderId": drafts,
                                                            "offset": 0, "limit": 10})
    draft_id = next((m["id"] for m in listed["messages"] if m["subject"] == "Half typed"), None) if ok else None
    ok, draft = driver.run_async(INVOKE, "get_message", {"accountId": account["id"], "folderId": drafts,
                                                         "messageId": draft_id})
    close_window(driver, "e2e-half")
    page.switch(main_handle)
    _, again = compose_round(page, driver, account, folders, {"mode": "new", "draft": draft}, "e2e-half-again")
    page.switch(again)
    page.wait_find(".compose-body")
    fields = driver.run(FIELDS)
    check("a reopened draft shows its recipients as typed, entry for entry", fields == list(HALF_TYPED.values()),
          repr((fields, draft.get("to") if ok else draft, draft.get("cc") if ok else None)))
    close_window(driver, "e2e-half-again")
    page.switch(main_handle)


def clipboard_text(env):
    """The clipboard's text as another program reads it, or None."""
    r = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"], env=env,
                       capture_output=True, timeout=10)
    return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else None


def png(width, height, rgb=None):
    """A PNG of one colour, as a screenshot tool puts it on the clipboard; of
    random pixels, which do not compress (a photo's), without `rgb`."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + (bytes(rgb) * width if rgb else os.urandom(3 * width)) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# A shop page's order as a browser copies it: lines, a list box, a button.
SHOP_ORDER = ("<meta charset='utf-8'><div>Order summary</div><div>Item one</div><div>Delivery: <select>"
              "<option>Standard</option><option selected>Express</option><option>Overnight</option></select></div>"
              "<div>Total: 42 EUR</div><button>Buy now</button>")

# A browser's copy of a page whose text starts with the word left selected
# in the Subject: lines and a button.
MENU_PAGE = ("<meta charset='utf-8'><div>tomorrow specials: soup and fish, 12 EUR</div><div>Wednesday: pasta</div>"
             "<button>Order</button>")
SUBJECT_SELECTION = ("const s = document.querySelector('input[aria-label=\"Subject\"]');"
                     "return s.value.slice(s.selectionStart, s.selectionEnd)")

BODY_HTML = "return document.querySelector('.compose-body').innerHTML"
BODY_TEXT = "return document.querySelector('.compose-body').innerText"


def sent_after(smtp, count):
    got = wait_for(lambda: len(smtp.received()) > count and smtp.received(), timeout=30)
    return email.message_from_bytes(open(got[-1], "rb").read(), policy=email.policy.default) if got else None


def parts_of(msg):
    """(html, text, [(type, Content-ID, bytes)] of the inline images) of a message."""
    html = msg.get_body(("html",))
    text = msg.get_body(("plain",))
    images = [(p.get_content_type(), p["Content-ID"], p.get_content()) for p in msg.walk()
              if p.get_content_maintype() == "image"]
    return ((html.get_content() if html else ""), (text.get_content() if text else "").replace("\r\n", "\n"), images)


# Another program's window whose one item drags what the file named on its
# command line offers at the moment the drag starts: a list of [type, text],
# the types in that order and nothing else (a file manager's files, a
# browser's link as "_NETSCAPE_URL" only, a page's HTML).
DRAG_SOURCE = """
import json, sys, gi
gi.require_version('Gtk', '3.0')
from gi.repository import Gtk, Gdk
spec = sys.argv[1]
offers = []
w = Gtk.Window(title='Things to drag')
w.move(1300, 760)
w.set_default_size(240, 160)
item = Gtk.Button(label='drag me')
item.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY | Gdk.DragAction.LINK)
def press(widget, event):
    offers[:] = json.load(open(spec))
    widget.drag_source_set_target_list(Gtk.TargetList.new([Gtk.TargetEntry.new(t, 0, i) for i, (t, _) in enumerate(offers)]))
    return False
def get(widget, context, data, info, time):
    t, text = offers[info]
    data.set(Gdk.atom_intern(t, False), 8, text.encode())
item.connect('button-press-event', press)
item.connect('drag-data-get', get)
w.add(item)
w.connect('destroy', Gtk.main_quit)
w.show_all()
Gtk.main()
"""

# The centre of the first element matching a selector, in page coordinates.
AT = """
const e = document.querySelector(arguments[0]);
if (!e) return null;
const r = e.getBoundingClientRect();
return [r.left + Math.min(r.width / 2, 60), r.top + Math.min(r.height / 2, 40)];
"""


class DragSource:
    """Drags with the real mouse from the source window onto a point of a
    window of the app, the way a hand moves: the drag starts, crosses,
    settles over the target and lets go."""

    def __init__(self, env, tmp, procs):
        self.env, self.spec = env, os.path.join(tmp, "drag.json")
        json.dump([], open(self.spec, "w"))
        procs.append(subprocess.Popen(["/usr/bin/python3", "-c", DRAG_SOURCE, self.spec], env=env))
        win = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Things to drag$"], env=env,
                             capture_output=True, text=True, timeout=60).stdout.split()[0]
        geo = dict(line.split("=", 1) for line in subprocess.run(
            ["xdotool", "getwindowgeometry", "--shell", win], env=env, capture_output=True, text=True,
            timeout=20).stdout.split())
        self.x, self.y = int(geo["X"]) + int(geo["WIDTH"]) // 2, int(geo["Y"]) + int(geo["HEIGHT"]) // 2

    def drop(self, offers, driver, title, css):
        json.dump(offers, open(self.spec, "w"))
        at = driver.run(AT, css)
        if not at:
            return False
        x0, y0 = Mouse(self.env, driver, title).origin(driver.run("return window.innerHeight"))
        tx, ty = x0 + int(at[0]), y0 + int(at[1])
        xdo = lambda *a: subprocess.run(["xdotool", *map(str, a)], env=self.env, timeout=20, check=True)  # noqa: E731
        xdo("mousemove", "--sync", self.x, self.y)
        xdo("mousedown", 1)
        for i in range(1, 13):
            xdo("mousemove", "--sync", self.x + (tx - self.x) * i // 12, self.y + (ty - self.y) * i // 12)
            time.sleep(0.05)
        time.sleep(0.4)
        xdo("mouseup", 1)
        return True


def close_window(driver, cid):
    try:
        driver.run("window.__QUORVANE__.invoke('plugin:window|destroy', {label: 'compose-%s'}); return null;" % cid)
    except RuntimeError:
        pass


def choose(driver, css, value):
    """Chooses `value` in the list `css` as the person's pick would."""
    driver.run("const [css, v] = arguments; const s = document.querySelector(css); s.value = v;"
               "s.dispatchEvent(new Event('change', {bubbles: true})); return null;", css, value)


def as_seen_rounds(env, page, driver, account, folders, smtp, dovecot, check, tmp, procs):
    """Pastes from another window's field, from a web page and from a
    screenshot go out as the person saw them in the editor."""
    main_handle = page.current()
    # Window A holds a private message; window B writes to Carol.
    _, win_a = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-other")
    page.switch(win_a)
    page.wait_find(".compose-body")
    page.type('input[aria-label="Subject"]', "Quarterly review")
    page.type(".compose-body", "CONFIDENTIAL: Bob gets 90k next year.")
    page.switch(main_handle)
    _, win_b = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-seen")
    page.switch(win_b)
    page.wait_find(".compose-body")
    page.type('input[aria-label="To"]', "Carol <carol@example.test>")
    page.type('input[aria-label="Subject"]', "Notes")
    page.type(".compose-body", "Hi Carol,")
    # "review" double-clicked in A's Subject, then a middle click in B's body,
    # the two windows side by side.
    for title, x in (("Quarterly review", 0), ("Notes", 800)):
        subprocess.run(["xdotool", "search", "--name", f"^{title}$", "windowmove", "--sync", str(x), "0"], env=env,
                       timeout=20)
    page.switch(win_a)
    Mouse(env, driver, "Quarterly review").click_at(*driver.run(WORD_IN_SUBJECT, "review"), times=2)
    page.switch(win_b)
    Mouse(env, driver, "Notes").click_at(*driver.run(BELOW_BODY_TEXT), button=2)
    wait_for(lambda: "review" in driver.run(BODY_TEXT), timeout=10)
    body = driver.run(BODY_HTML)
    check("a word of another window's Subject, middle-clicked in, brings that word only",
          "review" in body and "CONFIDENTIAL" not in body and not FORM_CONTROL.search(body), repr(body[:600]))
    # A shop page's order, then a screenshot, pasted with Ctrl+V.
    put_on_clipboard(env, procs, tmp, "text/html", SHOP_ORDER.encode())
    driver.run(CARET_AT_END)
    press_chords(env, [["Return"], ["Control_L", "v"]], name="Notes")
    wait_for(lambda: "Order summary" in driver.run(BODY_TEXT), timeout=10)
    put_on_clipboard(env, procs, tmp, "image/png", png(24, 16, (200, 40, 40)))
    driver.run(CARET_AT_END)
    press(env, ["Control_L", "v"], name="Notes")
    shown = wait_for(lambda: driver.run("return document.querySelector('.compose-body img')?.src.slice(0, 15) ?? ''")
                     == "data:image/png;", timeout=10)
    body = driver.run(BODY_HTML)
    check("a copied order goes in with its lines and without its list box and button",
          "StandardExpress" not in driver.run(BODY_TEXT) and "Buy now" not in body and not FORM_CONTROL.search(body)
          and [line for line in driver.run(BODY_TEXT).split("\n") if "Order" in line or "Total" in line]
          == ["Order summary", "Total: 42 EUR"], repr(body[:800]))
    check("a pasted screenshot shows in the editor", shown, repr(body[:300]))
    # The draft, the message and its Sent copy carry what the editor shows.
    saved = wait_for(lambda: page.text(".draft-state") == "Draft saved" and any(
        b"image/png" in m for m in mailbox_messages(dovecot, "Drafts")), timeout=30)
    check("the saved draft holds the pasted screenshot", saved)
    count = len(smtp.received())
    page.click(".send-btn")
    page.switch(main_handle)
    msg = sent_after(smtp, count)
    copies = wait_for(lambda: [m for m in mailbox_messages(dovecot, "Sent") if b"Subject: Notes" in m], timeout=20)
    for name, m in (("the message", msg), ("its Sent copy", copies and email.message_from_bytes(
            copies[0], policy=email.policy.default))):
        if not m:
            check(f"{name} after the pastes is there", False)
            continue
        html, text, images = parts_of(m)
        cid = images[0][1].strip("<>") if len(images) == 1 else None
        check(f"{name} holds what the editor showed: the word, the order's lines, the screenshot as an inline part",
              "review" in html and "CONFIDENTIAL" not in html + text and "Subject" not in text
              and not FORM_CONTROL.search(html) and "Buy now" not in html + text and "Express" not in html + text
              and "Order summary\nItem one\nDelivery:\nTotal: 42 EUR" in text
              and cid is not None and f'src="cid:{cid}"' in html and images[0][0] == "image/png"
              and images[0][2][:8] == b"\x89PNG\r\n\x1a\n",
              repr((html[:900], text, [(t, c, len(b)) for t, c, b in images])))
    close_window(driver, "e2e-other")

    # Plain text typed with real keys: the draft reopened from Drafts shows
    # the lines as typed, and the switch to HTML keeps them.
    _, win = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-plain", composeFormat="plain")
    page.switch(win)
    page.wait_find(".compose-body.plain")
    page.type('input[aria-label="To"]', "Bob Stone <bob@example.test>")
    page.type('input[aria-label="Subject"]', "Plain lines")
    page.click(".compose-body")
    wait_for(lambda: driver.run("return document.title") == "Plain lines", timeout=10)
    press_chords(env, keysyms("Line one.") + [["Return"]] + keysyms("Line two.") + [["Return"], ["Return"]]
                 + keysyms("Line four."), name="Plain lines")
    typed = "Line one.\nLine two.\n\nLine four."
    saved = wait_for(lambda: page.text(".draft-state") == "Draft saved" and any(
        b"Line four." in m for m in mailbox_messages(dovecot, "Drafts")), timeout=30)
    check("the plain message typed with real keys is saved as a draft", saved, repr(driver.run(BODY_TEXT)))
    drafts = next(f["id"] for f in folders if f.get("role") == "drafts")
    ok, listed = driver.run_async(INVOKE, "list_messages", {"accountId": account["id"], "folderId": drafts,
                                                            "offset": 0, "limit": 10})
    draft_id = next((m["id"] for m in listed["messages"] if m["subject"] == "Plain lines"), None) if ok else None
    ok, draft = driver.run_async(INVOKE, "get_message", {"accountId": account["id"], "folderId": drafts,
                                                         "messageId": draft_id})
    page.switch(main_handle)
    _, again = compose_round(page, driver, account, folders, {"mode": "new", "draft": draft}, "e2e-reopened")
    page.switch(again)
    page.wait_find(".compose-body")
    reopened = wait_for(lambda: driver.run(BODY_TEXT).strip() == typed, timeout=10)
    check("the draft reopened from Drafts shows the lines as typed, without blank lines between them", reopened,
          repr((driver.run(BODY_HTML), draft.get("text") if ok else draft)))
    close_window(driver, "e2e-reopened")
    page.switch(win)
    choose(driver, "select.format-picker", "html")
    page.wait_find(".format-bar")
    kept = wait_for(lambda: driver.run(BODY_TEXT).strip() == typed, timeout=10)
    check("switching to HTML keeps the typed lines on screen", kept, repr(driver.run(BODY_HTML)))
    count = len(smtp.received())
    page.click(".send-btn")
    page.switch(main_handle)
    msg = sent_after(smtp, count)
    html, text, _ = parts_of(msg) if msg else ("", "", [])
    check("the message switched to HTML sends the typed lines in both parts", text.strip() == typed
          and DirectedLines(html).lines == ["Line one.", "Line two.", "Line four."]
          and re.search(r"Line two\.</div><br><div[^>]*>Line four\.", html), repr((html, text)))

    # A line typed below the signature (the caret lands at its end) is the
    # person's: choosing None and then the signature again keeps it.
    sigs = {"signatures": [{"id": "s1", "name": "Work", "html": "<p>Work sig</p>"}],
            "accountDefaults": {account["id"]: "s1"}, "placeAboveQuote": True, "matchFont": False}
    _, win = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-sig", signatures=sigs,
                           alwaysShowFrom=True)
    page.switch(win)
    page.wait_find(".compose-body .qv-signature")
    page.type('input[aria-label="To"]', "Bob Stone <bob@example.test>")
    page.type('input[aria-label="Subject"]', "Slides")
    wait_for(lambda: driver.run("return document.title") == "Slides", timeout=10)
    Mouse(env, driver, "Slides").click_at(*driver.run(BELOW_BODY_TEXT))
    press_chords(env, [["Return"]] + keysyms("PS bring slides."), name="Slides")
    wait_for(lambda: "PS bring slides." in driver.run(BODY_TEXT), timeout=10)
    choose(driver, "select.signature-picker", "")
    after_none = driver.run(BODY_TEXT)
    choose(driver, "select.signature-picker", "s1")
    after_work = driver.run(BODY_TEXT)
    check("the line typed below the signature stays through None and Work",
          "PS bring slides." in after_none and "Work sig" not in after_none
          and "PS bring slides." in after_work and after_work.count("Work sig") == 1, repr((after_none, after_work)))
    count = len(smtp.received())
    page.click(".send-btn")
    page.switch(main_handle)
    msg = sent_after(smtp, count)
    html, text, _ = parts_of(msg) if msg else ("", "", [])
    check("the message sends the line and the signature once", "PS bring slides." in text
          and text.count("Work sig") == 1 and "PS bring slides." in html, repr((html, text)))



# A shop's order whose controls a parse of the copy reads as hidden behind a
# "<!--" in MathML's text, and the engine's insertion as controls.
def hidden_form_copy(marker):
    return ("<meta charset='utf-8'><p>%s</p><math><mtext><table><mglyph><style><!--</style><img title=\"x\">"
            "</table></mtext></math><p>Total: <select><option>Standard</option><option>Express</option></select></p>"
            "<button>Buy now</button><iframe src='about:blank'></iframe><object data='x'></object><embed src='x'>" % marker)


WINDOW_STATE = """
return {href: location.href, form: !!document.querySelector(arguments[0]),
        fields: Object.fromEntries([...document.querySelectorAll('input[aria-label]')].map(i => [i.getAttribute('aria-label'), i.value])),
        frame: document.querySelector('.reader-body iframe.mail-frame')?.contentDocument?.body?.innerText ?? null};
"""


def drop_rounds(env, page, driver, account, folders, dovecot, check, tmp, procs):
    """Whatever another program drags onto a window, dropped with the real
    mouse on its head, its fields, its list, its message or its editor: the
    window keeps its page and what was typed, a drop outside an editor does
    nothing, one into the editor adds what a paste would, and nothing of a
    local file enters the page, whatever the drag's type."""
    main_handle = page.current()
    source = DragSource(env, tmp, procs)
    files = []
    for name in ("quarterly report.pdf", "notes.txt"):
        files.append(os.path.join(tmp, name))
        open(files[-1], "wb").write(b"%PDF-1.4\n")
    _, win = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-drop")
    page.switch(win)
    page.wait_find(".compose-body")
    page.type('input[aria-label="To"]', "Dan Reed <dan@example.test>")
    page.type('input[aria-label="Subject"]', "Dropped things")
    page.type(".compose-body", "Report attached.")
    title = "Dropped things"
    wait_for(lambda: driver.run("return document.title") == title, timeout=10)
    subprocess.run(["xdotool", "search", "--sync", "--name", f"^{title}$", "windowmove", "--sync", "0", "0"],
                   env=env, timeout=20)
    own = driver.run("return location.href")
    uris = "".join(f"file://{p}\r\n" for p in files)
    drops = [
        ("files from a file manager on the editor", [["text/uri-list", uris], ["text/plain", "\n".join(files)]], ".compose-body"),
        ("a local file as _NETSCAPE_URL only on the editor", [["_NETSCAPE_URL", "file:///etc/hostname\nhostname"]], ".compose-body"),
        ("a local file as text on the editor", [["text/plain", "file:///etc/hostname"]], ".compose-body"),
        ("a stranger's data: page on the head", [["text/uri-list", "data:text/html,<h1>Not the app</h1>\r\n"]], ".compose-head"),
        ("a web link on the head", [["_NETSCAPE_URL", "https://example.test/dropped\nDropped"]], ".compose-head"),
        ("the main window's page on the To field", [["text/uri-list", "quorvane://localhost/index.html\r\n"]],
         'input[aria-label="To"]'),
        ("a blank page on the Subject field", [["text/uri-list", "about:blank\r\n"], ["text/plain", "about:blank"]],
         'input[aria-label="Subject"]'),
        ("a copy hiding form controls on the editor", [["text/html", hidden_form_copy("DROPPED FORM COPY")]], ".compose-body"),
        ("a page's words on the editor", [["text/html", "<meta charset='utf-8'><p>Dropped <b>words</b></p>"]],
         ".compose-body"),
    ]
    for name, offers, css in drops:
        check(f"dragged onto the compose window: {name}", source.drop(offers, driver, title, css))
    # The drops land in order: once the last one is in, all are settled.
    wait_for(lambda: "Dropped words" in driver.run(BODY_TEXT), timeout=10)
    # And a paste of the same kind of copy with Ctrl+V.
    put_on_clipboard(env, procs, tmp, "text/html", hidden_form_copy("PASTED FORM COPY").encode())
    driver.run(CARET_AT_END)
    press(env, ["Control_L", "v"], name=title)
    wait_for(lambda: "PASTED FORM COPY" in driver.run(BODY_TEXT), timeout=10)
    state = driver.run(WINDOW_STATE, ".compose-body")
    body = driver.run(BODY_HTML)
    check("the compose window keeps its page and its typed fields through every drop",
          state["href"] == own and state["form"] and state["fields"].get("To") == "Dan Reed <dan@example.test>"
          and state["fields"].get("Subject") == title,
          repr(state))
    check("the editor holds the typed line and the copies' words, nothing of a file or a form control",
          driver.run(BODY_TEXT).startswith("Report attached.") and "<b>words</b>" in body
          and "PASTED FORM COPY" in body and not re.search(r"<(select|option|button|iframe|object|embed)\b", body, re.I)
          and "file:" not in body and "hostname" not in body and "quarterly" not in body and "Buy now" not in body,
          repr(body))
    # Asked to close, the window saves what it holds and closes.
    driver.run("window.__QUORVANE__.invoke('plugin:window|close', {label: 'compose-e2e-drop'}); return null;")
    gone = wait_for(lambda: win not in page.handles(), timeout=20)
    saved = [parts_of(email.message_from_bytes(m, policy=email.policy.default))[0]
             for m in mailbox_messages(dovecot, "Drafts") if b"Dropped things" in m]
    check("the window closes on request and its draft holds the typed line and the dropped words",
          gone and len(saved) == 1 and "Report attached." in saved[0] and "<b>words</b>" in saved[0]
          and not re.search(r"<(select|button|iframe|object|embed)\b", saved[0], re.I), repr((gone, saved)))
    page.switch(main_handle)

    # The main window: a blank page onto its list, the message frame's own
    # address and a stranger's page onto the message it shows.
    row = wait_for(lambda: driver.run(CLICK_ROW, "Lunch plans"), timeout=20, step=0.5)
    shown = wait_for(lambda: (driver.run(WINDOW_STATE, ".list-rows")["frame"] or "").find("noon") >= 0, timeout=20)
    check("a message shows in the main window's reader", row and shown)
    main_own = driver.run("return location.href")
    for name, offers, css in [
            ("a blank page on the list", [["text/uri-list", "about:blank\r\n"]], ".list-rows"),
            ("the message frame's own address on the message", [["text/uri-list", "about:srcdoc\r\n"]],
             ".reader-body iframe.mail-frame"),
            ("a stranger's data: page on the message", [["_NETSCAPE_URL", "data:text/html,<h1>Not the app</h1>\nx"]],
             ".reader-body iframe.mail-frame"),
            ("a web link on the message", [["text/uri-list", "https://example.test/dropped\r\n"]],
             ".reader-body iframe.mail-frame")]:
        check(f"dragged onto the main window: {name}", source.drop(offers, driver, "Quorvane", css))
    time.sleep(1.0)  # nothing is to happen: a moment for it not to
    state = driver.run(WINDOW_STATE, ".list-rows")
    check("the main window keeps its page, its list and the message it shows through every drop",
          state["href"] == main_own and state["form"] and "noon" in (state["frame"] or ""), repr(state))


def main():
    binary = os.path.abspath(sys.argv[1])
    shots = os.environ.get("QV_SCREENSHOT_DIR")
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-compose-")
    procs = []
    driver = None
    dovecot = None
    try:
        dovecot = Dovecot()
        smtp = Smtp(tmp, procs, dovecot.certs)

        env = desktop_env(os.path.join(tmp, "session"), procs)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        page = Page(driver)
        check("the main page loads with its bridge", driver.run_async(WAIT_BRIDGE) is True)

        account = add_test_account(driver, check, EMAIL, dovecot, smtp)
        ok, folders = driver.run_async(INVOKE, "list_folders", {"accountId": account["id"]})
        check("its folders are listed", ok and any(f.get("role") == "drafts" for f in folders), repr(folders))

        main_handle, compose = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-send")
        page.switch(compose)
        check("the compose window shows its form", page.wait_find(".compose-body") is not None)
        label = driver.run("return window.__QUORVANE__.label")
        check("the compose window has its label", label == "compose-e2e-send", repr(label))

        page.type('input[aria-label="To"]', "Bob Stone <bob@example.test>")
        page.type('input[aria-label="Subject"]', "Quarterly numbers")
        page.type(".compose-body", "Hello Bob, the table is fine.")
        saved = wait_for(lambda: page.text(".draft-state") == "Draft saved", timeout=30)
        check("autosave saves the draft after typing stops", saved, repr(page.text(".draft-state")))
        page.switch(main_handle)
        first = wait_for(lambda: driver.run("return window.__qv.drafts.length") >= 1, timeout=10)
        page.switch(compose)
        page.type(".compose-body", " See you Friday.")
        page.switch(main_handle)
        second = wait_for(lambda: driver.run("return window.__qv.drafts.length") >= 2, timeout=30)
        drafts = driver.run("return window.__qv.drafts")
        check("two autosaves, the second replacing the first", first and second and len(drafts) == 2
              and drafts[0]["replaced"] is None and drafts[1]["replaced"] == drafts[0]["draftId"]
              and drafts[1]["composeId"] == "e2e-send", repr(drafts))
        on_server = mailbox_messages(dovecot, "Drafts")
        check("the server holds one draft", len(on_server) == 1 and b"See you Friday." in on_server[0],
              repr([m[:200] for m in on_server]))

        # Another client makes Drafts again and stores drafts of its own
        # there; its last one gets the UID the window's draft had. Neither
        # the window's next autosave nor its Send may remove them.
        mine = int(drafts[-1]["draftId"])
        check("the window names the UIDVALIDITY of its draft", isinstance(drafts[-1].get("uidValidity"), int),
              repr(drafts[-1]))
        dovecot.doveadm("mailbox", "delete", "-u", USER, "-r", "Drafts")
        dovecot.create_mailbox("Drafts")
        for n in range(1, mine + 1):
            dovecot.deliver("Drafts", f"Subject: Theirs {n}\r\nMessage-ID: <theirs-{n}@other.test>\r\n\r\nNot ours.\r\n")
        # (A session that had the old folder selected is of no use to Dovecot now.)
        dovecot.doveadm("kick", USER)
        theirs = lambda: sum(b"@other.test>" in m for m in mailbox_messages(dovecot, "Drafts"))  # noqa: E731
        check("the other client's last draft has the window's UID", theirs() == mine)
        page.switch(compose)
        page.type(".compose-body", " Bring the slides.")
        page.switch(main_handle)
        third = wait_for(lambda: driver.run("return window.__qv.drafts.length") >= 3, timeout=30)
        drafts = driver.run("return window.__qv.drafts")
        check("the next autosave saves the draft and keeps the other client's drafts", third and theirs() == mine,
              repr((third, drafts[-1], [m[:120] for m in mailbox_messages(dovecot, "Drafts")])))

        page.switch(compose)
        page.click(".send-btn")
        page.switch(main_handle)
        got = wait_for(lambda: smtp.received(), timeout=30)
        check("the message reaches the SMTP server", bool(got))
        if got:
            msg = email.message_from_bytes(open(got[0], "rb").read(), policy=email.policy.default)
            meta = json.load(open(got[0][:-4] + ".json"))
            check("its headers", msg["From"] == f"Alice Example <{EMAIL}>" and msg["To"] == "Bob Stone <bob@example.test>"
                  and msg["Subject"] == "Quarterly numbers" and msg["Message-ID"] and msg["Date"],
                  repr({k: msg[k] for k in ("From", "To", "Subject", "Message-ID", "Date")}))
            check("its envelope", meta["mail_from"] == EMAIL and meta["rcpt_tos"] == ["bob@example.test"]
                  and meta["auth_user"] == USER, repr(meta))
            body = msg.get_body(("plain",)).get_content() if msg.get_body(("plain",)) else ""
            html = msg.get_body(("html",)).get_content() if msg.get_body(("html",)) else ""
            check("its bodies", "Hello Bob, the table is fine. See you Friday." in body
                  and "font-family:" in html and "See you Friday." in html, repr((body, html[:300])))
            sent = wait_for(lambda: mailbox_messages(dovecot, "Sent"), timeout=20)
            same = bool(sent) and email.message_from_bytes(sent[0])["Message-ID"] == msg["Message-ID"]
            check("a copy of the same message lands in Sent", len(sent) == 1 and same, repr([m[:200] for m in sent]))
        ours = lambda: [m for m in mailbox_messages(dovecot, "Drafts") if b"@other.test>" not in m]  # noqa: E731
        gone = wait_for(lambda: not ours(), timeout=20)
        check("the draft is removed after sending, and only it", gone and theirs() == mine,
              repr(mailbox_messages(dovecot, "Drafts")))
        closed = wait_for(lambda: compose not in page.handles(), timeout=20)
        check("the compose window closes after sending", closed)
        sent_notices = driver.run("return window.__qv.sent")
        check("main hears compose-sent with the recipients", sent_notices == [
            {"accountId": account["id"], "recipients": ["bob@example.test"]}], repr(sent_notices))
        last = driver.run("return window.__qv.drafts")[-1]
        check("main hears that the draft is gone", last["draftId"] is None and last["replaced"] == drafts[-1]["draftId"],
              repr(last))

        # From the reader: a message in the Inbox, opened in the main window
        # and answered with its Reply button.
        dovecot.deliver("INBOX", ORIGINAL)
        driver.reload()  # the main window starts again and lists the account
        row = wait_for(lambda: driver.run(CLICK_ROW, "Lunch plans"), timeout=30, step=0.5)
        if not row:
            driver.run("document.querySelector('.brandbar button[title=\"Refresh\"]')?.click(); return null;")
            row = wait_for(lambda: driver.run(CLICK_ROW, "Lunch plans"), timeout=30, step=0.5)
        # The host's word from before the reload (an empty Inbox, while its
        # watcher has not seen the delivery yet) leaves the row listed.
        opened = bool(row) and wait_for(
            lambda: driver.run("return document.querySelector('.reader-subject')?.textContent") == "Lunch plans", timeout=20)
        check("the Inbox message is listed and opened", opened,
              repr(driver.run("return [...document.querySelectorAll('.list-rows .msg-subject')].map(e => e.textContent)")))
        before = set(page.handles())
        if opened:
            page.click('button[title="Reply (R)"]')
        reply = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
        check("Reply in the reader opens a compose window", bool(reply))
        if reply:
            page.switch(reply[0])
            page.wait_find(".compose-body blockquote")
            fields = driver.run("return [document.querySelector('input[aria-label=\"To\"]').value,"
                                "document.querySelector('input[aria-label=\"Subject\"]').value,"
                                "document.querySelector('.compose-body blockquote')?.textContent ?? '']")
            check("the reply is addressed, prefixed and quoted", fields[0] == "Carol Jones <carol@example.test>"
                  and fields[1] == "Re: Lunch plans" and "Shall we meet at noon?" in fields[2], repr(fields))
            count = len(smtp.received())
            # A line of Hebrew, then an English line with Hebrew inside: each
            # goes out with the direction it has in the editor.
            driver.run(CARET_AT_START)
            editor = page.find(".compose-body")
            page.d.request("POST", f"{page.s}/element/{editor}/value",
                           {"text": "מסכים, בצהריים.\ue007Noon works, with עברית inside."})
            page.click(".send-btn")
            page.switch(main_handle)
            got = wait_for(lambda: len(smtp.received()) > count and smtp.received(), timeout=30)
            if got:
                msg = email.message_from_bytes(open(got[-1], "rb").read(), policy=email.policy.default)
                check("the reply carries the threading headers", msg["In-Reply-To"] == "<lunch-1@example.test>"
                      and "<lunch-1@example.test>" in (msg["References"] or "") and msg["To"] == "Carol Jones <carol@example.test>"
                      and msg["Subject"] == "Re: Lunch plans",
                      repr({k: msg[k] for k in ("In-Reply-To", "References", "To", "Subject")}))
                lines = DirectedLines(msg.get_body(("html",)).get_content()).lines
                check("each line of the reply goes out with its own direction",
                      "מסכים, בצהריים." in lines and "Noon works, with עברית inside." in lines
                      and any(line.startswith("On ") and line.endswith("wrote:") for line in lines), repr(lines))
            else:
                check("the reply reaches the SMTP server", False)
            toast = wait_for(lambda: driver.run("return document.querySelector('.toast')?.textContent") == "Message sent",
                             timeout=10)
            check("the main window shows that the message was sent", toast,
                  repr(driver.run("return document.querySelector('.toast')?.textContent")))

        reply_and_forward_as_written(page, driver, smtp, dovecot, main_handle, check)
        mailto_links_round(env, page, driver, smtp, dovecot, main_handle, check)
        plain_text_rounds(env, page, driver, account, folders, smtp, check)
        half_typed_draft_round(page, driver, account, folders, dovecot, check)
        address_rows_rounds(env, page, driver, account, folders, check, type_text, close_window)

        # Paste and Match Style: the menu's accelerator makes the engine paste
        # the clipboard as plain text into the focused editor.
        _, win = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-paste")
        page.switch(win)
        page.wait_find(".compose-body")
        driver.run_async(RECORD_MENU)
        picked = driver.run(SELECT_RICH)
        press(env, ["Control_L", "c"], name="New Message")
        # Copy first asks the page whether anything is selected: the words
        # are on the clipboard a moment after the key, as a person's next
        # click comes.
        wait_for(lambda: clipboard_text(env) == "Bold words", timeout=10)
        driver.run(CARET_AT_END)
        press(env, ["Control_L", "Shift_L", "v"], name="New Message")
        pasted = wait_for(lambda: driver.run("return document.querySelector('.compose-body').innerText")
                          .count("Bold words") == 2, timeout=10)
        html = driver.run("return document.querySelector('.compose-body').innerHTML")
        check("Paste and Match Style inserts the copied words without their formatting",
              picked == "Bold words" and pasted and html.count("<b>") == 1 and html.count("<i>") == 1, repr(html))
        # The engine pasted it: the page was not asked to read the clipboard.
        menu = driver.run("return window.__qvMenu")
        check("the host pastes itself instead of handing the page paste-match-style", menu == [], repr(menu))
        try:
            driver.run("window.__QUORVANE__.invoke('plugin:window|destroy', {label: 'compose-e2e-paste'}); return null;")
        except RuntimeError:
            pass
        page.switch(main_handle)

        # The pointer's paste: a word of the Subject double-clicked (the X
        # primary selection) and pasted with the middle button into the body,
        # whose text was typed with real keys. The selection's HTML flavour
        # is the window's own page; what goes out is the body and the word.
        _, win = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-primary")
        page.switch(win)
        page.wait_find(".compose-body")
        page.type('input[aria-label="To"]', "Bob Stone <bob@example.test>")
        page.click(".link-btn")  # Bcc
        page.type('input[aria-label="Bcc"]', "eve@example.test")
        page.type('input[aria-label="Subject"]', "Meeting tomorrow")
        page.click(".compose-body")
        wait_for(lambda: driver.run("return document.title") == "Meeting tomorrow", timeout=10)
        press_chords(env, keysyms("See you then."), name="Meeting tomorrow")
        typed = wait_for(lambda: driver.run("return document.querySelector('.compose-body').innerText.trim()")
                         == "See you then.", timeout=10)
        check("the body takes the keys typed into it", typed,
              repr(driver.run("return document.querySelector('.compose-body').innerText")))
        mouse = Mouse(env, driver, "Meeting tomorrow")
        mouse.click_at(*driver.run(WORD_IN_SUBJECT, "tomorrow"), times=2)
        chosen = wait_for(lambda: driver.run("const s = document.querySelector('input[aria-label=\"Subject\"]');"
                                             "return s.value.slice(s.selectionStart, s.selectionEnd)") == "tomorrow",
                          timeout=10)
        check("a double-click selects the word in the Subject", chosen)
        mouse.click_at(*driver.run(BELOW_BODY_TEXT), button=2)
        wait_for(lambda: "tomorrow" in driver.run("return document.querySelector('.compose-body').innerText"), timeout=10)
        body_html = driver.run("return document.querySelector('.compose-body').innerHTML")
        check("the middle button pastes the selected word, and only it, into the body",
              not FORM_CONTROL.search(body_html) and "tomorrow" in body_html and body_html.count("See you then.") == 1,
              repr(body_html[:600]))
        # The word still selected in the Subject; a browser's copy of a page
        # whose text starts with it, pasted with Ctrl+V, is that page.
        held = driver.run(SUBJECT_SELECTION)
        put_on_clipboard(env, procs, tmp, "text/html", MENU_PAGE.encode())
        driver.run(CARET_AT_END)
        press_chords(env, [["Return"], ["Control_L", "v"]], name="Meeting tomorrow")
        wait_for(lambda: "Wednesday" in driver.run(BODY_TEXT), timeout=10)
        lines = [line for line in driver.run(BODY_TEXT).split("\n") if line.strip()]
        check("a browser's copy starting with the word still selected in the Subject goes in as its lines",
              held == "tomorrow" and lines[-2:] == ["tomorrow specials: soup and fish, 12 EUR", "Wednesday: pasta"],
              repr((held, lines)))
        count = len(smtp.received())
        page.click(".send-btn")
        page.switch(main_handle)
        got = wait_for(lambda: len(smtp.received()) > count and smtp.received(), timeout=30)
        if got:
            msg = email.message_from_bytes(open(got[-1], "rb").read(), policy=email.policy.default)
            html = msg.get_body(("html",)).get_content()
            text = msg.get_body(("plain",)).get_content()
            check("the message sent after the pointer's paste carries the body and the word, once, and no form control",
                  not FORM_CONTROL.search(html) and html.count("See you then.") == 1 and "tomorrow" in html
                  and text.count("See you then.") == 1 and "tomorrow" in text and "Meeting" not in text,
                  repr((html[:800], text)))
            check("the message sent carries the browser's copy as its lines, without its button",
                  "tomorrow specials: soup and fish, 12 EUR\nWednesday: pasta" in text.replace("\r\n", "\n")
                  and "Order" not in text and "Wednesday: pasta" in html, repr((html[:800], text)))
        else:
            check("the message reaches the SMTP server after the pointer's paste", False)
        page.switch(main_handle)

        as_seen_rounds(env, page, driver, account, folders, smtp, dovecot, check, tmp, procs)
        drop_rounds(env, page, driver, account, folders, dovecot, check, tmp, procs)

        # A quoted message that tries to cover the window (position: fixed
        # over everything) stays inside the body area: the window's own
        # controls are still what the pointer reaches. With QV_SCREENSHOT_DIR
        # the window is also photographed in both themes.
        if shots:
            os.makedirs(shots, exist_ok=True)
        for theme in ("light", "dark"):
            driver.run(SET_THEME, theme)
            # Light: a quoted block that tries to cover the window stays
            # in the body area. Dark: a neutral message gets dark editing.
            req = {"mode": "reply", "source": reply_source(theme == "light")}
            _, win = compose_round(page, driver, account, folders, req, f"shot-{theme}", theme == "dark")
            page.switch(win)
            page.wait_find(".compose-body blockquote")
            # Real keys land at the start of the reply, above the quote, in each theme.
            wait_for(lambda: driver.run("return document.title") == "Re: Quarterly numbers", timeout=10)
            press_chords(env, keysyms("Sounds good."), name="Re: Quarterly numbers")
            first_line = wait_for(lambda: driver.run("return document.querySelector('.compose-body').innerText")
                                  .startswith("Sounds good."), timeout=10)
            check(f"keys typed into a reply in the {theme} theme go above the quote", first_line,
                  repr(driver.run("return document.querySelector('.compose-body').innerText")[:120]))
            if theme == "light":
                on_top = driver.run(CONTROLS_ON_TOP)
                check("quoted HTML cannot cover the window's controls", on_top == [True, True, True], repr(on_top))
            if shots:
                time.sleep(1.0)  # let fonts and images settle for the picture
                page.screenshot(os.path.join(shots, f"compose-{theme}.png"))
            try:
                driver.run("window.__QUORVANE__.invoke('plugin:window|destroy', {label: 'compose-shot-%s'});"
                           "return null;" % theme)
            except RuntimeError:
                pass
            page.switch(main_handle)
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the compose run completed", False, str(e))
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver, [dovecot])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
