#!/usr/bin/env python3
"""End-to-end run of the first start and the add-account form against a real
Dovecot.

The real executable under Xvfb, driven through WebKitWebDriver, with no
account and a private Secret Service:

  first start: the settings open over the main window on the add-account
  form; Tab with real keys stays inside it and Enter acts on nothing
  behind it -> the IMAP form is filled and submitted -> the host checks the login,
  keeps the account, and the main window lists its Inbox, its link buttons
  and error boxes sized as its own, not as the settings'. The password never
  reaches the page's console, its storage or accounts.json.

  the Signatures tab with real keys: Tab reaches the list, the arrows
  choose a signature, Enter and Space on the toolbar format the word the
  editor had selected, and the result reaches signatures.json; an Arabic
  signature typed with real keys reads right to left; a paste of blocks
  that cover the whole window (a full-window layer, and the engine's own
  fixed-position copy of a received message) stays inside the editor:
  real clicks reach "+" and the tabs, also after the settings reopen.

  a signature whose save fails stays through one close of the settings
  window, and goes with the second.

  an account's edit whose password check the proxy holds, with the settings
  window closed before the check answers: the main window still shows the
  new name once the check goes through.

With QV_SCREENSHOTS=<folder> it also saves every settings tab in the light
and the dark theme there.

Usage: e2e_settings.py PATH/TO/quorvane
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (Checks, Mouse, click_text, end_app, press_chords, put_on_clipboard, screenshot,  # noqa: E402
                             session_env, show_driver_log, start_display, start_driver, tear_down, wait, wait_for)
from mail_servers import RefusingProxy  # noqa: E402
from mail_session import APP_ID, EMAIL, PASSWORD, USER, Dovecot, message  # noqa: E402

TABS = ["accounts", "appearance", "fonts", "signatures", "smart", "notifications", "ai", "updates"]

# Records everything the page writes to its console from here on.
RECORD_CONSOLE = """
window.__qvConsole = [];
for (const k of ['log', 'info', 'warn', 'error', 'debug']) {
  const orig = console[k].bind(console);
  console[k] = (...a) => {
    window.__qvConsole.push(a.map((x) => { try { return typeof x === 'string' ? x : JSON.stringify(x); } catch (e) { return String(x); } }).join(' '));
    orig(...a);
  };
}
return null;
"""

# Sets a React-controlled field the way typing does.
SET_FIELD = """
const [sel, value] = arguments;
const el = typeof sel === 'string' ? document.querySelector(sel) : sel;
if (!el) return false;
const proto = el.tagName === 'SELECT' ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', {bubbles: true}));
return true;
"""

# The look a link button and an error box get in this window: a probe of
# each, put in the page and taken out again.
MAIN_LOOK = """
const link = document.createElement('button');
link.className = 'link-btn';
const error = document.createElement('div');
error.className = 'compose-error';
document.body.append(link, error);
const look = [getComputedStyle(link).fontSize, getComputedStyle(error).borderTopLeftRadius];
link.remove();
error.remove();
return look;
"""

# The field of the add form whose label starts with the text.
FIELD_BY_LABEL = """
const [label, value] = arguments;
const l = [...document.querySelectorAll('.account-form label')].find((x) => x.textContent.trim().startsWith(label));
const el = l && l.querySelector('input, select');
if (!el) return false;
const proto = el.tagName === 'SELECT' ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
el.dispatchEvent(new Event(el.tagName === 'SELECT' ? 'change' : 'input', {bubbles: true}));
return true;
"""


# Records every element the focus goes to from here on: whether it lies in
# the settings dialog, and its name.
RECORD_FOCUS = """
window.__qvFocus = [];
document.addEventListener('focusin', (e) => {
  const t = e.target;
  window.__qvFocus.push([!!t.closest('.settings-frame'),
    t.getAttribute('aria-label') || t.getAttribute('title') || t.textContent.trim().slice(0, 30)]);
}, true);
return null;
"""

# Selects the first `n` characters of the signature editor, as a drag would.
SELECT_IN_EDITOR = """
const e = document.querySelector('.sig-editor');
let t = e.firstChild;
while (t && t.nodeType !== 3) t = t.firstChild;
if (!t) return null;
e.focus();
const r = document.createRange();
r.setStart(t, 0);
r.setEnd(t, arguments[0]);
const s = getSelection();
s.removeAllRanges();
s.addRange(r);
return s.toString();
"""

# What has the focus, the editor's selection and HTML, and the chosen name.
# Where the signature editor draws its one line: the left edges of its
# first letter and of its "!", and how far the line's right end stands
# from the editor's content box.
SIG_LINE = """
const e = document.querySelector('.sig-editor');
const w = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
let first = null, bang = null;
for (let n = w.nextNode(); n; n = w.nextNode()) {
  const i = n.nodeValue.search(/\S/);
  if (!first && i >= 0) first = [n, i];
  const j = n.nodeValue.lastIndexOf('!');
  if (j >= 0) bang = [n, j];
}
if (!first || !bang) return null;
const rect = ([n, i]) => { const r = document.createRange(); r.setStart(n, i); r.setEnd(n, i + 1); return r.getBoundingClientRect(); };
const all = document.createRange(); all.selectNodeContents(e);
const cs = getComputedStyle(e);
const right = e.getBoundingClientRect().right - parseFloat(cs.paddingRight) - parseFloat(cs.borderRightWidth);
return {first: rect(first).left, bang: rect(bang).left, gap: right - all.getBoundingClientRect().right};
"""

SIG_STATE = """
const a = document.activeElement;
return {focus: a.getAttribute('role') === 'option' ? 'option:' + a.querySelector('.sig-item-name').textContent
                 : a.classList.contains('sig-editor') ? 'editor' : (a.getAttribute('aria-label') || a.tagName),
        selected: getSelection().toString(), name: document.querySelector('.sig-name')?.value,
        html: document.querySelector('.sig-editor')?.innerHTML};
