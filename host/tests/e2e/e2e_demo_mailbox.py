#!/usr/bin/python3
"""End-to-end check of the demo mailbox (scripts/demo): the sample mail is
seeded into a private Dovecot, the real executable starts with the demo
account already added (accounts.json and the password in a private Secret
Service), and the host lists every folder's mail and opens messages through
the page's bridge, driven by WebKitWebDriver under Xvfb. Keeps the demo
fixture from rotting.

  e2e_demo_mailbox.py QUORVANE_BINARY [SCREENSHOT.png]
"""
import datetime as dt
import email
import email.policy
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "scripts", "demo"))
from desktop_session import INVOKE, WAIT_VERSION, Checks, show_driver_log, start_display, start_driver, stop  # noqa: E402
import demo_mailbox  # noqa: E402


def expected_folders():
    """folder -> the subjects of its .eml files, sorted."""
    out = {}
    for sample in demo_mailbox.sample_messages():
        msg = email.message_from_bytes(sample.raw, policy=email.policy.default)
        out.setdefault(sample.folder, []).append(str(msg["Subject"]))
    return {folder: sorted(subjects) for folder, subjects in out.items()}


def main():
    binary = os.path.abspath(sys.argv[1])
    screenshot = sys.argv[2] if len(sys.argv) > 2 else None
    check = Checks()
    tmp = tempfile.mkdtemp(prefix="qv-e2e-demo-")
    os.chmod(tmp, 0o755)  # Dovecot's unprivileged processes pass through
    procs = []
    driver = None
    box = demo_mailbox.DemoMailbox(os.path.join(tmp, "demo"))
    try:
        box.start()
        env = box.env
        env["GDK_BACKEND"] = "x11"
        env["NO_AT_BRIDGE"] = "1"
        env.pop("WAYLAND_DISPLAY", None)
        start_display(env, procs)
        driver = start_driver(env, tmp, procs)
        driver.new_session(binary)
        driver.run_async(WAIT_VERSION)

        ok, accounts = driver.run_async(INVOKE, "list_accounts", {})
        check("the demo account is there", ok and [a.get("email") for a in accounts] == [demo_mailbox.EMAIL],
              repr(accounts))
        account_id = box.account["id"]

        ok, folders = driver.run_async(INVOKE, "list_folders", {"accountId": account_id})
        ids = {f.get("id") for f in folders} if ok else set()
        expected = expected_folders()
        check("every sample folder is listed", ok and set(expected) <= ids, repr(folders))

        for folder, samples in expected.items():
            ok, page = driver.run_async(INVOKE, "list_messages",
                                        {"accountId": account_id, "folderId": folder, "offset": 0, "limit": 100})
            subjects = sorted(m["subject"] for m in page["messages"]) if ok else []
            check(f"{folder} lists its {len(samples)} sample messages", subjects == samples,
                  repr(page if not ok else (subjects, samples)))

        ok, page = driver.run_async(INVOKE, "list_messages",
                                    {"accountId": account_id, "folderId": "INBOX", "offset": 0, "limit": 100})
        listed = page["messages"] if ok else []
        inbox = {m["subject"]: m for m in listed}
        dates = [dt.datetime.fromisoformat(m["date"].replace("Z", "+00:00")) for m in inbox.values() if m["date"]]
        age = dt.datetime.now(dt.timezone.utc) - max(dates) if dates else None
        check("the sample dates moved to now", age is not None and dt.timedelta(0) < age < dt.timedelta(hours=2),
              repr(age))

        # The list (header section and BODYSTRUCTURE) and the reader (the
        # whole source) agree on every message.
        ok, details = driver.run_async(INVOKE, "prefetch_messages", {
            "accountId": account_id, "folderId": "INBOX", "messageIds": [m["id"] for m in listed]})
        keys = ("subject", "from", "to", "date", "threadKey", "mailKind", "hasAttachments")
        differ = [(d["subject"], k) for d in (details if ok else []) for k in keys
                  if d[k] != next(m for m in listed if m["id"] == d["id"])[k]]
        check("list summaries agree with the opened messages", ok and len(details) == len(listed) == 25 and not differ,
              repr(differ if ok else details))

        newsletter = inbox.get("The Weekly Loom #112: quiet tools, loud results", {})
        check("the newsletter is classified", newsletter.get("mailKind") == "newsletter", repr(newsletter))
        receipt = inbox.get("Your receipt from Corner Café", {})
        check("the receipt is a notification", receipt.get("mailKind") == "notification", repr(receipt))

        def open_message(subject):
            m = inbox.get(subject)
            if not m:
                return False, f"no message {subject!r}"
            return driver.run_async(INVOKE, "get_message",
                                    {"accountId": account_id, "folderId": "INBOX", "messageId": m["id"]})

        ok, invite = open_message("Invitation: Q1 planning @ Thu 10 Dec 10:00 – 11:30 (UTC)")
        check("the invitation opens with its calendar file", ok and "invite.ics" in
              [a["name"] for a in invite["attachments"]], repr(invite)[:400])
        ok, kyoto = open_message("京都の写真とお土産について")
        check("Japanese mail opens with its text and photo", ok and "紅葉" in (kyoto.get("text") or "") and
              [a["name"] for a in kyoto["attachments"]] == ["kyoto-momiji.png"], repr(kyoto)[:400])
        ok, arabic = open_message("ترجمة دليل المستخدم")
        check("Arabic mail opens with its text", ok and "دليل المستخدم" in (arabic.get("text") or ""),
              repr(arabic)[:400])
        ok, thread = open_message("Re: Launch checklist for Atlas 2.0")
        check("a reply carries its thread", ok and len(thread.get("references", [])) >= 1, repr(thread)[:400])

        # Sending goes to the SMTP sink, and the copy is filed in Sent.
        ok, value = driver.run_async(INVOKE, "send_message", {
            "accountId": account_id, "sentFolderId": "Sent",
            "message": {"to": [{"name": "Jordan Blake", "email": "jordan.blake@example.net"}],
                        "subject": "See you Saturday", "html": "", "text": "Bread is on me."}})
        sent = sorted(box.outbox.glob("*.eml")) if box.outbox.exists() else []
        check("a sent message reaches the SMTP sink", ok and len(sent) == 1 and
              b"See you Saturday" in sent[0].read_bytes(), repr((value, sent)))
        ok, page = driver.run_async(INVOKE, "list_messages",
                                    {"accountId": account_id, "folderId": "Sent", "offset": 0, "limit": 100})
        check("and its copy is in Sent", ok and "See you Saturday" in [m["subject"] for m in page["messages"]],
              repr(page)[:300])

        if screenshot:
            driver.screenshot(screenshot)
    except Exception as e:  # a broken run still reports what it saw
        check("the run completes", False, repr(e))
        show_driver_log(tmp)
    finally:
        if driver:
            driver.close()
        stop(procs)
        box.stop()
        shutil.rmtree(tmp, ignore_errors=True)
    return check.summary()


if __name__ == "__main__":
    sys.exit(main())
