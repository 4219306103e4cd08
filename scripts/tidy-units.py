#!/usr/bin/env python3
"""Prints the translation units of a build's compile_commands.json that clang-tidy must check so
that every given source is checked: a unity build's batch files (the sources they include) and
the sources compiled alone. Fails, naming them, when some given source is in no unit.

  scripts/tidy-units.py <build folder> <source files>"""

import json
import os
import re
import sys

build, sources = sys.argv[1], [os.path.abspath(s) for s in sys.argv[2:]]
with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as file:
    units = list(dict.fromkeys(entry["file"] for entry in json.load(file)))

wanted = set(sources)
covered = set()
chosen = []
include = re.compile(r'^#include "([^"]+)"$', re.MULTILINE)
for unit in units:
    if unit in wanted:
        parts = {unit}
    elif "/Unity/unity_" in unit:
        with open(unit, encoding="utf-8") as file:
            parts = set(include.findall(file.read())) & wanted
    else:
        parts = set()
    if parts - covered:
        chosen.append(unit)
        covered |= parts

missing = sorted(wanted - covered)
if missing:
    print(f"{build}/compile_commands.json ne compile pas :", *missing, sep="\n  ", file=sys.stderr)
    sys.exit(1)
print("\n".join(chosen))
