#!/usr/bin/env python3
"""End-to-end run of the AI features on the real executable, against a real
Dovecot and a local model server speaking Ollama's HTTP format (/api/tags,
/api/chat) on a private loopback port:

  AI off: Summarize shows the set-up note -> the AI settings are saved
  (Ollama, the local server's address, a listed model) -> Summarize shows
  the model's summary under the subject, as text -> Reply, Draft with AI:
  the drafted reply goes into the compose editor above the quote, as text,
  and Undo takes it back.

Every reply of the model server carries an `<img src=x onerror=...>`: it
must show as those characters and never become an element.

With QV_SCREENSHOTS=<folder> it also saves the AI tab, a summary and the
drafting row in the light and the dark theme there.

Usage: e2e_ai.py PATH/TO/quorvane
"""
import json
import os
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (INVOKE, SET_THEME, Checks, Page, session_env, show_driver_log, start_display,  # noqa: E402
                             start_driver, tear_down, wait_for)
from mail_session import Dovecot, message, rfc_date, seed_account  # noqa: E402

MODEL = "e2e-writer"
# What a page would run if it took the reply as markup.
HOSTILE = "<img src=x onerror=\"document.title='pwned'\">"
SUMMARY = "Ann shares the quarterly numbers.\n• Revenue is up 12 percent " + HOSTILE + "\n• Reply by Friday"
REPLY = "Hi Ann,\nThanks, the numbers look good " + HOSTILE + " & I'll reply by Friday."


class ModelServer:
    """A model server in Ollama's format: lists one model, answers chats by
    the kind of request (summary or draft), and keeps every request."""

    def __init__(self):
        self.requests = []
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self, body):
                data = json.dumps(body).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                outer.requests.append(("GET", self.path, None))
                if self.path == "/api/tags":
                    return self.answer({"models": [{"name": MODEL}, {"name": "e2e-other"}]})
                self.send_error(404)

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = json.loads(self.rfile.read(length) or b"{}")
                outer.requests.append(("POST", self.path, body))
                if self.path != "/api/chat":
                    return self.send_error(404)
                system = next((m["content"] for m in body.get("messages", []) if m["role"] == "system"), "")
                if system.startswith("You summarize email"):
                    text = SUMMARY
                elif system.startswith("You write email"):
                    text = REPLY
                else:
                    text = "ready"
                self.answer({"model": body.get("model"), "message": {"role": "assistant", "content": text}, "done": True})

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def chats(self):
        return [b for (m, p, b) in self.requests if m == "POST" and p == "/api/chat"]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def seed(dc):
    dc.deliver("INBOX", message("Quarterly numbers", "Ann Lee <ann@northwind.test>",
                                "Hi Mia,\r\nThe quarterly numbers are in: revenue is up 12 percent.\r\n"
                                "Could you reply by Friday?\r\nAnn", rfc_date(1, 10), message_id="<q-1@northwind.test>",
                                html="<p>Hi Mia,</p><p>The <b>quarterly numbers</b> are in: revenue is up 12 percent.</p>"
                                     "<p>Could you reply by Friday?</p><p>Ann</p>"))
    dc.deliver("INBOX", message("Lunch on Friday?", "Bob Stone <bob@contoso.test>",
                                "Are you free for lunch on Friday?", rfc_date(0, 8)))


def click_row(driver, subject):
    return driver.run("const [s] = arguments; const el = [...document.querySelectorAll('.list-rows .msg-subject')]"
                      ".find(e => e.textContent === s); if (!el) return false; el.click(); return true;", subject)


def js(driver, expr):
    return driver.run("return (" + expr + ");")


def open_message(driver, subject):
    if not wait_for(lambda: click_row(driver, subject), timeout=30, step=0.3):
        return False
    return wait_for(lambda: js(driver, "document.querySelector('.reader-subject')?.textContent") == subject, timeout=20)


def set_theme(driver, theme):
    driver.run(SET_THEME, theme)


def settings_window(driver, page, through_reader=False):
    """Opens the settings window on the AI tab (or brings it forward), with
    the reader's Set Up AI… button or the host command, and switches to it;
    answers whether it was found."""
    if through_reader:
        driver.run("document.querySelector('.ai-summary-setup-btn').click(); return null;")
    else:
        driver.run_async(INVOKE, "open_settings_window", {"tab": "ai"})

    def find():
        here = page.current()
        for h in page.handles():
            page.switch(h)
            if js(driver, "window.__QUORVANE__?.label") == "settings":
                return True
        page.switch(here)
        return False
    return wait_for(find, timeout=20, step=0.5)


