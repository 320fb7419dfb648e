#!/usr/bin/env python3
"""End-to-end run of the bridge's reading in the real executable.

A message longer than one part reaches the host whole, also when parts end
inside a surrogate pair; a call made while it travels is answered; a text
that is not valid JSON is answered with the reading failure, not as a
foreign page. A large answer reads as the same value as a small one, also
with a member named "__proto__", and calls answered out of order each get
their own answer. Large answers go through the web extension's shared
region: one larger than the region (which is then made anew) and many in a
row (when the page has not read far enough, the rest go as scripts) all
arrive whole and in order. Without the extension's file (the executable
alone in a folder) large answers go as scripts and read the same.

A page's calls are carried out in the order it made them, whatever their
sizes: a small call made after a large one sees what the large one did.
Events the page sends itself, large ones among small ones, arrive whole
and in the order sent, with and without the extension.

A page that loads again (the engine's own Reload) starts its bridge afresh:
a message the page before it left half sent in parts is dropped, and the
new page's first large calls read whole. So they do on a busy machine (two
busy loops a core) when the reload comes while a 40 MB call goes in parts:
the parts the page before it still posts reach the host after the new
page's commit, and never join the new page's.

Calls answered after a quiet longer than the engine keeps the JS context of
script messages (about 10 s; a model server holds them) are all answered,
and the app stays up for the calls after them.

Usage: e2e_bridge.py PATH/TO/quorvane
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from desktop_session import (Checks, ensure_session_bus, private_env,  # noqa: E402
                             show_driver_log, start_display, start_driver, tear_down)

LONG_ROUND = """
const done = arguments[arguments.length - 1];
const host = window.__QUORVANE__;
// Two signatures of emoji, one shifted by a character: part ends fall inside
// a surrogate pair in one of them whatever the message's head.
const sigs = [{id: 'a', name: 'A', html: '\\u{1F600}'.repeat(300000) + '\\u00e9'},
              {id: 'b', name: 'B', html: 'x' + '\\u{1F600}'.repeat(300000) + '\\u00e9'}];
const settings = {signatures: sigs, accountDefaults: {}, placeAboveQuote: false, matchFont: true};
let during = null;
const saving = host.invoke('save_signatures', {settings});
host.invoke('app_info', {}).then(v => { during = v.version; });
saving.then(() => host.invoke('get_signatures', {}))
  .then(got => done([true, {same: JSON.stringify(got.signatures) === JSON.stringify(sigs), during}]))
  .catch(e => done([false, String(e)]));
"""

# Large answers with a "__proto__" member, several at once, and small ones
# between them.
LARGE_ANSWERS = """
const done = arguments[arguments.length - 1];
const host = window.__QUORVANE__;
const sigs = [];
for (let i = 0; i < 60; i++) sigs.push({id: 's' + i, name: 'N' + i, html: '<p>' + 'x\u00e9\u2028'.repeat(40) + i + '</p>'});
const settings = {signatures: sigs, accountDefaults: {acc: 's2'}, placeAboveQuote: false, matchFont: true};
// Made by JSON.parse, so that "__proto__" is a member, not the prototype.
const proto = JSON.parse('{"__proto__":"s1","acc":"s2"}');
const out = {};
host.invoke('save_signatures', {settings})
  .then(() => Promise.all([host.invoke('get_signatures', {}), host.invoke('app_info', {}),
                           host.invoke('get_signatures', {}), host.invoke('nope', {}).catch(e => 'rejected: ' + e)]))
  .then(([a, info, b, missing]) => {
    Object.assign(out, {same: JSON.stringify(a.signatures) === JSON.stringify(sigs) && JSON.stringify(b) === JSON.stringify(a),
                        info: typeof info.version, missing});
    return host.invoke('save_signatures', {settings: {...settings, accountDefaults: proto}});
  })
  .then(() => host.invoke('get_signatures', {}))
  .then(a => done(Object.assign(out, {
    own: Object.prototype.hasOwnProperty.call(a.accountDefaults, '__proto__') && a.accountDefaults.__proto__ === 's1',
    plain: Object.getPrototypeOf(a.accountDefaults) === Object.prototype})))
  .catch(e => done({failed: String(e)}));
