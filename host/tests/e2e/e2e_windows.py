#!/usr/bin/env python3
"""End-to-end test of window placement and zoom on the real executable.

Two runs, each on its own private Xvfb (no window manager, so requested
positions are applied as they stand) with private XDG folders:

- default scale: a zoom step sent as the menu's accelerator key rewrites
  zoom.json in the configuration folder and is applied again after a
  restart; then compose windows cascade over the main window;
- GDK_SCALE=2: the same cascade, checked in physical pixels.

Window positions are read from the X server (xwininfo), never through the
program itself.

Usage: e2e_windows.py PATH/TO/quorvane
"""
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import (INVOKE, WAIT_VERSION, Checks, end_app, ensure_session_bus, press,  # noqa: E402
                             private_env, show_driver_log, start_display, start_driver, tear_down, toplevels,
                             wait_for)

# The main window is put at this physical rectangle before compose windows open.
MAIN_PHYSICAL = (200, 100, 2400, 1600)
COMPOSE_INNER = (760, 640)
CASCADE_STEP = 24  # logical pixels

WAIT_INNER = """
const [w, done] = arguments;
const t0 = Date.now();
(function poll() {
  if (window.innerWidth === w || Date.now() - t0 > 10000) return done(window.innerWidth);
  setTimeout(poll, 50);
})();
"""


def expected_cascade(scale, count):
    """Physical top-left corners of `count` compose windows opened one after another."""
    X, Y, W, H = MAIN_PHYSICAL
    corners = []
    for n in range(count):
        step = CASCADE_STEP * (n % 8)
        x = X / scale + max(0, (W / scale - COMPOSE_INNER[0]) * 0.5) + step
        y = Y / scale + max(0, (H / scale - COMPOSE_INNER[1]) * 0.5) + step
        corners.append((round(x * scale), round(y * scale)))
    return corners


def find_zoom_file(root):
    for dirpath, _, files in os.walk(root):
        if "zoom.json" in files:
            return os.path.join(dirpath, "zoom.json")
    return None


def read_zoom(root):
    path = find_zoom_file(root)
    if not path:
        return None
    with open(path, "rb") as f:
        return f.read()


def run(binary, scale, check):
    tmp = tempfile.mkdtemp(prefix="qv-e2e-win-")
    procs = []
    driver = None
    tag = f"[scale {scale}] "
    try:
        env = private_env(tmp)
        env["NO_AT_BRIDGE"] = "1"
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("GDK_DPI_SCALE", None)
        if scale == 1:
            env.pop("GDK_SCALE", None)
        else:
            env["GDK_SCALE"] = str(scale)
        ensure_session_bus(env, procs)
        start_display(env, procs, "3200x2000x24")

        driver = start_driver(env, tmp, procs)
        config = env["XDG_CONFIG_HOME"]

        if scale == 1:
            # Zoom: one step in from the natural size, kept across a restart
            # (the next step in starts from the kept factor, not from 1).
            driver.new_session(binary)
            driver.run_async(WAIT_VERSION)
            inner = driver.run_async(WAIT_INNER, 1440)
            press(env, ["Control_L", "equal"])
            wait_for(lambda: read_zoom(config) == b"1.1")
            kept = read_zoom(config)
            check(tag + "Ctrl+= writes the next zoom step to zoom.json", kept == b"1.1", repr(kept))
            zoomed = driver.run_async(WAIT_INNER, round(inner / 1.1))
            check(tag + "the zoom step applies to the open window", zoomed == round(inner / 1.1),
                  repr((inner, zoomed)))
            end_app(driver)

            driver.new_session(binary)
            driver.run_async(WAIT_VERSION)
            restored = driver.run_async(WAIT_INNER, round(inner / 1.1))
            check(tag + "the zoom factor is applied again after a restart", restored == round(inner / 1.1),
                  repr((inner, restored)))
            press(env, ["Control_L", "equal"])
            wait_for(lambda: read_zoom(config) == b"1.2")
            kept = read_zoom(config)
            check(tag + "the next step after a restart starts from the kept factor", kept == b"1.2", repr(kept))
            press(env, ["Control_L", "0"])
            wait_for(lambda: read_zoom(config) == b"1")
            kept = read_zoom(config)
            check(tag + "Ctrl+0 writes the natural size as 1", kept == b"1", repr(kept))
        else:
            driver.new_session(binary)
            driver.run_async(WAIT_VERSION)

        # Cascade: the main window at a known physical rectangle, then compose
        # windows one after another.
        X, Y, W, H = MAIN_PHYSICAL
        driver.request("POST", f"/session/{driver.session}/window/rect",
                       {"x": X // scale, "y": Y // scale, "width": W // scale, "height": H // scale})
        placed = wait_for(lambda: ("Quorvane", W, H, X, Y) in [t[:5] for t in toplevels(env)])
        check(tag + "the main window sits at the physical rectangle asked for", placed,
              repr([t for t in toplevels(env) if t[0] == "Quorvane"]))

        count = 4
        want = expected_cascade(scale, count)
        for n in range(count):
            ok, value = driver.run_async(INVOKE, "open_compose_window", {"id": f"cascade{n}"})
            if not ok:
                check(tag + f"compose window {n} opens", False, repr(value))
                break
            got = wait_for(lambda: [(t[3], t[4]) for t in toplevels(env) if t[0] == "New Message"]
                           if len([t for t in toplevels(env) if t[0] == "New Message"]) == n + 1 else None)
            corners = sorted(got or [])
            check(tag + f"compose window {n + 1} cascades to {want[n]} physical", corners == sorted(want[:n + 1]),
                  repr((corners, want[:n + 1])))
            # The width is the inner width; the height also holds the menu bar.
            sizes = {(t[1], t[2]) for t in toplevels(env) if t[0] == "New Message"}
            check(tag + f"compose window {n + 1} is {COMPOSE_INNER[0]} logical pixels wide", len(sizes) == 1 and all(
                w == COMPOSE_INNER[0] * scale and h >= COMPOSE_INNER[1] * scale for w, h in sizes), repr(sizes))
    except Exception as e:  # a broken environment is a failure, with its reason
        check(tag + "the run completed", False, str(e))
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver)


def main():
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    for scale in (1, 2):
        run(binary, scale, check)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