def ai_tab(driver, page, model, env, shots, check):
    """Sets AI up the way a user does, in the settings window's AI tab:
    On this computer, Ollama, the server's address, Load Models, a model,
    Test. Answers whether the tab was there to use."""
    main_handle = page.current()
    found = settings_window(driver, page, through_reader=True)
    check("Set Up AI… opens the settings window", bool(found))
    if not found:
        return False
    tab = wait_for(lambda: js(driver, "document.querySelector('.settings-tabs [aria-selected=true]')?.textContent"), timeout=20)
    check("the settings window shows the AI tab", tab == "AI", repr(tab))
    off = wait_for(lambda: js(driver, "document.querySelector('[aria-label=\"AI model source\"] [aria-checked=true]')"
                                      "?.textContent"), timeout=20)
    check("the AI tab opens with AI off", off == "Off", repr(off))
    if shots:
        time.sleep(0.6)
        page.screenshot(os.path.join(shots, "ai-tab-off-light.png"))
    driver.run("[...document.querySelectorAll('[aria-label=\"AI model source\"] button')]"
               ".find(b => b.textContent === 'On this computer').click(); return null;")
    page.click('input[name="ai-tool"][value="ollama"]')
    page.type('input[aria-label="Server"]', model.url)
    page.click('.ai-model .plain-btn')
    status = wait_for(lambda: (js(driver, "document.querySelector('.ai-status.ok, .ai-status.error')?.textContent") or None),
                      timeout=20)
    check("Load Models lists the local server's models", status == "Connected. 2 models available.", repr(status))
    driver.run("const s = document.querySelector('select[aria-label=\"Model\"]'); s.value = arguments[0];"
               "s.dispatchEvent(new Event('change', {bubbles: true})); return null;", MODEL)
    driver.run("[...document.querySelectorAll('.ai-test button')].find(b => b.textContent === 'Test').click(); return null;")
    tested = wait_for(lambda: "replied" in (js(driver, "document.querySelector('.ai-status')?.textContent") or "")
                      or js(driver, "!!document.querySelector('.ai-status.error')"), timeout=20)
    status = js(driver, "document.querySelector('.ai-status')?.textContent")
    check("Test shows the model's reply", tested and status == "Working. The model replied: \u201cready\u201d", repr(status))
    path = os.path.join(env["XDG_CONFIG_HOME"], "com.quorvane.app", "ai.json")
    saved = wait_for(lambda: os.path.exists(path) and json.load(open(path)).get("model") == MODEL and json.load(open(path)),
                     timeout=10)
    check("ai.json holds the chosen provider, server and model",
          saved == {"provider": "ollama", "model": MODEL, "baseUrl": model.url}, repr(saved))
    if shots:
        for theme in ("light", "dark"):
            set_theme(driver, theme)
            driver.reload()
            wait_for(lambda: js(driver, "!!document.querySelector('.ai-cards')"), timeout=20)
            time.sleep(0.8)
            page.screenshot(os.path.join(shots, f"ai-tab-{theme}.png"))
        set_theme(driver, "light")
    try:
        driver.run("window.__QUORVANE__.invoke('plugin:window|destroy', {label: window.__QUORVANE__.label}); return null;")
    except RuntimeError:
        pass
    page.switch(main_handle)
    return True


def summarize(driver):
    driver.run("document.querySelector('button[title=\"Summarize with AI\"]').click(); return null;")