"""

HANDOVER = """
const done = arguments[arguments.length - 1];
const host = window.__QUORVANE__;
const sigsOf = (n, size) => Array.from({length: n}, (_, i) =>
  ({id: 'h' + i, name: 'H' + i, html: '<p>' + 'y\\u00e9\\u{1F600}'.repeat(size) + i + '</p>'}));
const save = sigs => host.invoke('save_signatures',
  {settings: {signatures: sigs, accountDefaults: {}, placeAboveQuote: false, matchFont: true}});
const same = (got, sigs) => JSON.stringify(got.signatures) === JSON.stringify(sigs);
(async () => {
  const small = sigsOf(40, 150);  // about 45 KB of JSON
  const big = sigsOf(40, 4000);   // about 1.1 MB: more than the first region holds
  const out = {};
  await save(small);
  out.first = same(await host.invoke('get_signatures', {}), small);
  await save(big);
  out.larger = same(await host.invoke('get_signatures', {}), big);
  await save(small);
  const order = [];
  const calls = Array.from({length: 40}, (_, i) =>
    host.invoke('get_signatures', {}).then(v => { order.push(i); return v; }));
  // The page busy meanwhile: the host answers into the ring faster than the
  // page reads, and what does not fit goes as scripts.
  await new Promise(r => setTimeout(r, 0));  // the calls leave the page
  const until = Date.now() + 300;
  while (Date.now() < until);
  const many = await Promise.all(calls);
  out.many = many.every(v => same(v, small));
  out.order = order.every((v, i) => v === i);
  done(out);
})().catch(e => done({failed: String(e)}));
"""

# Rows of calls made without waiting, large (over a part, read on a thread of
# the host's own) and small: the last reading must see the last save.
ORDER = """
const done = arguments[arguments.length - 1];
const host = window.__QUORVANE__;
const sigs = (tag, size) => [{id: tag, name: tag, html: '<p>' + 'z\u00e9'.repeat(size) + '</p>'}];
const save = (tag, size) => host.invoke('save_signatures',
  {settings: {signatures: sigs(tag, size), accountDefaults: {}, placeAboveQuote: false, matchFont: true}});
const get = () => host.invoke('get_signatures', {}).then(v => v.signatures.map(s => s.id).join());
const LARGE = 300000, SMALL = 10;
const rows = {
  'large then small': () => [save('L', LARGE), get()],
  'small then large': () => [save('S', SMALL), save('L', LARGE), get()],
  'many small after one large': () => [save('L', LARGE), ...Array.from({length: 12}, get)],
  'a small save after a large one': () => [save('L', LARGE), save('S', SMALL), get()],
};
(async () => {
  const out = {};
  for (const [name, row] of Object.entries(rows)) {
    await save('start', SMALL);
    const answers = await Promise.all(row());
    out[name] = [...answers.filter(a => typeof a === 'string'), 'then ' + await get()];
  }
  done(out);
})().catch(e => done({failed: String(e)}));
"""

ORDER_EXPECTED = {
    "large then small": ["L", "then L"],
    "small then large": ["L", "then L"],
    "many small after one large": ["L"] * 12 + ["then L"],
    "a small save after a large one": ["S", "then S"],
}


# The first part of a message for each of the part ids a page uses first, as
# a page that reloads mid-way through large calls leaves them.
HALF_SENT = """
const done = arguments[arguments.length - 1];
const channel = window.webkit.messageHandlers.quorvane;
(async () => {
  const answers = [];
  for (let id = 1; id <= 4; id++) {
    const part = '\\u0001' + id + ':{"token":' + JSON.stringify('h'.repeat(262144));
    answers.push(await channel.postMessage(part).then(String, e => String(e && e.message)));
  }
  done(answers);
})();
"""

# The new page's first large calls (each over a part), then a reading.
AFTER_RELOAD = """
const done = arguments[arguments.length - 1];
const host = window.__QUORVANE__;
const sigs = tag => [{id: tag, name: tag, html: '<p>' + tag.repeat(300000) + '</p>'}];
const save = tag => host.invoke('save_signatures',
  {settings: {signatures: sigs(tag), accountDefaults: {}, placeAboveQuote: false, matchFont: true}});
