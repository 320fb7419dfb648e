#!/usr/bin/env python3
"""Bridge benchmark in the real executable (Xvfb + WebKitWebDriver).

1. A small call while a 50 MB message is read: the latency of `app_info`
   sent 20 ms after a 50 MB call, beside the same call alone (the floor).
2. A warm answer of about 43 KB of JSON (`get_signatures` after saving 200
   signatures), timed in the page, beside `app_info` (the floor, a tiny
   answer), and the page's own JSON.parse of the same text.

Prints the median of 7 runs of each, the floor and the ratio.
Usage: bridge_page.py PATH/TO/quorvane
"""
import os
import shutil
import statistics
import sys
import tempfile

sys.dont_write_bytecode = True
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from desktop_session import ensure_session_bus, private_env, start_driver, start_xvfb, stop  # noqa: E402

RUNS = int(os.environ.get("QV_BENCH_RUNS", "7"))

CONCURRENT = """
const done = arguments[arguments.length - 1];
const host = window.__QUORVANE__;
const big = 'A'.repeat(50 * 1000 * 1000);
const alone0 = performance.now();
host.invoke('app_info', {}).then(() => {
  const alone = performance.now() - alone0;
  const b0 = performance.now();
  let small = null;
  const bigCall = host.invoke('app_info', {pad: big}).then(() => performance.now() - b0, e => 'refused: ' + e);
  setTimeout(() => {
    const s0 = performance.now();
    host.invoke('app_info', {}).then(() => { small = performance.now() - s0; });
  }, 20);
  bigCall.then(b => done([alone, small, b]));
});
"""

PAGE = """
const done = arguments[arguments.length - 1];
const host = window.__QUORVANE__;
const sigs = [];
for (let i = 0; i < 200; i++)
  sigs.push({id: 'sig-' + i, name: 'Signature number ' + i, html: '<p>Regards,<br>Person ' + i + ' at example.com with a longer line of text that fills the signature out to size</p>'});
host.invoke('save_signatures', {settings: {signatures: sigs, accountDefaults: {}, placeAboveQuote: false, matchFont: true}})
  .then(async () => {
    await host.invoke('get_signatures', {});  // warm
    const page = [], floor = [], parse = [];
    let size = 0;
    for (let i = 0; i < 20; i++) {
      let t = performance.now();
      const v = await host.invoke('get_signatures', {});
      page.push(performance.now() - t);
      const text = JSON.stringify(v);
      size = text.length;
      t = performance.now();
      JSON.parse(text);
      parse.push(performance.now() - t);
      t = performance.now();
      await host.invoke('app_info', {});
      floor.push(performance.now() - t);
    }
    const med = a => a.sort((x, y) => x - y)[a.length >> 1];
    done([med(page), med(floor), med(parse), size]);
  }, e => done(['failed', String(e)]));
"""


def main():
    binary = os.path.abspath(sys.argv[1])
    tmp = tempfile.mkdtemp(prefix="qv-bench-")
    procs = []
    driver = None
    try:
        env = private_env(tmp)
        env["NO_AT_BRIDGE"] = "1"
        env.pop("WAYLAND_DISPLAY", None)
        ensure_session_bus(env, procs)
        xvfb, display = start_xvfb(env)
        procs.append(xvfb)
        env["DISPLAY"] = display
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        driver.request("POST", f"/session/{driver.session}/timeouts", {"script": 120000})
        alone, small, big = [], [], []
        for _ in range(RUNS):
            a, s, b = driver.run_async(CONCURRENT)
            alone.append(a)
            small.append(s if s is not None else float("nan"))
            big.append(b)
        m_alone, m_small = statistics.median(alone), statistics.median(small)
        print("runs:", [round(x) for x in small], [round(x) for x in alone])
        print(f"small call during a 50 MB message: median {m_small:.1f} ms, floor (alone) {m_alone:.1f} ms, "
              f"ratio {m_small / m_alone:.1f}; the 50 MB call itself: {sorted(big)[len(big) // 2]}")
        pages, floors, parses = [], [], []
        for _ in range(RUNS):
            p, f, j, size = driver.run_async(PAGE)
            pages.append(p)
            floors.append(f)
            parses.append(j)
        mp, mf, mj = statistics.median(pages), statistics.median(floors), statistics.median(parses)
        print(f"{size} bytes answer: median {mp:.2f} ms, floor (app_info) {mf:.2f} ms, ratio {mp / mf:.1f}; "
              f"JSON.parse in the page {mj:.2f} ms")
    finally:
        if driver:
            driver.close()
        stop(procs)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