"""

# What a paste may bring to cover the window: a layer over the whole window
# at the top of every stack, and the engine's own copy of a received
# message whose block is fixed in place (Select All, Copy).
COVERING_PASTE = ("<meta charset='utf-8'><div style='position:fixed;top:0;left:0;width:100vw;height:100vh;"
                  "z-index:2147483647;background:#fde'>Cover</div><div style='position: fixed; top: 0px; left: 0px;"
                  " width: 714px; height: 129px; background: #def'>Copied message</div><div>Kind regards</div>")

# The settings tab with that label, whether it is the chosen one.
TAB_CHOSEN = """
const t = [...document.querySelectorAll('.settings-tabs [role=tab]')].find((b) => b.textContent.trim() === arguments[0]);
return t ? t.getAttribute('aria-selected') === 'true' : null;
"""


# Closes the settings window once the script has answered: a window gone
# while the driver waits for its script's answer leaves no answer to read.
CLOSE_SETTINGS = "setTimeout(() => window.__QUORVANE__.invoke('plugin:window|close', {label: 'settings'}), 50); return null;"


def real_clicks_reach(driver, env, check, when):
    """Real clicks on "+" and on a tab land on them, not on a pasted block."""
    mouse = Mouse(env, driver, name="Settings")
    count = driver.run("return document.querySelectorAll('.sig-item').length")
    mouse.click(".sig-list-actions button", "Add signature")
    added = wait(driver, f"doc.querySelectorAll('.sig-item').length > {count}", ms=5000)
    check(f"{when}: a real click on \"+\" adds a signature", added is True, repr(added))
    mouse.click(".settings-tabs [role=tab]", "Appearance")
    time.sleep(0.5)
    check(f"{when}: a real click on a tab chooses it", driver.run(TAB_CHOSEN, "Appearance") is True)


LOGIN = re.compile(rb"^\S+ (?:LOGIN|AUTHENTICATE) ", re.I)

# The account rows' names in the main window's sidebar.
SIDEBAR_ACCOUNTS = """
const head = [...document.querySelectorAll('.side-heading')].find((x) => x.textContent === 'Accounts');
const out = [];
for (let e = head && head.nextElementSibling; e && !e.classList.contains('side-sep'); e = e.nextElementSibling)
  out.push(e.querySelector('.side-label')?.textContent);
