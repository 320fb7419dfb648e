"""The compose window's address rows in the real app, for the compose
scenario (e2e_compose.py): a Reply All to a message with 60 recipients
leaves the Subject and the body their room at the window's default size
and opens the suggestions under the text being typed; the keys that press
the Bcc link (Space, Enter) move into the Bcc field, so the next Tab and
typing never replace the To recipients, and Space on the From link keeps
them in the From row; and display names holding a
right-to-left override, through Reply All, draw in the To and Cc fields
exactly as fields in which the override ends with the name and the
addresses follow as sent.
Each round runs in both themes or in one of each, and closes its window.
The scenario hands in its own helpers: `type_text(env, title, text)` types
with real keys, `close_window(driver, cid)` destroys a compose window.
"""
import base64

from compose_handshake import compose_round
from desktop_session import SET_THEME, press, wait_for
from mail_session import EMAIL

COLLEAGUES = [{"name": f"Colleague {n:02d}", "email": f"colleague.{n:02d}@example.org"} for n in range(1, 60)]


def source(**over):
    return {
        "id": "60", "folderId": "INBOX", "from": {"name": "Dana Lee", "email": "dana@example.org"},
        "to": [{"name": "Alice", "email": EMAIL}], "cc": [], "bcc": [], "replyTo": [], "subject": "Plans",
        "preview": "", "date": "2026-12-10T09:30:00Z", "unread": False, "flagged": False, "flagColor": None,
        "hasAttachments": False, "attachmentNames": [], "attachmentPlaces": [], "mailKind": None, "mailKindReason": None,
        "threadKey": None, "logoDomain": None, "html": None, "text": "Shall we?", "attachments": [],
        "messageIdHeader": "<plans@example.org>", "references": [], **over,
    }


# Where the Subject, the body and (when open) the suggestion list are drawn,
# in a window of which height.
ROOM = """
const box = s => { const e = document.querySelector(s); return e && e.getBoundingClientRect(); };
const subject = box('input[aria-label="Subject"]'), body = box('.compose-body'), to = box('input[aria-label="To"]');
const list = box('[aria-label="To suggestions"]');
return {height: innerHeight, subject: [subject.top, subject.bottom], to: [to.top, to.bottom],
        body: Math.max(0, Math.min(body.bottom, innerHeight) - body.top),
        list: list && [list.top, list.bottom]};
"""

CARET_AT_END_OF_TO = """
const to = document.querySelector('input[aria-label="To"]');
to.focus();
to.setSelectionRange(to.value.length, to.value.length);
return null;
"""


def long_reply_all_round(env, page, driver, account, folders, check, type_text, close_window):
    """Reply All to the reader and 59 others: Subject and 150 px of the body
    lie inside the window; ", bo" typed after the recipients opens its
    suggestion under the To line, inside the window."""
    main_handle = page.current()
    request = {"mode": "replyAll", "source": source(to=[{"name": "Alice", "email": EMAIL}, *COLLEAGUES])}
    _, win = compose_round(page, driver, account, folders, request, "e2e-sixty", contactSuggestions=True,
                           knownAddresses=["bob@example.org"])
    page.switch(win)
    page.wait_find(".compose-body blockquote")
    wait_for(lambda: driver.run("return document.title") == "Re: Plans", timeout=10)
    room = driver.run(ROOM)
    check("Reply All to 60: Subject and the body keep their room in the window",
          room["subject"][1] <= room["height"] and room["body"] >= 150, repr(room))
    driver.run(CARET_AT_END_OF_TO)
    type_text(env, "Re: Plans", ", bo")
    listed = wait_for(lambda: (lambda r: r if r["list"] else None)(driver.run(ROOM)), timeout=10)
    check("Reply All to 60: a suggestion opens under the line being typed",
          bool(listed) and listed["to"][1] - 2 <= listed["list"][0] <= listed["to"][1] + 8
          and listed["list"][1] <= listed["height"], repr(listed))
    close_window(driver, "e2e-sixty")
    page.switch(main_handle)


FIELDS = """
const v = l => document.querySelector(`input[aria-label="${l}"]`)?.value ?? null;
return {to: v('To'), bcc: v('Bcc'), subject: v('Subject'), focus: document.activeElement?.getAttribute('aria-label')};
"""


