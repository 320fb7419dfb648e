"""The main window's side of the compose handshake, played by an
end-to-end run from the main page: it stores a set-up, answers the compose
window's `compose-ready` with `compose-init` and records what the window
reports back (`compose-sent`, `compose-draft` in `window.__qv`).
"""
from desktop_session import wait_for

# The main window's part of the handshake, played by the test.
PLAY_MAIN = """
const [id, setup, done] = arguments;
const host = window.__QUORVANE__;
window.__qv = window.__qv || {sent: [], drafts: [], setups: {}};
window.__qv.setups[id] = setup;
const on = (ev, fn) => host.invoke('plugin:event|listen', {event: ev, target: {kind: 'Any'}, handler: 0})
  .then(eid => host.on(eid, ev, fn, null));
const first = !window.__qv.listening;
window.__qv.listening = true;
(first ? Promise.all([
  on('compose-ready', e => {
    const s = window.__qv.setups[e.payload];
    if (s) host.invoke('plugin:event|emit_to', {target: {kind: 'AnyLabel', label: 'compose-' + e.payload},
                                                event: 'compose-init', payload: s});
  }),
  on('compose-sent', e => window.__qv.sent.push(e.payload)),
  on('compose-draft', e => window.__qv.drafts.push(e.payload)),
]) : Promise.resolve())
  .then(() => host.invoke('open_compose_window', {id}))
  .then(() => done([true, null]), e => done([false, String(e)]));
"""


def setup_for(account, folders, request, dark=False, **over):
    role = lambda r: next((f["id"] for f in folders if f.get("role") == r), None)  # noqa: E731
    return {**{
        "request": request, "account": account,
        "sentFolderId": role("sent"), "draftsFolderId": role("drafts"), "trashFolderId": role("trash"),
        "font": {"family": "system", "size": 14}, "quoteColors": ["#c84fe0", "#3fb6ec", "#4fc56a"], "dark": dark,
        "alwaysShowBcc": False, "alwaysShowFrom": False, "composeFormat": "html",
        "contactSuggestions": False,
        "contactSources": {"contacts": False, "google": False, "microsoft": False, "recent": True, "mail": False},
        "knownAddresses": [], "signatures": None,
    }, **over}


def compose_round(page, driver, account, folders, request, cid, dark=False, **over):
    """Opens compose window `cid` for `request` from the main page (set-up
    fields in `over` replace the defaults); answers the main window's handle
    and the new window's."""
    main = page.current()
    before = set(page.handles())
    ok, value = driver.run_async(PLAY_MAIN, cid, setup_for(account, folders, request, dark, **over))
    if not ok:
        raise RuntimeError(f"open_compose_window: {value}")
    new = wait_for(lambda: [h for h in page.handles() if h not in before])
    if not new:
        raise RuntimeError("no compose window appeared")
    return main, new[0]
