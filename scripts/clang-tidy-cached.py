#!/usr/bin/env python3
"""clang-tidy for run-clang-tidy (-clang-tidy-binary), skipped for a source that passed before with
the same inputs: the clang-tidy and clang binaries, the arguments, every .clang-tidy above the
source, its compile command, and the source as clang preprocesses it with comments and macro
definitions kept (so that headers, NOLINT comments and macros all count). A pass leaves an empty
file named by the digest of those inputs in <build>/clang-tidy-cache; a failure leaves nothing,
so a file with findings is checked again on every run."""

import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys

arguments = sys.argv[1:]
# run-clang-tidy first asks for the list of checks, with "-" in place of a source.
if not arguments or arguments[-1].startswith("-"):
    os.execvp("clang-tidy", ["clang-tidy", *arguments])

source = arguments[-1]
build = next(a.removeprefix("-p=") for a in arguments if a.startswith("-p="))
# clang-tidy checks the source once for each of its entries (a file built into several targets).
with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as file:
    entries = [e for e in json.load(file) if e["file"] == source]

digest = hashlib.sha256()
tidy = os.path.realpath(shutil.which("clang-tidy"))
clang = os.path.join(os.path.dirname(tidy), "clang++")
for binary in (tidy, clang):
    status = os.stat(binary)
    digest.update(f"{binary} {status.st_size} {status.st_mtime_ns}\0".encode())
digest.update(json.dumps(arguments).encode())
folder = os.path.dirname(source)
while True:
    config = os.path.join(folder, ".clang-tidy")
    if os.path.isfile(config):
        with open(config, "rb") as file:
            digest.update(config.encode() + b"\0" + file.read())
    if folder == os.path.dirname(folder):
        break
    folder = os.path.dirname(folder)


def preprocess_command(entry):
    """The entry's command turned into one that prints the source as clang reads it."""
    command = entry.get("arguments") or shlex.split(entry["command"])
    preprocess = [clang]
    rest = iter(command[1:])
    for argument in rest:
        if argument == "-o":
            next(rest, None)
        elif argument != "-c":
            preprocess.append(argument)
    return entry["directory"], (*preprocess, "-E", "-C", "-dD", "-o", "-")


marker = None
commands = list(dict.fromkeys(preprocess_command(entry) for entry in entries))
results = [subprocess.run(command, cwd=where, capture_output=True) for where, command in commands]
if commands and all(result.returncode == 0 for result in results):
    digest.update(json.dumps(commands).encode())
    for result in results:
        digest.update(result.stdout)
    marker = os.path.join(build, "clang-tidy-cache", digest.hexdigest())
    if os.path.exists(marker):
        sys.exit(0)

status = subprocess.run(["clang-tidy", *arguments]).returncode
if status == 0 and marker is not None:
    os.makedirs(os.path.dirname(marker), exist_ok=True)
    open(marker, "wb").close()
sys.exit(status)
