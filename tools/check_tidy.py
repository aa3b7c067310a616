#!/usr/bin/env python3
"""Runs clang-tidy with the tree's .clang-tidy over the .cpp files of src/.

Usage:
  check_tidy.py REPO BUILD [--clang-tidy=PATH] [-j N]              every .cpp file of src/
  check_tidy.py REPO BUILD --changed-from REF [--clang-tidy=PATH] [-j N]
                                  only the .cpp files of src/ that differ from where the checkout
                                  left REF (their merge base; committed or not, new ones included)
                                  and those that include a header of src/ that differs (findings
                                  in a header count only when it differs too); exits with 77
                                  (skipped) when REF names no commit
  check_tidy.py --self-test       the choice of the changed files, on a temporary repository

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

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
SKIPPED = 77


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


def git(repo, *args):
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True, text=True).stdout


def changed_sources(repo, ref, sources):
    """(the files of `sources` (real paths of .cpp files of src/) that differ from the merge base of
    `ref` and HEAD in the working tree, or include a header of src/ that does; the headers of src/
    that differ), or None when `ref` names no commit."""
    probe = subprocess.run(["git", "-C", repo, "rev-parse", "--verify", "--quiet", ref + "^{commit}"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        return None
    base = git(repo, "merge-base", ref, "HEAD").strip()
    names = git(repo, "diff", "--name-only", "--diff-filter=ACMR", base, "--", "src").splitlines()
    names += git(repo, "ls-files", "--others", "--exclude-standard", "--", "src").splitlines()
    top = os.path.realpath(git(repo, "rev-parse", "--show-toplevel").strip())
    src = os.path.join(top, "src")
    changed = {os.path.realpath(os.path.join(top, name)) for name in names}
    headers = {path for path in changed if path.endswith((".h", ".hpp"))}
    chosen = set()
    for path in sources:
        if path in changed:
            chosen.add(path)
            continue
        with open(path, encoding="utf-8", errors="replace") as handle:
            written = INCLUDE_RE.findall(handle.read())
        here = os.path.dirname(path)
        for name in written:
            if any(os.path.realpath(os.path.join(folder, name)) in headers for folder in (here, src)):
                chosen.add(path)
                break
    return sorted(chosen), sorted(headers)


def self_test():
    failures = []
    with tempfile.TemporaryDirectory(prefix="tidy-test-") as repo:
        def write(path, text):
            full = os.path.join(repo, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as handle:
                handle.write(text)

        git(repo, "init", "-q", "-b", "main")
        for name, value in (("user.email", "t@example.invalid"), ("user.name", "t")):
            git(repo, "config", name, value)
        files = {"src/a/one.h": "int one();\n", "src/a/one.cpp": '#include "one.h"\n',
                 "src/b/two.cpp": '#include "a/one.h"\n', "src/b/three.cpp": "int three;\n",
                 "src/b/four.cpp": "#include <a/one.h>\n", "src/b/five.cpp": "int five;\n"}
        for path, text in files.items():
            write(path, text)
        git(repo, "add", "-A")
        git(repo, "commit", "-qm", "base")
        git(repo, "checkout", "-qb", "work")
        sources = sorted(os.path.realpath(os.path.join(repo, p)) for p in files if p.endswith(".cpp"))

        def chosen(ref="main"):
            found = changed_sources(repo, ref, sources)
            return None if found is None else sorted(os.path.relpath(p, os.path.realpath(repo)) for p in found[0])

        if chosen() != []:
            failures.append(f"nothing changed, yet chosen: {chosen()}")
        write("src/b/three.cpp", "int three = 3;\n")
        if chosen() != ["src/b/three.cpp"]:
            failures.append(f"a file changed in the working tree: {chosen()}")
        git(repo, "commit", "-qam", "three")
        git(repo, "checkout", "-q", "main")
        write("src/b/five.cpp", "int five = 5;\n")
        git(repo, "commit", "-qam", "five on main")
        git(repo, "checkout", "-q", "work")
        if chosen() != ["src/b/three.cpp"]:
            failures.append(f"a commit of the branch, and none of what the base did since: {chosen()}")
        write("src/a/one.h", "int one(int);\n")
        expected = ["src/a/one.cpp", "src/b/four.cpp", "src/b/three.cpp", "src/b/two.cpp"]
        if chosen() != expected:
            failures.append(f"a changed header brings every file that includes it: {chosen()}, expected {expected}")
        headers = changed_sources(repo, "main", sources)[1]
        if headers != [os.path.realpath(os.path.join(repo, "src/a/one.h"))]:
            failures.append(f"the changed headers: {headers}")
        if chosen("no-such-branch") is not None:
            failures.append("a base that names no commit is not told apart")
    for failure in failures:
        print(f"FAIL: {failure}")
    print("self-test: " + ("failed" if failures else "passed"))
    return 1 if failures else 0


def header_filter(repo, headers=None):
    """The headers whose findings count: the tree's (not the build's generated ones), or only
    `headers` when given (what a branch changed; none when the list is empty)."""
    src = os.path.join(os.path.realpath(repo), "src")
    if headers is None:
        return "^" + re.escape(src + os.sep)
    return "^(" + "|".join(re.escape(path) for path in headers) + ")$" if headers else "^" + re.escape(src) + "$"


def tidy(clang_tidy, database, repo, path, headers=None):
    # The compiler's own warnings are GCC's to give (the build makes them errors); clang's would
    # differ.
    done = subprocess.run([clang_tidy, "-p", database, "--quiet", "--warnings-as-errors=*", "--extra-arg=-w",
                           "--header-filter=" + header_filter(repo, headers), path], cwd=repo, capture_output=True, text=True)
    return path, done.returncode, done.stdout + done.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    parser.add_argument("repo")
    parser.add_argument("build")
    parser.add_argument("--clang-tidy", default="clang-tidy")
    parser.add_argument("--changed-from", metavar="REF")
    parser.add_argument("-j", type=int, default=os.cpu_count() or 1)
    args = parser.parse_args()

    commands = source_commands(args.repo, args.build)
    if not commands:
        sys.exit(f"check_tidy: {args.build}/compile_commands.json names no file of {args.repo}/src")
    headers = None
    if args.changed_from:
        found = changed_sources(args.repo, args.changed_from, sorted(commands))
        if found is None:
            print(f"check_tidy: '{args.changed_from}' names no commit here, so no file is known to have "
                  "changed; fetch it, or run without --changed-from to check every file")
            return SKIPPED
        chosen, headers = found
        print(f"check_tidy: {len(chosen)} of {len(commands)} files of src/ differ from '{args.changed_from}' "
              "or include a header that does")
        commands = {path: commands[path] for path in chosen}
        if not commands:
            return 0
    started = time.monotonic()
    failed = []
    with tempfile.TemporaryDirectory(prefix="tidy-") as database:
        with open(os.path.join(database, "compile_commands.json"), "w", encoding="utf-8") as handle:
            json.dump(list(commands.values()), handle)
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.j)) as pool:
            runs = [pool.submit(tidy, args.clang_tidy, database, args.repo, path, headers) for path in sorted(commands)]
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