(async () => {
  const out = {};
  for (const tag of ['a', 'b']) {
    out[tag] = await save(tag).then(() => 'saved', e => 'failed: ' + String(e).slice(0, 200));
  }
  const got = await host.invoke('get_signatures', {});
  out.read = JSON.stringify(got.signatures) === JSON.stringify(sigs('b'));
  done(out);
})().catch(e => done({failed: String(e)}));
"""


# A call of `mb` megabytes (in parts) left under way: the script answers
# once its first part is posted.
LARGE_UNDER_WAY = """
const [mb, done] = arguments;
const host = window.__QUORVANE__;
window.__large = host.invoke('app_info', {filler: 'x'.repeat(mb * 1048576)});
done(true);
"""

# A large call (over eight parts), then a small one.
LARGE_CALL = """
const [mb, done] = arguments;
const host = window.__QUORVANE__;
const version = v => typeof v.version === 'string' && v.version !== '' ? 'answered' : 'no version';
(async () => {
  const out = {};
  out.large = await host.invoke('app_info', {filler: 'y'.repeat(mb * 1048576)})
    .then(version, e => 'failed: ' + String(e).slice(0, 200));
  out.small = await host.invoke('app_info', {}).then(version, e => 'failed: ' + String(e).slice(0, 200));
  done(out);
})().catch(e => done({failed: String(e)}));
"""


class BusyLoops:
    """Two busy loops for every core of the machine, as the other work of a
    loaded machine would be, while the block runs."""

    def __enter__(self):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                      for _ in range(2 * (os.cpu_count() or 2))]
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
        for p in self.procs:
            p.wait()


def reload_mid_large_call(driver, check):
    """On a busy machine, a reload 0.3 s and 1 s into a 40 MB call that
    goes in parts, then a 2 MB call of the new page: it reads whole. Each
    starts on a fresh page, so that the call under way is the page's first
    in parts, as the new page's is."""
    with BusyLoops():
        for delay in (0.3, 1.0):
            driver.reload()
            driver.run_async(LARGE_UNDER_WAY, 40)
            time.sleep(delay)
            driver.reload()
            got = driver.run_async(LARGE_CALL, 2)
            check(f"on a busy machine, after a reload {delay} s into a 40 MB call the next large call reads whole",
                  got == {"large": "answered", "small": "answered"}, repr(got)[:300])


# Calls to a model server that holds its answers: each is answered only once
# the server lets go.
HELD = """
const [url, n] = arguments;
const done = arguments[arguments.length - 1];
const host = window.__QUORVANE__;
window.__held = (window.__held || []).concat(Array.from({length: n}, () =>
  host.invoke('list_ai_models', {provider: 'ollama', baseUrl: url}).then(v => v.join(','), e => 'failed: ' + e)));
done(true);
"""

AFTER_HELD = """
const done = arguments[arguments.length - 1];
const host = window.__QUORVANE__;
(async () => {
  const held = await Promise.all(window.__held);
  window.__held = [];
  const after = [];
  for (let i = 0; i < 20; i++) after.push((await host.invoke('app_info', {})).version);
  let sigs = null;
  for (let i = 0; i < 5; i++) sigs = await host.invoke('get_signatures', {});
  done({held, after: after.every(v => typeof v === 'string' && v !== ''), sigs: Array.isArray(sigs.signatures)});
})().catch(e => done({failed: String(e)}));
"""


