#!/usr/bin/env python3
"""End-to-end send of an attached file: a compose window of the real
executable picks a binary file through its file input (WebDriver hands the
input the file's path, as the file chooser would), shows its chip, and Send
delivers it to the project's SMTP server, where the attachment's bytes are
exactly the file's.

Usage: e2e_attach.py PATH/TO/quorvane
"""
import email
import email.policy
import os
import random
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

FILE_NAME = "measurements 2026.bin"


def main():
    binary = os.path.abspath(sys.argv[1])
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-attach-")
    procs = []
    driver = None
    dovecot = None
    try:
        # Every byte value, CR and LF runs and a NUL-heavy stretch: what a
        # text-mode step on the way would change.
        rnd = random.Random(7)
        data = bytes(range(256)) + b"\r\n.\r\n\n\r" + bytes(4096) + bytes(rnd.getrandbits(8) for _ in range(300_000))
        path = os.path.join(tmp, FILE_NAME)
        with open(path, "wb") as f:
            f.write(data)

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

        main_handle, compose = compose_round(page, driver, account, folders, {"mode": "new"}, "e2e-attach")
        page.switch(compose)
        check("the compose window shows its form", page.wait_find(".compose-body") is not None)
        page.type('input[aria-label="To"]', "Bob Stone <bob@example.test>")
        page.type('input[aria-label="Subject"]', "The measurements")
        page.type(".compose-body", "Attached, as promised.")

        picker = page.wait_find('input[type="file"]')
        page.d.request("POST", f"{page.s}/element/{picker}/value", {"text": path})
        chip = wait_for(lambda: page.text(".attachment-chip .attachment-name"), timeout=20)
        check("the picked file shows as a chip", chip == FILE_NAME, repr(chip))

        page.click(".send-btn")
        page.switch(main_handle)
        got = wait_for(lambda: smtp.received(), timeout=60)
        check("the message reaches the SMTP server", bool(got))
        if got:
            msg = email.message_from_bytes(open(got[0], "rb").read(), policy=email.policy.default)
            parts = [p for p in msg.iter_attachments()]
            names = [p.get_filename() for p in parts]
            check("it carries the one attachment under its name", names == [FILE_NAME], repr(names))
            if parts:
                body = parts[0].get_payload(decode=True)
                check("the attachment's bytes arrive unchanged", body == data,
                      f"{len(body or b'')} bytes, expected {len(data)}")
                check("with a generic type, since the file has none known",
                      parts[0].get_content_type() == "application/octet-stream", parts[0].get_content_type())
    except Exception as e:  # a broken environment is a failure, with its reason
        check("the attachment run completed", False, str(e))
        show_driver_log(tmp)
    finally:
        tear_down(tmp, procs, driver, [dovecot])
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
