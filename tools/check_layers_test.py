#!/usr/bin/env python3
"""Runs check_layers.py on small fake source trees and compares what it
prints and its exit status with what each tree must give."""

import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

# (case, files of the tree under src/, exit status, lines printed)
CASES = [
    ("clean tree", {
        "base/a.h": '#include <vector>\n#include "base/b.h"\n',
        "base/b.h": "#pragma once\n",
        "console/c.h": '#include "b.h"\n',  # no console/b.h: a system header
        "console/c.cpp": '#include "console/c.h"\n#include "base/a.h"\n'
                         '// #include "app/m.h" in a comment\n',
        "ui/texts.h": "",
        "ui/u.h": '#include "texts.h"\n#include "console/c.h"\n',
        "app/texts.h": '#include "ui/u.h"\n',
        "app/m.cpp": '#include "texts.h"\n#include "ui/texts.h"\n',
    }, 0, []),
    ("upward include", {
        "ui/m.h": "",
        "app/x.h": "",
        "stream/s.cpp": '/* #include "app/x.h"\n   #include "ui/m.h" */\n'
                        '#include "stream/s.h"\n  #  include "ui/m.h"\n',
        "stream/s.h": 'const char* kName = "/* not a comment";\n#include <ui/m.h>\n',
    }, 1, [
        "src/stream/s.cpp:4: folder 'stream' uses 'ui' above it",
        "src/stream/s.h:2: folder 'stream' uses 'ui' above it",
    ]),
    ("include loop", {
        "base/a.h": '#include "b.h"\n',
        "base/b.h": '#pragma once\n#include "base/c.h"\n',
        "base/c.h": '#include "base/a.h"\n',
        "base/d.cpp": '#include "base/a.h"\n',
        "console/e.h": '#include "console/e.h"\n',
    }, 1, [
        "src/base/a.h:1: include cycle: src/base/a.h -> src/base/b.h -> src/base/c.h -> src/base/a.h",
        "src/console/e.h:1: include cycle: src/console/e.h -> src/console/e.h",
    ]),
    ("component loop", {
        "console/keyboard.h": "",
        "console/keyboard.cpp": '#include "console/keyboard.h"\n#include "console/terminal.h"\n',
        "console/terminal.h": "",
        "console/terminal.cpp": '#include "console/terminal.h"\n#include "console/keyboard.h"\n',
    }, 1, [
        "src/console/keyboard: component cycle: src/console/keyboard -> src/console/terminal"
        " -> src/console/keyboard",
    ]),
    ("folder outside the order", {
        "base/a.h": "",
        "extra/x.cpp": '#include "base/a.h"\n',
    }, 1, [
        "src/extra/x.cpp: folder 'extra' is not in the layer order "
        "base < console < stream < rules < engine < ui < app",
    ]),
    ("no sources", {"README": "not a source\n"}, 2, []),
]


def run(files):
    with tempfile.TemporaryDirectory() as scratch:
        root = os.path.join(scratch, "src")
        os.mkdir(root)
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        result = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return result.returncode, result.stdout.splitlines()


def main():
    failed = 0
    for case, files, status, lines in CASES:
        got_status, got_lines = run(files)
        if (got_status, got_lines) != (status, lines):
            failed += 1
            print(f"FAIL {case}: exit {got_status}, expected {status}")
            for line in got_lines:
                print(f"  got:      {line}")
            for line in lines:
                print(f"  expected: {line}")
        else:
            print(f"ok   {case}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