return out;
"""


class LoginHoldingProxy(RefusingProxy):
    """Relays IMAP to Dovecot; while `hold` is set every login waits until
    `release`. `held` counts the logins that waited."""

    def __init__(self, upstream_port):
        super().__init__(upstream_port)
        self.hold = False
        self.held = 0
        self.cond = threading.Condition()

    def before_forward(self, line):
        if not LOGIN.match(line):
            return
        with self.cond:
            if not self.hold:
                return
            self.held += 1
            while self.hold:
                self.cond.wait(1)

    def release(self):
        with self.cond:
            self.hold = False
            self.cond.notify_all()


def open_settings(driver, tab):
    """Opens the settings window on `tab` from the main window and switches
    the driver to it; answers its handle (None when it did not open)."""
    s = f"/session/{driver.session}"
    before = set(driver.request("GET", s + "/window/handles")["value"])
    driver.run("window.__QUORVANE__.invoke('open_settings_window', {tab: arguments[0]}); return null;", tab)
    deadline = time.time() + 20
    while time.time() < deadline:
        new = [h for h in driver.request("GET", s + "/window/handles")["value"] if h not in before]
        if new:
            driver.request("POST", s + "/window", {"handle": new[0]})
            return new[0]
        time.sleep(0.2)
    return None


def gone(driver, handle, timeout=20):
    s = f"/session/{driver.session}"
    deadline = time.time() + timeout
    while time.time() < deadline:
        if handle not in driver.request("GET", s + "/window/handles")["value"]:
            return True
        time.sleep(0.2)
    return False


def main():
    binary = os.path.abspath(sys.argv[1])
    shots = os.environ.get("QV_SCREENSHOTS")
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-settings-")
    procs = []
    driver = None
    dc = None
    servers = []
    try:
        env = session_env(tmp, procs)
        dc = Dovecot()
        servers.append(dc)
        dc.deliver("INBOX", message("Welcome aboard", "Ann Lee <ann@northwind.test>", "Glad to have you.",
                                    time.strftime("%a, %d %b %Y 09:00:00 +0000", time.gmtime())))
        start_display(env, procs)
        driver = start_driver(env, tmp, procs)

        # 1. First start without an account: the settings open on the add form.
        driver.new_session(binary)
        title = wait(driver, "doc.querySelector('.settings-frame .settings-title h2')",
                     "doc.querySelector('.settings-frame .settings-title h2').textContent.trim()")
        check("with no account the settings open on Add iCloud Mail", title == "Add iCloud Mail", repr(title))
        chrome = driver.run("return {tabs: document.querySelectorAll('.kind-tabs button').length,"
                            " back: [...document.querySelectorAll('.account-form button')].some(b => b.textContent === 'Back'),"
                            " close: !!document.querySelector('.settings-title button[title=Close]')};")
        check("the kind tabs show, without Back or a close button",
              chrome == {"tabs": 4, "back": False, "close": False}, repr(chrome))
        if shots:
            os.makedirs(shots, exist_ok=True)
            screenshot(driver, os.path.join(shots, "settings-first-run.png"))

        # 1b. Real keys in the first-run dialog: from "Add Account", Tab goes
        # round the dialog (never to the main window behind it, where the
        # third stop was "Hide sidebar"), and Enter on the third stop acts in
        # the dialog, never on the sidebar.
        driver.run(RECORD_FOCUS)
        sidebar = driver.run("return document.querySelector('.sidebar')?.outerHTML ?? null;")
        driver.run("document.querySelector('.account-form button[type=submit]').focus(); return null;")
        press_chords(env, [["Tab"]] * 3 + [["Return"]] + [["Tab"]] * 24)
        time.sleep(0.5)
        went = driver.run("return window.__qvFocus;")
        state = driver.run("return {dialog: !!document.querySelector('.settings-frame'),"
                           " sidebar: document.querySelector('.sidebar')?.outerHTML ?? null,"
                           " inside: !!document.activeElement.closest('.settings-frame')};")
        check("Tab in the first-run dialog stays inside it",
              len(went) >= 20 and all(inside for inside, _ in went) and state["inside"], repr(went))
        check("Enter after three Tabs acts in the dialog, not on the sidebar behind it",
              state["dialog"] and sidebar is not None and state["sidebar"] == sidebar, repr(went[:4]))

        # 2. The IMAP form, filled as a user would.
        click_text(driver, ".kind-tabs button", "Other IMAP Account")
        wait(driver, "doc.querySelector('.server-row')")
        driver.run(RECORD_CONSOLE)
        driver.run(FIELD_BY_LABEL, "Full name", "Mia Reader")
        driver.run(FIELD_BY_LABEL, "Email address", EMAIL)
        guessed = driver.run("return [...document.querySelectorAll('.server-row input')].map(i => i.value);")
        check("typing the address guesses the servers",
              guessed == ["imap.example.test", "993", "smtp.example.test", "587"], repr(guessed))
        driver.run(FIELD_BY_LABEL, "Password", PASSWORD)
        driver.run(FIELD_BY_LABEL, "Username", USER)
        driver.run(SET_FIELD, "input[aria-label='IMAP host']", "127.0.0.1")
        driver.run(SET_FIELD, "input[aria-label='IMAP port']", str(dc.port))
        driver.run(SET_FIELD, "select[aria-label='IMAP security']", "none")
        driver.run(SET_FIELD, "input[aria-label='SMTP host']", "127.0.0.1")
        driver.run(SET_FIELD, "input[aria-label='SMTP port']", "1")
        driver.run(SET_FIELD, "select[aria-label='SMTP security']", "none")
        driver.run(FIELD_BY_LABEL, "Account label", "Work")
        autocomplete = driver.run("return document.querySelector('.account-form input[type=password]').getAttribute('autocomplete');")
        check("the password field is never filled from saved passwords", autocomplete == "new-password", repr(autocomplete))

        # 3. Add: the host checks the login; the Inbox lists in the main window.
        click_text(driver, ".account-form button[type=submit]", "Add Account")
        subjects = wait(driver, "!doc.querySelector('.settings-frame') && doc.querySelectorAll('.list-rows .msg').length >= 1",
                        "[...doc.querySelectorAll('.list-rows .msg .msg-subject')].map(e => e.textContent)", 30000)
        if subjects is None:
            err = driver.run("const e = document.querySelector('.compose-error'); return e && e.textContent;")
            check("the account is added and its Inbox lists", False, f"form error: {err!r}")
        else:
            check("the account is added and its Inbox lists", subjects == ["Welcome aboard"], repr(subjects))
        heading = wait(driver, "true", "doc.querySelector('.list-head h1')?.textContent")
        check("the list shows the Inbox", heading == "Inbox", repr(heading))
        look = driver.run(MAIN_LOOK)
        check("the settings' own link and error sizes stay out of the main window", look == ["12px", "8px"],
              repr(look))

        # 4. The password went nowhere but the Secret Service.
        console = driver.run("return window.__qvConsole || [];")
        check("no console output carries the password", not any(PASSWORD in line for line in console), repr(console))
        stored = driver.run("return JSON.stringify(Object.assign({}, localStorage));")
        check("local storage does not hold the password", PASSWORD not in stored, "password found in storage")
        accounts_file = os.path.join(env["XDG_CONFIG_HOME"], APP_ID, "accounts.json")
        text = open(accounts_file).read() if os.path.exists(accounts_file) else ""
        kept = json.loads(text) if text else []
        check("accounts.json keeps the account without its password",
              len(kept) == 1 and kept[0]["email"] == EMAIL and PASSWORD not in text, text[:300])

        # 5. The settings window: a signature typed and the window closed at
        # once, inside the save delay, still reaches signatures.json.
        s = f"/session/{driver.session}"
        main_handle = driver.request("GET", s + "/window")["value"]
        before = set(driver.request("GET", s + "/window/handles")["value"])
        driver.run("window.__QUORVANE__.invoke('open_settings_window', {tab: 'signatures'}); return null;")
        new = []
        deadline = time.time() + 20
        while time.time() < deadline and not new:
            new = [h for h in driver.request("GET", s + "/window/handles")["value"] if h not in before]
            time.sleep(0.2)
        check("the settings window opens", len(new) == 1, repr(new))
        if new:
            driver.request("POST", s + "/window", {"handle": new[0]})
            wait(driver, "doc.querySelector('.sig-empty button')")
            click_text(driver, ".sig-empty button", "Create a Signature")
            wait(driver, "doc.querySelector('.sig-editor')")
            driver.run("const e = document.querySelector('.sig-editor'); e.innerHTML = 'Mia at Northwind';"
                       "e.dispatchEvent(new Event('input', {bubbles: true}));" + CLOSE_SETTINGS)
            closed = False
            deadline = time.time() + 20
            while time.time() < deadline and not closed:
                closed = new[0] not in driver.request("GET", s + "/window/handles")["value"]
                time.sleep(0.2)
            check("the settings window closes", closed)
            driver.request("POST", s + "/window", {"handle": main_handle})
            sig_file = os.path.join(env["XDG_CONFIG_HOME"], APP_ID, "signatures.json")
            saved = open(sig_file).read() if os.path.exists(sig_file) else ""
            check("a signature save pending at the close is written", "Mia at Northwind" in saved, saved[:300])

        # 5b. The Signatures tab with real keys: a second signature, then
        # Shift+Tab from "Add signature" reaches the selected entry and Up
        # chooses the first; Enter on Bold and Space on Underline (reached
        # with Shift+Tab from the editor) format the word selected in it.
        handle = open_settings(driver, "signatures")
        check("the settings window opens on Signatures", handle is not None)
        if handle:
            wait(driver, "doc.querySelector('.sig-item')")
            driver.run("document.querySelector('.sig-list-actions button[aria-label=\"Add signature\"]').click(); return null;")
            wait(driver, "doc.querySelectorAll('.sig-item').length === 2")
            driver.run("document.querySelector('.sig-list-actions button[aria-label=\"Add signature\"]').focus(); return null;")
            press_chords(env, [["Shift_L", "Tab"]], name="Settings")
            time.sleep(0.3)
            reached = driver.run(SIG_STATE)["focus"]
            press_chords(env, [["Up"]], name="Settings")
            time.sleep(0.3)
            chosen = driver.run(SIG_STATE)
            check("Shift+Tab reaches the selected signature; Up chooses the one above",
                  reached == "option:Signature 2" and chosen["focus"] == "option:Signature 1" and chosen["name"] == "Signature 1",
                  repr((reached, chosen)))
            picked = driver.run(SELECT_IN_EDITOR, 3)
            press_chords(env, [["Shift_L", "Tab"]] * 5 + [["Return"]], name="Settings")
            time.sleep(0.3)
            bold = driver.run(SIG_STATE)
            check("Enter on Bold bolds the word the editor had selected, which stays selected",
                  picked == "Mia" and bold["html"].startswith("<b>Mia</b>") and bold["selected"] == "Mia"
                  and bold["focus"] == "editor", repr((picked, bold)))
            press_chords(env, [["Shift_L", "Tab"]] * 3 + [["space"]], name="Settings")
            time.sleep(0.3)
            under = driver.run(SIG_STATE)
            check("Space on Underline underlines it",
                  re.match(r"^<(b|u)><(b|u)>Mia</\2></\1>", under["html"] or "") is not None and under["selected"] == "Mia",
                  repr(under))
            sig_file = os.path.join(env["XDG_CONFIG_HOME"], APP_ID, "signatures.json")
            deadline = time.time() + 10
            stored = {}
            while time.time() < deadline:
                stored = json.load(open(sig_file)) if os.path.exists(sig_file) else {}
                first_sig = (stored.get("signatures") or [{}])[0].get("html", "")
                if "<b>" in first_sig and "<u>" in first_sig:
                    break
                time.sleep(0.3)
            check("the formatted signature reaches signatures.json", "<u>" in json.dumps(stored), json.dumps(stored)[:300])
            # An Arabic signature typed with real keys reads right to left,
            # its "!" at the line's left end, the line against the right
            # edge, as the compose editor draws it.
            driver.run("document.querySelector('.sig-list-actions button[aria-label=\"Add signature\"]').click(); return null;")
            wait(driver, "doc.querySelectorAll('.sig-item').length === 3")
            driver.run("document.querySelector('.sig-editor').focus(); return null;")
            subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Settings$", "windowfocus", "--sync"],
                           env=env, timeout=20, check=True)
            subprocess.run(["xdotool", "type", "--delay", "60", "--", "مع التحيات، محمد!"], env=env, timeout=60, check=True)
            wait(driver, "doc.querySelector('.sig-editor').textContent.endsWith('!')")
            line = driver.run(SIG_LINE)
            check("an Arabic signature line reads right to left, against the right edge",
                  line is not None and line["bang"] < line["first"] and abs(line["gap"]) < 4,
                  repr((line, driver.run("return document.querySelector('.sig-editor').innerHTML"))))
            # 5c. Blocks pasted to cover the window stay in the editor's box:
            # real clicks reach "+" and a tab, and again once the settings
            # reopen on the stored signature.
            driver.run("document.querySelector('.sig-list-actions button[aria-label=\"Add signature\"]').click(); return null;")
            wait(driver, "doc.querySelectorAll('.sig-item').length === 4")
            driver.run("document.querySelector('.sig-editor').focus(); return null;")
            put_on_clipboard(env, procs, tmp, "text/html", COVERING_PASTE.encode())
            press_chords(env, [["Control_L", "v"]], name="Settings")
            pasted = wait(driver, "doc.querySelector('.sig-editor').textContent.includes('Kind regards')")
            check("the covering blocks are pasted, fixed in place", pasted is True and "fixed" in driver.run(
                "return document.querySelector('.sig-editor').innerHTML"), repr(pasted))
            real_clicks_reach(driver, env, check, "while editing")
            driver.run(CLOSE_SETTINGS)
            check("the settings window closes", gone(driver, handle))
            driver.request("POST", s + "/window", {"handle": main_handle})
            stored = wait_for(lambda: "fixed" in open(sig_file).read() and open(sig_file).read(), timeout=10) or ""
            check("signatures.json keeps the pasted blocks", "Kind regards" in stored, stored[:300])
            handle = open_settings(driver, "signatures")
            if handle:
                wait(driver, "doc.querySelectorAll('.sig-item').length === 5")
                driver.run("document.querySelectorAll('.sig-item')[3].click(); return null;")
                shown = wait(driver, "doc.querySelector('.sig-editor').textContent.includes('Cover')")
                check("the reopened settings show the stored blocks", shown is True, repr(shown))
                for theme in ("light", "dark") if shots else ():
                    # The pasted blocks as each theme draws them, inside the editor.
                    os.makedirs(shots, exist_ok=True)
                    driver.run("const s = JSON.parse(localStorage.getItem('quorvane.settings') || '{}');"
                               "s.theme = arguments[0]; localStorage.setItem('quorvane.settings', JSON.stringify(s));"
                               "location.reload(); return null;", theme)
                    time.sleep(1.0)
                    wait(driver, "doc.querySelectorAll('.sig-item').length === 5")
                    driver.run("document.querySelectorAll('.sig-item')[3].click(); return null;")
                    time.sleep(0.5)
                    screenshot(driver, os.path.join(shots, f"settings-signature-pasted-blocks-{theme}.png"))
                real_clicks_reach(driver, env, check, "after reopening")
                driver.run(CLOSE_SETTINGS)
                check("the settings window closes", gone(driver, handle))
            driver.request("POST", s + "/window", {"handle": main_handle})

        # 5d. A signature that could not be saved (a file stands where the
        # configuration folder was) stays through one close of the window,
        # which the host sends again every half second; the person's second
        # close lets it go.
        handle = open_settings(driver, "signatures")
        check("the settings window opens for a save that fails", handle is not None)
        if handle:
            wait(driver, "doc.querySelectorAll('.sig-item').length === 5")
            config = os.path.join(env["XDG_CONFIG_HOME"], APP_ID)
            os.rename(config, config + ".away")
            try:
                open(config, "w").close()
                driver.run("document.querySelector('.sig-list-actions button[aria-label=\"Add signature\"]').click();"
                           " return null;")
                failed = wait(driver, "doc.querySelector('.settings-save-failure') !== null", ms=10000)
                check("the failed save is said in the window", failed is True, repr(failed))
                driver.run(CLOSE_SETTINGS)
                time.sleep(2.5)  # the host's request, four times again
                stays = handle in driver.request("GET", s + "/window/handles")["value"]
                check("closed once, the window stays with what could not be saved", stays)
            finally:
                os.remove(config)
                os.rename(config + ".away", config)
            if stays:
                driver.run(CLOSE_SETTINGS)
                check("closed a second time, the window goes", gone(driver, handle))
            driver.request("POST", s + "/window", {"handle": main_handle})

        # 6. "Check Now" in the settings window: the main window opens its
        # update dialog and runs a manual check (whatever the updater answers).
        before = set(driver.request("GET", s + "/window/handles")["value"])
        driver.run("window.__QUORVANE__.invoke('open_settings_window', {tab: 'updates'}); return null;")
        new = []
        deadline = time.time() + 20
        while time.time() < deadline and not new:
            new = [h for h in driver.request("GET", s + "/window/handles")["value"] if h not in before]
            time.sleep(0.2)
        if new:
            driver.request("POST", s + "/window", {"handle": new[0]})
            wait(driver, "[...doc.querySelectorAll('button')].some(b => b.textContent === 'Check Now')")
            click_text(driver, "button", "Check Now")
            driver.request("POST", s + "/window", {"handle": main_handle})
            heading = wait(driver, "doc.querySelector('.update-dialog h2') && "
                                   "doc.querySelector('.update-dialog h2').textContent !== 'Checking for Updates…'",
                           "doc.querySelector('.update-dialog h2').textContent", 40000)
            check("Check Now opens the main window's update dialog with the check's outcome",
                  heading in ("You're up to date", "Couldn't check for updates") or (heading or "").endswith(" is available"),
                  repr(heading))
            if shots:
                screenshot(driver, os.path.join(shots, "update-dialog.png"))
            driver.run("const b = [...document.querySelectorAll('.update-dialog button')].find(x => x.textContent === 'Close' ||"
                       " x.textContent === 'OK' || x.textContent === 'Not Now'); b && b.click(); return null;")
            driver.request("POST", s + "/window", {"handle": new[0]})
            driver.run(CLOSE_SETTINGS)
            # Gone before the next step opens the window again, which the
            # queued close would otherwise find.
            gone(driver, new[0])
            driver.request("POST", s + "/window", {"handle": main_handle})

        # 7. A second account, reached through a proxy, added in the settings
        # window; its edit with a password is saved, and the window closed
        # while the proxy holds the password's login check. Once the check
        # goes through, the main window lists the new name.
        proxy = LoginHoldingProxy(dc.port)
        servers.append(proxy)
        handle = open_settings(driver, "accounts")
        check("the settings window opens on Accounts", handle is not None)
        if handle:
            wait(driver, "doc.querySelector('.kind-btn')")
            click_text(driver, ".kind-btn", "Add Other IMAP Account")
            wait(driver, "doc.querySelector('.server-row')")
            driver.run(FIELD_BY_LABEL, "Email address", "club@example.test")
            driver.run(FIELD_BY_LABEL, "Password", PASSWORD)
            driver.run(FIELD_BY_LABEL, "Username", USER)
            driver.run(SET_FIELD, "input[aria-label='IMAP host']", "127.0.0.1")
            driver.run(SET_FIELD, "input[aria-label='IMAP port']", str(proxy.port))
            driver.run(SET_FIELD, "select[aria-label='IMAP security']", "none")
            driver.run(SET_FIELD, "input[aria-label='SMTP host']", "127.0.0.1")
            driver.run(SET_FIELD, "input[aria-label='SMTP port']", "1")
            driver.run(SET_FIELD, "select[aria-label='SMTP security']", "none")
            driver.run(FIELD_BY_LABEL, "Account label", "Club")
            click_text(driver, ".account-form button[type=submit]", "Add Account")
            check("the settings window closes after the add", gone(driver, handle, 30))
            driver.request("POST", s + "/window", {"handle": main_handle})
            names = wait(driver, "doc.querySelectorAll('.side-label').length > 0", "true") and driver.run(SIDEBAR_ACCOUNTS)
            check("the main window lists the added account", names == ["Work", "Club"], repr(names))

            handle = open_settings(driver, "accounts")
            wait(driver, "[...doc.querySelectorAll('.account-row')].some(r => r.textContent.includes('club@'))")
            driver.run("const r = [...document.querySelectorAll('.account-row')].find(r => r.textContent.includes('club@'));"
                       "r.querySelector('.account-edit').click(); return null;")
            wait(driver, "doc.querySelector('.account-editor')")
            driver.run(FIELD_BY_LABEL, "Description", "Chess Club")
            driver.run(FIELD_BY_LABEL, "Password", PASSWORD)
            proxy.hold = True
            click_text(driver, ".account-editor button[type=submit]", "Save")
            deadline = time.time() + 20
            while time.time() < deadline and not proxy.held:
                time.sleep(0.1)
            check("the edit's password check reaches the server and is held", proxy.held > 0)
            driver.run(CLOSE_SETTINGS)
            check("the settings window closes while the check is held", gone(driver, handle))
            driver.request("POST", s + "/window", {"handle": main_handle})
            proxy.release()
            names = wait(driver, "[...doc.querySelectorAll('.side-label')].some(e => e.textContent === 'Chess Club')",
                         "true") and driver.run(SIDEBAR_ACCOUNTS)
            check("the main window shows the name saved after its settings window closed",
                  names == ["Work", "Chess Club"], repr(names))

        if shots:
            os.makedirs(shots, exist_ok=True)
            for theme in ("light", "dark"):
                for tab in TABS:
                    # The window keeps its page: a reload takes the theme,
                    # the tab comes as the settings window's event.
                    driver.run("const [t] = arguments; const s = JSON.parse(localStorage.getItem('quorvane.settings') || '{}');"
                               "s.theme = t; localStorage.setItem('quorvane.settings', JSON.stringify(s));"
                               "location.reload(); return null;", theme)
                    time.sleep(1.0)
                    wait(driver, "window.__QUORVANE__ && doc.querySelector('.settings-tabs')")
                    driver.run("window.__QUORVANE__.invoke('open_settings_window', {tab: arguments[0]}); return null;", tab)
                    time.sleep(0.5)
                    wait(driver, "doc.querySelector('.settings-tabs button.on')")
                    if tab == "signatures":
                        click_text(driver, ".sig-empty button", "Create a Signature")
                        driver.run("const e = document.querySelector('.sig-editor'); if (e) { e.innerHTML = '<b>Mia Reader</b><div>Northwind Traders</div>';"
                                   " e.dispatchEvent(new Event('input', {bubbles: true})); } return null;")
                        # The selected entry reached with the keyboard, its focus ring drawn.
                        driver.run("document.querySelector('.sig-list-actions button').focus(); return null;")
                        press_chords(env, [["Shift_L", "Tab"]])
                    if tab == "accounts":
                        click_text(driver, ".account-edit", "Edit")
                    time.sleep(0.6)
                    screenshot(driver, os.path.join(shots, f"settings-{tab}-{theme}.png"))
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the settings run completed", False, str(e))
        show_driver_log(tmp)
        if dc:
            print(dc.log())
    finally:
        if driver:
            try:
                end_app(driver)
            except Exception:
                driver.close()
        tear_down(tmp, procs, driver, servers)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