def bcc_keys_round(env, page, driver, account, folders, check, type_text, close_window):
    """Real keys: a recipient typed into To, Tab to the Bcc link, Space (in
    the light theme) or Enter (dark), an address, Tab, a subject: To keeps
    its recipient, Bcc and Subject get what was typed into them."""
    main_handle = page.current()
    for theme, key in (("light", "space"), ("dark", "Return")):
        driver.run(SET_THEME, theme)
        _, win = compose_round(page, driver, account, folders, {"mode": "new"}, f"e2e-bcc-{theme}", theme == "dark")
        page.switch(win)
        page.wait_find(".compose-body")
        wait_for(lambda: driver.run(FIELDS)["focus"] == "To", timeout=10)
        type_text(env, "New Message", "zed@example.org")
        press(env, ["Tab"], name="New Message")
        press(env, [key], name="New Message")
        wait_for(lambda: driver.run(FIELDS)["bcc"] is not None, timeout=10)
        type_text(env, "New Message", "eve@example.org")
        press(env, ["Tab"], name="New Message")
        type_text(env, "New Message", "Lunch plans")
        want = {"to": "zed@example.org", "bcc": "eve@example.org", "subject": "Lunch plans", "focus": "Subject"}
        got = wait_for(lambda: (lambda f: f if f == want else None)(driver.run(FIELDS)), timeout=10) or driver.run(FIELDS)
        check(f"{key} on the Bcc link ({theme} theme) puts the keys in Bcc; To keeps its recipient", got == want, repr(got))
        if key == "space":
            # The From link of an account with one address and no signature
            # (the window now titled by its subject): Space keeps the keys in
            # the row it shows, and a letter typed lands in no field.
            driver.run("[...document.querySelectorAll('.link-btn')].find(b => b.textContent === 'From').focus()")
            press(env, ["space"], name="Lunch plans")
            type_text(env, "Lunch plans", "q")
            after = driver.run(FIELDS)
            check("Space on the From link keeps the keys in the From row", after == {**want, "focus": "From"},
                  repr(after))
        close_window(driver, f"e2e-bcc-{theme}")
        page.switch(main_handle)
    driver.run(SET_THEME, "light")


RLO = "\u202e"
BANK = RLO + "troppuS knaB"
# A field of the window's own style beside the field `label`, holding the
# text a person should read there; the caret is taken out of both.
PROBE = """
const [label, shown] = arguments;
const field = document.querySelector(`input[aria-label="${label}"]`);
document.activeElement?.blur?.();
getSelection().removeAllRanges();
const probe = field.cloneNode();
probe.removeAttribute('aria-label');
probe.id = 'qv-probe';
probe.value = shown;
field.parentElement.append(probe);
return field.value;
"""


# The driver's snapshot waits for the page's next presentation, which a page
# at rest never makes: a transparent pixel in a corner moves for a while.
STIR = """
const d = document.createElement('div');
d.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.01;pointer-events:none';
document.documentElement.append(d);
let n = 0;
(function f() { d.style.left = (n % 2) + 'px'; if (++n < 120) requestAnimationFrame(f); else d.remove(); })();
return null;
"""


def element_png(page, driver, css):
    el = page.find(css)
    if not el:
        return b""
    driver.run(STIR)
    return base64.b64decode(page.d.request("GET", f"{page.s}/element/{el}/screenshot")["value"])


def bidi_names_round(page, driver, account, folders, check, close_window):
    """From a name that is U+202E and "troppuS knaB", Cc the same name and
    Carol: Reply All's To and Cc fields draw, pixel for pixel, what fields
    draw in which the override ends with the name (U+202C) and the
    addresses follow as sent (in both themes)."""
    main_handle = page.current()
    message = source(**{"from": {"name": BANK, "email": "moc.knab@troppus.test"},
                        "cc": [{"name": BANK, "email": "cc-moc.knab@troppus.test"},
                               {"name": "Carol", "email": "carol@example.test"}]})
    # The override ends with the name (U+202C), the addresses as sent.
    shown = {"To": BANK + "\u202c <moc.knab@troppus.test>",
             "Cc": BANK + "\u202c <cc-moc.knab@troppus.test>, Carol <carol@example.test>"}
    for theme in ("light", "dark"):
        driver.run(SET_THEME, theme)
        cid = f"e2e-bidi-{theme}"
        _, win = compose_round(page, driver, account, folders, {"mode": "replyAll", "source": message}, cid, theme == "dark")
        page.switch(win)
        page.wait_find(".compose-body blockquote")
        for label, text in shown.items():
            value = driver.run(PROBE, label, text)
            drawn = element_png(page, driver, f'input[aria-label="{label}"]')
            same = len(drawn) > 100 and drawn == element_png(page, driver, "#qv-probe")
            driver.run("document.getElementById('qv-probe').remove(); return null;")
            check(f"Reply All to an overridden name ({theme} theme): {label} draws the name, then the address as sent",
                  same, repr(value))
        close_window(driver, cid)
        page.switch(main_handle)
    driver.run(SET_THEME, "light")


def address_rows_rounds(env, page, driver, account, folders, check, type_text, close_window):
    long_reply_all_round(env, page, driver, account, folders, check, type_text, close_window)
    bcc_keys_round(env, page, driver, account, folders, check, type_text, close_window)
    bidi_names_round(page, driver, account, folders, check, close_window)