def main():
    binary = os.path.abspath(sys.argv[1])
    shots = os.environ.get("QV_SCREENSHOTS")
    if shots:
        os.makedirs(shots, exist_ok=True)
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-ai-")
    procs = []
    driver = None
    dc = None
    model = ModelServer()
    try:
        env = session_env(tmp, procs)
        dc = Dovecot()
        seed(dc)
        seed_account(env, dc)
        start_display(env, procs)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        page = Page(driver)

        # 1. AI off: the panel asks to set AI up, and nothing is sent.
        check("the message opens in the reader", open_message(driver, "Quarterly numbers"))
        summarize(driver)
        setup = wait_for(lambda: js(driver, "document.querySelector('.ai-summary.setup')?.textContent"), timeout=15)
        check("with AI off, Summarize asks to set AI up", bool(setup) and "Choose an AI model to summarize mail." in setup
              and "Set Up AI…" in setup, repr(setup))
        check("no request reached the model server while AI is off", model.chats() == [], repr(model.requests))
        if shots:
            time.sleep(0.6)
            page.screenshot(os.path.join(shots, "ai-summary-setup-light.png"))

        # 2. The AI settings: Ollama at the local server, with its model,
        #    set in the settings window's AI tab; the host answers the same.
        ai_tab(driver, page, model, env, shots, check)
        ok, settings = driver.run_async(INVOKE, "get_ai_settings", {})
        check("the host reads the saved AI settings", ok and settings == {"provider": "ollama", "model": MODEL, "baseUrl": model.url},
              repr(settings))
        requests_before = len(model.chats())
        driver.run("document.querySelector('button[title=\"Close Summary\"]').click(); return null;")

        # 3. A summary under the subject, as text.
        summarize(driver)
        text = wait_for(lambda: js(driver, "document.querySelector('.ai-summary.done .ai-summary-text')?.textContent"),
                        timeout=30)
        check("the summary shows the model's reply as text", text == SUMMARY, repr(text))
        check("markup in the reply makes no element and runs nothing",
              js(driver, "document.querySelectorAll('.ai-summary img').length") == 0
              and js(driver, "document.title") != "pwned", repr(js(driver, "document.querySelector('.ai-summary').innerHTML")))
        check("the panel sits under the subject",
              js(driver, "!!document.querySelector('.reader-subject + .ai-summary')") is True)
        chats = model.chats()[requests_before:]
        first = chats[0] if chats else {}
        msgs = {m["role"]: m["content"] for m in first.get("messages", [])}
        check("the summary request carries the system text and the quoted message",
              first.get("model") == MODEL and msgs.get("system", "").startswith("You summarize email")
              and msgs.get("user", "").startswith("Summarize this email.\n\n--- Email ---\nFrom: Ann Lee <ann@northwind.test>")
              and "revenue is up 12 percent" in msgs.get("user", ""), repr(first)[:600])
        pressed = js(driver, "document.querySelector('button[title=\"Summarize with AI\"]').classList.contains('on')")
        check("the Summarize button is pressed while the panel shows", pressed is True)
        # Away and back: the summary returns from memory, no new request.
        open_message(driver, "Lunch on Friday?")
        gone = js(driver, "document.querySelector('.ai-summary') === null")
        open_message(driver, "Quarterly numbers")
        back = wait_for(lambda: js(driver, "document.querySelector('.ai-summary-text')?.textContent"), timeout=10)
        check("another message shows no panel; coming back shows the summary without a request",
              gone is True and back == SUMMARY and len(model.chats()) == requests_before + 1,
              repr((gone, back, len(model.chats()))))
        if shots:
            time.sleep(0.8)
            page.screenshot(os.path.join(shots, "ai-summary-light.png"))

        # 4. Reply, then Draft with AI: the reply goes in above the quote.
        main_handle = page.current()
        before = set(page.handles())
        page.click('button[title="Reply (R)"]')
        new = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
        check("Reply opens a compose window", bool(new))
        if new:
            page.switch(new[0])
            page.wait_find(".compose-body blockquote")
            page.click('button[title="Draft with AI"]')
            placeholder = wait_for(lambda: js(driver, "document.querySelector('.ai-draft-form input')?.placeholder"), timeout=10)
            check("the drafting row opens with the reply's placeholder", placeholder == "What should the reply say? (optional)",
                  repr(placeholder))
            focused = js(driver, "document.activeElement === document.querySelector('.ai-draft-form input')")
            check("the instruction takes the focus", focused is True)
            page.type(".ai-draft-form input", "say the numbers look good\ue007")
            drafted = wait_for(lambda: "the numbers look good" in (js(driver, "document.querySelector('.compose-body').textContent") or ""),
                               timeout=30)
            body_text = js(driver, "document.querySelector('.compose-body').innerText")
            check("the draft goes into the editor", drafted, repr(body_text))
            check("the draft's markup shows as text and runs nothing",
                  js(driver, "document.querySelectorAll('.compose-body img').length") == 0 and HOSTILE in (body_text or "")
                  and js(driver, "document.title") != "pwned", repr(js(driver, "document.querySelector('.compose-body').innerHTML")))
            order = js(driver, "(() => { const b = document.querySelector('.compose-body');"
                               "const t = b.textContent; return [t.indexOf('Hi Ann'), t.indexOf('revenue is up')]; })()")
            check("the draft stands above the quoted message", order and 0 <= order[0] < order[1], repr(order))
            draft = model.chats()[-1]
            dm = {m["role"]: m["content"] for m in draft.get("messages", [])}
            check("the drafting request: a reply with no subject, quoting the original",
                  dm.get("user", "").startswith("Write the user's reply to this email.\n\nThe user: Mia Reader <reader@example.test>")
                  and "What the user wants to say: say the numbers look good" in dm.get("user", "")
                  and "--- Original email ---\nFrom: Ann Lee <ann@northwind.test>" in dm.get("user", "")
                  and "Reply with only the text of the message, with no subject line." in dm.get("system", ""),
                  repr(draft)[:800])
            subject = js(driver, "document.querySelector('input[aria-label=\"Subject\"]').value")
            check("a reply keeps its subject", subject == "Re: Quarterly numbers", repr(subject))
            redraft = js(driver, "document.querySelector('.ai-draft-form .primary-btn').textContent")
            check("the button now reads Redraft", redraft == "Redraft", repr(redraft))
            if shots:
                time.sleep(0.8)
                page.screenshot(os.path.join(shots, "ai-draft-light.png"))
            driver.run("[...document.querySelectorAll('.ai-draft .link-btn')].find(b => b.textContent === 'Undo').click();"
                       "return null;")
            undone = wait_for(lambda: "the numbers look good" not in js(driver, "document.querySelector('.compose-body').textContent"),
                              timeout=10)
            check("Undo takes the draft back, the quote stays",
                  undone and "revenue is up" in js(driver, "document.querySelector('.compose-body').textContent"))
            try:
                driver.run("window.__QUORVANE__.invoke('plugin:window|destroy', {label: window.__QUORVANE__.label}); return null;")
            except RuntimeError:
                pass
            page.switch(main_handle)

        # 5. Dark: the same views in the other palette, for the pictures.
        if shots:
            set_theme(driver, "dark")
            driver.reload()
            time.sleep(1.0)
            open_message(driver, "Quarterly numbers")
            summarize(driver)
            wait_for(lambda: js(driver, "document.querySelector('.ai-summary-text')"), timeout=30)
            time.sleep(0.8)
            page.screenshot(os.path.join(shots, "ai-summary-dark.png"))
            before = set(page.handles())
            page.click('button[title="Reply (R)"]')
            new = wait_for(lambda: [h for h in page.handles() if h not in before], timeout=20)
            if new:
                page.switch(new[0])
                page.wait_find(".compose-body blockquote")
                page.click('button[title="Draft with AI"]')
                page.type(".ai-draft-form input", "say the numbers look good\ue007")
                wait_for(lambda: "the numbers look good" in js(driver, "document.querySelector('.compose-body').textContent"),
                         timeout=30)
                time.sleep(0.8)
                page.screenshot(os.path.join(shots, "ai-draft-dark.png"))
                try:
                    driver.run("window.__QUORVANE__.invoke('plugin:window|destroy', {label: window.__QUORVANE__.label});"
                               "return null;")
                except RuntimeError:
                    pass
                page.switch(main_handle)
        # 6. A typed API key stays in its password field: never in local
        #    storage. (It changes the provider, so it comes last.)
        if settings_window(driver, page):
            wait_for(lambda: js(driver, "!!document.querySelector('.ai-cards')"), timeout=20)
            driver.run("[...document.querySelectorAll('[aria-label=\"AI model source\"] button')]"
                       ".find(b => b.textContent === 'API key').click(); return null;")
            page.type('input[aria-label="API key"]', "sk-e2e-not-a-key")
            field = js(driver, "(() => { const k = document.querySelector('input[aria-label=\"API key\"]');"
                               "return [k.type, k.autocomplete, k.value]; })()")
            stored = js(driver, "JSON.stringify(Object.entries(localStorage))")
            check("the API key field is a password field without autocompletion, and the key is not in local storage",
                  field == ["password", "off", "sk-e2e-not-a-key"] and "sk-e2e" not in stored, repr((field, stored[:300])))
            if shots:
                time.sleep(0.8)
                page.screenshot(os.path.join(shots, "ai-tab-key-dark.png"))
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the AI run completed", False, str(e))
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver, [dc, model])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
