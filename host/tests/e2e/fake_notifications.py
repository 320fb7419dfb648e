#!/usr/bin/env python3
"""A stand-in desktop notification service on the session bus: owns
org.freedesktop.Notifications, writes each Notify call as one JSON line
[app_name, summary, body] to the file named on the command line (and the
call's "desktop-entry" hint, as one JSON line, to that file's name plus
".entries"), and prints
"ready" once the name is owned. With "--plain" after the file name it
announces no "body-markup" capability: a server that shows bodies as plain
text."""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>
"""

out_path = sys.argv[1]
CAPABILITIES = ["body"] if "--plain" in sys.argv[2:] else ["body", "body-markup"]
counter = [0]


def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "Notify":
        app_name, _, _, summary, body, _, hints, _ = params.unpack()
        with open(out_path, "a") as f:
            f.write(json.dumps([app_name, summary, body]) + "\n")
        # The desktop entry the server takes the app's name and icon from.
        with open(out_path + ".entries", "a") as f:
            f.write(json.dumps(hints.get("desktop-entry")) + "\n")
        counter[0] += 1
        invocation.return_value(GLib.Variant("(u)", (counter[0],)))
    elif method == "GetCapabilities":
        invocation.return_value(GLib.Variant("(as)", (CAPABILITIES,)))
    else:
        invocation.return_value(GLib.Variant("(ssss)", ("fake", "quorvane-tests", "1", "1.2")))


def on_bus(conn, name):
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object("/org/freedesktop/Notifications", node.interfaces[0], on_call, None, None)


def on_name(conn, name):
    print("ready", flush=True)


def on_lost(conn, name):
    print("lost", flush=True)
    loop.quit()


loop = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, on_lost)
loop.run()
