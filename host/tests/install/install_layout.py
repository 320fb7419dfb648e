#!/usr/bin/env python3
"""`cmake --install` of a build into a folder of its own: the program, its
logo drawer and its web extension, the desktop entry and the hicolor icons land where the
desktop looks for them. The entry is named for the application identifier
(which the badge's signal and the notifications name), its icon is the
installed one, and its StartupWMClass is the program name the shell gives
GTK (the window class), so the desktop ties the windows to it.

Usage: install_layout.py BUILD_DIR SOURCE_DIR [CMAKE]
"""
import configparser
import glob
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def main():
    build, source = sys.argv[1], sys.argv[2]
    cmake = sys.argv[3] if len(sys.argv) > 3 else "cmake"
    app = json.load(open(os.path.join(source, "host", "config", "app.json")))
    app_id, program = app["identifier"], app["packageName"]
    failed, passed = [], []

    def check(name, cond, detail=""):
        print(f"{'ok  ' if cond else 'FAIL'} {name}" + ("" if cond else f": {detail}"), flush=True)
        (passed if cond else failed).append(name)

    prefix = tempfile.mkdtemp(prefix="qv-install-")
    try:
        run = subprocess.run([cmake, "--install", build, "--prefix", prefix], capture_output=True, text=True)
        check("cmake --install succeeds", run.returncode == 0, run.stderr[-2000:])

        exe = os.path.join(prefix, "bin", program)
        check("the program is installed", os.access(exe, os.X_OK), exe)
        extensions = glob.glob(os.path.join(prefix, "lib*", "**", "quorvane", "web-extensions", "quorvane-bridge.so"),
                               recursive=True)
        check("the bridge's web extension is installed", len(extensions) == 1, repr(extensions))
        drawer = os.path.join(prefix, "libexec", "quorvane", "quorvane-logo-drawer")
        check("the logo drawer is installed where the program looks for it", os.access(drawer, os.X_OK), drawer)

        entry_path = os.path.join(prefix, "share", "applications", app_id + ".desktop")
        check("the desktop entry is named for the application identifier", os.path.isfile(entry_path), entry_path)
        if os.path.isfile(entry_path):
            parser = configparser.ConfigParser(interpolation=None)
            parser.optionxform = str
            parser.read(entry_path)
            e = parser["Desktop Entry"] if parser.has_section("Desktop Entry") else {}
            check("it is an application entry with the product's name",
                  e.get("Type") == "Application" and e.get("Name") == app["productName"], repr(dict(e)))
            check("it starts the installed program's name",
                  os.path.basename(e.get("Exec", "").split()[0] if e.get("Exec") else "") == program, e.get("Exec"))
            check("its icon is the installed icon's name", e.get("Icon") == app_id, e.get("Icon"))
            check("its window class is the program's name", e.get("StartupWMClass") == program,
                  e.get("StartupWMClass"))
            check("it is listed under mail", "Email" in e.get("Categories", "").split(";"), e.get("Categories"))
            validate = shutil.which("desktop-file-validate")
            if validate:
                v = subprocess.run([validate, entry_path], capture_output=True, text=True)
                check("desktop-file-validate accepts it", v.returncode == 0, v.stdout + v.stderr)

        for size in (32, 128, 256):
            icon = os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps", app_id + ".png")
            check(f"the {size}px icon is installed at its size", os.path.isfile(icon) and png_size(icon) == (size, size),
                  icon)
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
    print(f"{len(passed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