class HoldingModelServer:
    """Answers /api/tags in Ollama's format once `release` is called."""

    def __init__(self):
        self.arrived = 0
        self.gate = threading.Event()
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                outer.arrived += 1
                outer.gate.wait(120)
                data = json.dumps({"models": [{"name": "held"}]}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def release(self):
        self.gate.set()

    def close(self):
        self.gate.set()
        self.server.shutdown()
        self.server.server_close()


def late_answers(driver, check, generations=2, calls=3):
    """Holds `calls` calls, then after a quiet of 15 s as many more, and so
    on (the later ones sent after the engine made its context anew), and
    answers them all; every answer and the calls after them must arrive."""
    server = HoldingModelServer()
    try:
        for g in range(generations):
            driver.run_async(HELD, server.url, calls)
            deadline = time.time() + 30
            while server.arrived < calls * (g + 1) and time.time() < deadline:
                time.sleep(0.1)
            time.sleep(15)  # nothing crosses the bridge meanwhile
        check("the held calls reach the server", server.arrived == calls * generations, str(server.arrived))
        server.release()
        got = driver.run_async(AFTER_HELD)
    finally:
        server.close()
    check("every held call is answered after the quiet", got.get("held") == ["held"] * calls * generations,
          repr(got)[:300])
    check("calls after them are answered", got.get("after") is True and got.get("sigs") is True, repr(got)[:300])


# Events the page sends itself through the host, small and large ones in a
# row: each reaches the listener whole and in the order they were sent (a
# large one goes through the region as text when the extension serves the
# page, never as a script holding it).
EVENTS = """
const done = arguments[arguments.length - 1];
const host = window.__QUORVANE__;
const big = (n) => ({n, page: {messages: Array.from({length: 300}, (_, i) => ({id: String(i),
  subject: 'Gr\u00fc\u00dfe ' + n + ' ' + 'x'.repeat(300) + ' \ud83d\ude00'}))}});
const sent = [{n: 0}, big(1), {n: 2}, big(3), big(4), {n: 5}];
const got = [];
host.on(424242, 'qv-e2e-events', (e) => {
  got.push(e.payload);
  if (got.length < sent.length) return;
  host.off(424242);
  done({same: JSON.stringify(got) === JSON.stringify(sent), order: got.map((p) => p.n)});
});
for (const payload of sent)
  host.invoke('plugin:event|emit_to', {target: {kind: 'AnyLabel', label: host.label}, event: 'qv-e2e-events', payload});
"""

RAW = """
const [text, done] = arguments;
// The host's answer comes as the engine's error message.
window.webkit.messageHandlers.quorvane.postMessage(text).then(raw => done(JSON.parse(raw)), e => {
  try { done(JSON.parse(e.message)); } catch (_) { done(String(e)); }
});
"""


def descendants(pid):
    """The processes started under `pid`, at any depth."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parents.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    todo, seen = [pid], []
    while todo:
        for child in parents.get(todo.pop(), []):
            seen.append(child)
            todo.append(child)
    return seen


def region_maps(driver_pid):
    """(pid, name) of the processes under the driver that map a window's
    answer region (the host makes it once the page's web extension says it
    takes answers that way; the extension maps it with the first large
    answer that goes through it)."""
    names = []
    for pid in descendants(driver_pid):
        try:
            with open(f"/proc/{pid}/maps") as f:
                if "/memfd:quorvane-bridge" in f.read():
                    with open(f"/proc/{pid}/comm") as c:
                        names.append((pid, c.read().strip()))
        except OSError:
            pass
    return names


def main():
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-")
    procs = []
    driver = None
    try:
        env = private_env(tmp)
        env["NO_AT_BRIDGE"] = "1"
        env.pop("WAYLAND_DISPLAY", None)
        ensure_session_bus(env, procs)
        start_display(env, procs)
        driver = start_driver(env, tmp, procs)
        driver_pid = procs[-1].pid
        driver.new_session(binary)
        driver.request("POST", f"/session/{driver.session}/timeouts", {"script": 120000})

        # First, while the window's region is still the smallest.
        got = driver.run_async(HANDOVER)
        check("through the region: a large answer, a larger one, many in a row arrive whole",
              got.get("first") is True and got.get("larger") is True and got.get("many") is True, repr(got)[:300])
        check("many in a row arrive in order", got.get("order") is True, repr(got)[:300])
        mapped = region_maps(driver_pid)
        check("large answers go through the web extension",
              any(name != os.path.basename(binary)[:15] for _, name in mapped), repr(mapped))

        got = driver.run_async(EVENTS)
        check("large and small events arrive whole and in order",
              got.get("same") is True and got.get("order") == [0, 1, 2, 3, 4, 5], repr(got)[:300])

        ok, value = driver.run_async(LONG_ROUND)
        check("a message in parts arrives whole", ok and value.get("same") is True, repr(value)[:300])
        check("a call made meanwhile is answered", ok and bool(value.get("during")), repr(value)[:300])

        got = driver.run_async(LARGE_ANSWERS)
        check("large answers arrive whole, each to its own call",
              got.get("same") is True and got.get("info") == "string", repr(got)[:300])
        check("a member named __proto__ stays a member",
              got.get("own") is True and got.get("plain") is True, repr(got)[:300])
        check("a failure among them stays the host's text",
              got.get("missing") == "rejected: Command nope not found", repr(got)[:300])

        for text in ['{"token":"x","cmd":"app_info","n":1e400}', '{"a":1,"a":2}',
                     '[' * 200 + ']' * 200, '{"token":"x","cmd":"app']:
            answer = driver.run_async(RAW, text)
            error = answer.get("error", "") if isinstance(answer, dict) else str(answer)
            check(f"unreadable message {text[:24]!r} says so",
                  error.startswith("the host bridge could not read the message: "), repr(answer))
        # A string cut inside a surrogate pair, as JSON.stringify writes it,
        # still reads (the lone half as U+FFFD): it gets as far as the token.
        for text in ['{"token":"x","cmd":"app_info"}', '{"token":"x","cmd":"app_info","s":"\\ud83d"}',
                     '{"token":"x","cmd":"app_info","s":"a\\udc00b"}']:
            answer = driver.run_async(RAW, text)
            check(f"a readable message of another page is foreign: {text[30:]!r}",
                  isinstance(answer, dict)
                  and answer.get("error") == "the host bridge answers only the application's own page",
                  repr(answer))

        got = driver.run_async(ORDER)
        for name, expected in ORDER_EXPECTED.items():
            check(f"in call order: {name}", got.get(name) == expected, repr(got.get(name, got))[:300])

        # A reload while large messages were under way in parts.
        half = driver.run_async(HALF_SENT)
        check("the half-sent messages' parts were taken",
              all('"ok":true' in a for a in half), repr(half)[:300])
        driver.reload()
        got = driver.run_async(AFTER_RELOAD)
        check("after a reload mid-parts, the new page's large calls read whole",
              got.get("a") == "saved" and got.get("b") == "saved" and got.get("read") is True, repr(got)[:300])

        reload_mid_large_call(driver, check)

        late_answers(driver, check)

        # The executable alone, without its web extension beside it.
        driver.close()
        # (A process of the first run that has not ended yet is not counted.)
        earlier = {pid for pid, _ in region_maps(driver_pid)}
        alone = os.path.join(tmp, "alone")
        os.makedirs(alone)
        shutil.copy2(binary, alone)
        driver.new_session(os.path.join(alone, os.path.basename(binary)))
        got = driver.run_async(LARGE_ANSWERS)
        check("without the extension large answers arrive whole",
              got.get("same") is True and got.get("own") is True, repr(got)[:300])
        got = driver.run_async(EVENTS)
        check("without the extension large events arrive whole and in order",
              got.get("same") is True and got.get("order") == [0, 1, 2, 3, 4, 5], repr(got)[:300])
        mapped = [m for m in region_maps(driver_pid) if m[0] not in earlier]
        check("without the extension no region is made: they go as scripts", mapped == [], repr(mapped))
    except Exception as e:  # noqa: BLE001
        check("run", False, repr(e))
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
