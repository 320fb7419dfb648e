#!/usr/bin/env python3
"""Checks that README.md and docs/*.md name only things that exist.

- Every path in backticks exists in the checkout (a path is read from the
  checkout's root, or from the folder the text is about: host/src,
  host/src/base, host/src/app, host/src/shell, host/tests/e2e, scripts, ui). Paths under
  build/ (or build-asan/ and the like) name their source folder; installed, per-user and system paths
  (`$XDG_…`, `<libdir>/…`, `share/…`, absolute ones) are not checked.
- Every test name in backticks is a ctest test: test_<tier>_<area>, an
  e2e_*.py script's name, or install_layout.
- Every benchmark (host/bench/*.cpp and *.c as bench_<name>, host/bench/*.py,
  scripts/bench_*.py) is named in the README.

Prints what is wrong and exits 1, or prints nothing.

Usage: check_docs.py [ROOT]
"""
import glob
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
BASES = ["", "host/src/", "host/src/base/", "host/src/app/", "host/src/shell/", "host/tests/e2e/", "scripts/", "ui/"]
# Made by the build or the installer, or outside the checkout.
UNCHECKED = re.compile(r"^(\$|<|/|\.\./|share/|web-extensions/|dist/)|://|\.so$")
FILE_LIKE = re.compile(r"\.(cpp|hpp|h|c|py|sh|json|ts|tsx|md|txt|cmake|js)$")
TEST_LIKE = re.compile(r"^(test_(unit|integration)_\w+|\w*e2e_\w+|install_layout)$")


def docs():
    names = ["README.md"] + sorted(glob.glob("docs/*.md", root_dir=ROOT))
    return {name: open(os.path.join(ROOT, name), encoding="utf-8").read() for name in names}


def exists(path):
    # Build folders (build/, and build-asan/ and the like that scripts make)
    # name their source folder.
    build = re.match(r"build(-[\w-]+)?/", path)
    if build:
        path = os.path.dirname(path[build.end():])
    # A placeholder (`host/tests/unit/<area>/`) stands for any name.
    path = re.sub(r"<[^>/]*>|\{[^}/]*\}", "*", path)
    for base in BASES:
        if glob.glob(os.path.join(ROOT, base + path.rstrip("/"))):
            return True
    return False


def ctest_names():
    names = {"install_layout"}
    for tier in ("unit", "integration"):
        for area in glob.glob(f"host/tests/{tier}/*/", root_dir=ROOT):
            names.add(f"test_{tier}_{os.path.basename(area.rstrip('/'))}")
    for script in glob.glob("host/tests/e2e/e2e_*.py", root_dir=ROOT):
        names.add(os.path.basename(script)[:-3])
    return names


def benchmarks():
    names = []
    for src in sorted(glob.glob("host/bench/*.c*", root_dir=ROOT)):
        names.append("bench_" + os.path.splitext(os.path.basename(src))[0])
    names += sorted(glob.glob("host/bench/*.py", root_dir=ROOT))
    names += sorted(glob.glob("scripts/bench_*.py", root_dir=ROOT))
    return names


def main():
    problems = []
    tests = ctest_names()
    texts = docs()
    for name, text in texts.items():
        for m in re.finditer(r"`([^`\n]+)`", text):
            token = m.group(1)
            line = text.count("\n", 0, m.start()) + 1
            if " " in token or "|" in token or UNCHECKED.search(token):
                continue
            if TEST_LIKE.match(token):
                if token not in tests:
                    problems.append(f"{name}:{line}: no test named {token}")
            elif "/" in token or FILE_LIKE.search(token):
                if not exists(token):
                    problems.append(f"{name}:{line}: no such path {token}")
    readme = texts["README.md"]
    for bench in benchmarks():
        if bench not in readme and os.path.basename(bench) not in readme:
            problems.append(f"README.md: benchmark {bench} is not listed")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
