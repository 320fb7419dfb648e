#!/usr/bin/env python3
"""End-to-end run of what a compose window keeps in the host when its body
is larger than the bridge reads at once (256 KiB): the body (a long quoted
text, as a pasted one would be) is set, then three small files are picked.
The window hands over its form (large) and each file (small) in that order,
and the host must take them in that order: after the page starts again the
three files come back and no note asks to attach them again.

Usage: e2e_compose_keep.py PATH/TO/quorvane
"""
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compose_handshake import compose_round  # noqa: E402
from desktop_session import (INVOKE, WAIT_BRIDGE, Checks, Page, add_test_account, desktop_env,  # noqa: E402
                             show_driver_log, start_driver, tear_down, wait_for)
from mail_servers import Smtp  # noqa: E402
from mail_session import EMAIL, Dovecot  # noqa: E402

NAMES = ["one.txt", "two.txt", "three.txt"]

# About 300 KB of text, put in as typing would (the editor hears its input).
LONG_BODY = """
const body = document.querySelector('.compose-body');
body.focus();
document.execCommand('insertText', false, 'A long quoted line of the earlier message. '.repeat(7000));
return body.innerText.length;
"""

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

        _, compose = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-keep")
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
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the run completed", False, str(e))
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver, [dovecot])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
