#!/usr/bin/python3
"""Starts Quorvane on the demo mailbox: a private profile (own XDG folders,
own Secret Service on a private session bus), a private Dovecot seeded with
the sample mail, a local SMTP sink, and the app with the demo account added.
Everything stops and its files are removed when the app exits.

  run_demo.py QUORVANE_BINARY [app arguments...]
"""
import os
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import demo_mailbox  # noqa: E402


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary, args = sys.argv[1], sys.argv[2:]
    if os.geteuid() != 0:
        sys.exit("demo: the private Dovecot runs its mail processes as nobody, which needs root (as the tests do)")
    # The X server's cookie stays where the caller's session keeps it: the
    # profile's HOME is a fresh folder.
    xauthority = os.environ.get("XAUTHORITY") or os.path.expanduser("~/.Xauthority")
    box = demo_mailbox.DemoMailbox(tempfile.mkdtemp(prefix="quorvane-demo-"))
    print("demo: starting the private keyring, Dovecot and the SMTP sink…", flush=True)
    box.start()
    try:
        env = box.env
        env.setdefault("GDK_BACKEND", "x11")
        if os.path.exists(xauthority):
            env["XAUTHORITY"] = xauthority
        n = sum(box.counts.values())
        folders = ", ".join(f"{k} {v}" for k, v in box.counts.items())
        print(f"demo: {n} messages ({folders}) for {demo_mailbox.DISPLAY_NAME} <{demo_mailbox.EMAIL}>", flush=True)
        print(f"demo: mail you send is kept in {box.outbox}, which goes away with the demo", flush=True)
        app = subprocess.Popen([binary, *args], env=env)
        # Ctrl+C and termination reach the app; the clean-up below follows its exit.
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, lambda s, _f: app.send_signal(s))
        status = app.wait()
    finally:
        box.stop()
        print("demo: stopped and cleaned up", flush=True)
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
