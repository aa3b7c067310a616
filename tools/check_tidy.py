#!/usr/bin/env python3
"""Runs clang-tidy with the tree's .clang-tidy over every .cpp file of src/.

Usage:
  check_tidy.py REPO BUILD [--clang-tidy=PATH] [-j N]

BUILD is a configured and built folder of REPO (what the files include is generated there); its
compile_commands.json gives each file's command. GCC's precompiled headers are left out of the
commands (clang cannot read them): the files include what they use. The checks are those of
.clang-tidy, over the files of src/ and the headers of src/ they include (not the build's generated
ones), without the compiler's own warnings. Every finding fails the check and is printed as
clang-tidy says it, with the time the run took.
"""

import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time


def without_precompiled_header(arguments):
    """The command without GCC's precompiled header (`-include .../cmake_pch.hxx`) and the flag
    that warns when it cannot be used; every other argument as it was."""
    kept = []
    i = 0
    while i < len(arguments):
        arg = arguments[i]
        if arg == "-Winvalid-pch":
            i += 1
            continue
        if arg == "-include" and i + 1 < len(arguments) and arguments[i + 1].endswith("cmake_pch.hxx"):
            i += 2
            continue
        kept.append(arg)
        i += 1
    return kept


def source_commands(repo, build):
    """The compile commands of the .cpp files of src/ (not the generated ones of the build)."""
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as handle:
        entries = json.load(handle)
    src = os.path.join(os.path.realpath(repo), "src") + os.sep
    commands = {}
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if not path.startswith(src) or not path.endswith(".cpp"):
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        commands[path] = {"directory": entry["directory"], "file": path,
                          "arguments": without_precompiled_header(arguments)}
    return commands


def tidy(clang_tidy, database, repo, path):
    # The compiler's own warnings are GCC's to give (the build makes them errors); clang's would
    # differ. Headers count when they are the tree's, not the build's generated ones.
    header_filter = "^" + re.escape(os.path.join(os.path.realpath(repo), "src") + os.sep)
    done = subprocess.run([clang_tidy, "-p", database, "--quiet", "--warnings-as-errors=*", "--extra-arg=-w",
                           "--header-filter=" + header_filter, path], cwd=repo, capture_output=True, text=True)
    return path, done.returncode, done.stdout + done.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("repo")
    parser.add_argument("build")
    parser.add_argument("--clang-tidy", default="clang-tidy")
    parser.add_argument("-j", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()

    commands = source_commands(args.repo, args.build)
    if not commands:
        sys.exit(f"check_tidy: {args.build}/compile_commands.json names no file of {args.repo}/src")
    started = time.monotonic()
    failed = []
    with tempfile.TemporaryDirectory(prefix="tidy-") as database:
        with open(os.path.join(database, "compile_commands.json"), "w", encoding="utf-8") as handle:
            json.dump(list(commands.values()), handle)
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
            runs = [pool.submit(tidy, args.clang_tidy, database, args.repo, path) for path in sorted(commands)]
            for run in runs:
                path, code, output = run.result()
                if code != 0:
                    failed.append(os.path.relpath(path, args.repo))
                    print(output.strip(), flush=True)
    took = time.monotonic() - started
    print(f"check_tidy: {len(commands)} files of src/ in {took:.0f} s with {args.j} jobs")
    if failed:
        print(f"check_tidy: clang-tidy found something in {len(failed)} files: " + ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
