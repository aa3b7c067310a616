#!/usr/bin/env python3
"""Checks that the fuzz targets still compile with the compiler scripts/fuzz.sh uses (clang).

The normal build uses gcc; scripts/fuzz.sh builds with clang and its libFuzzer, and a library
feature that one compiler or its standard library has and the other has not (clang 14 with
libstdc++ 12 has no std::source_location) breaks only the fuzz build, which nobody runs every
day. This check is its short form for the test command: clang parses, without generating code,
every header of the interface and the test support in one unit, and each fuzz target's own
source, with the flags the normal build gives the fuzz targets (from compile_commands.json).

    check_fuzz_compiler.py BUILD_DIR SOURCE_DIR CLANGXX
"""
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile

# gcc's own warning switches, which clang does not know.
GCC_ONLY = {"-Wshadow=local", "-Wno-subobject-linkage"}


def flags_of(build, source, fuzz_file):
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    for entry in commands:
        if os.path.realpath(entry["file"]) == os.path.realpath(fuzz_file):
            args = shlex.split(entry["command"])[1:]
            out = []
            skip = False
            for a in args:
                if skip:
                    skip = False
                    continue
                if a in ("-o", "-c"):
                    skip = True
                    continue
                if a in GCC_ONLY or a == entry["file"]:
                    continue
                out.append(a)
            return out, entry["directory"]
    sys.exit(f"check_fuzz_compiler: no compile command for {fuzz_file} in {build}")


def headers(source):
    found = []
    for folder, skip in (("src", "src/foundation/http_module"), ("tests/support", None), ("tests/fuzz", None)):
        root = os.path.join(source, folder)
        for dirpath, _, files in os.walk(root):
            if skip and os.path.realpath(dirpath).startswith(os.path.realpath(os.path.join(source, skip))):
                continue
            found += [os.path.join(dirpath, n) for n in files if n.endswith(".h")]
    return sorted(found)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    build, source, clang = (os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3])
    fuzz = os.path.join(source, "tests", "fuzz")
    targets = sorted(os.path.join(fuzz, n) for n in os.listdir(fuzz) if n.endswith("_fuzz.cpp"))
    if not targets:
        sys.exit("check_fuzz_compiler: no fuzz targets")
    flags, directory = flags_of(build, source, targets[0])
    with tempfile.TemporaryDirectory() as tmp:
        unit = os.path.join(tmp, "every_header.cpp")
        with open(unit, "w") as f:
            f.writelines(f'#include "{h}"\n' for h in headers(source))
        units = [unit] + targets + [os.path.join(fuzz, "fuzz_support.cpp")]

        def parse(path):
            cmd = [clang] + flags + ["-Wno-unknown-warning-option", "-fsyntax-only", path]
            result = subprocess.run(cmd, cwd=directory, capture_output=True, text=True)
            return path, result.returncode, result.stderr

        failed = 0
        # Every parse at once: the unit of every header takes longest, the others run beside it.
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(units)) as pool:
            for path, code, err in pool.map(parse, units):
                name = "every header" if path == unit else os.path.relpath(path, source)
                if code != 0:
                    failed += 1
                    print(f"FAIL {name}\n{err}")
                else:
                    print(f"ok   {name}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
