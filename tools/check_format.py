#!/usr/bin/env python3
"""Checks that the C++ files of the tree are formatted as .clang-format describes.

Usage:
  check_format.py [REPO] [--clang-format=PATH]   fail on a file that clang-format would change,
                                                 unless tools/unformatted_files.txt lists it, and
                                                 on a listed file that is formatted by now
  check_format.py [REPO] --list                  print every file that clang-format would change
  check_format.py [REPO] --fix                   format every file in place and empty the list

The files are the tracked .cpp and .h files of src/, tests/, bench/ and tools/ (git ls-files); the
stand-in core keeps its own layout. tools/unformatted_files.txt holds the files not formatted yet;
it may only shrink.
"""

import concurrent.futures
import os
import subprocess
import sys

FOLDERS = ["src", "tests", "bench", "tools"]
SUFFIXES = (".cpp", ".h")
LIST_NAME = os.path.join("tools", "unformatted_files.txt")
LIST_HEADER = """# Files that the tree's .clang-format would still change; tools/check_format.py accepts these
# and fails on any other file that is not formatted. The list only shrinks: format a file you
# change (clang-format -i FILE) and delete its line.
"""


def tracked_files(repo):
    out = subprocess.run(["git", "-C", repo, "ls-files", "-z", "--", *FOLDERS], check=True,
                         capture_output=True, text=True).stdout
    return sorted(f for f in out.split("\0") if f.endswith(SUFFIXES) and os.path.exists(os.path.join(repo, f)))


def differs_after_format(repo, clang_format, path):
    full = os.path.join(repo, path)
    formatted = subprocess.run([clang_format, "--style=file", full], check=True, capture_output=True).stdout
    with open(full, "rb") as handle:
        return formatted != handle.read()


def with_replacements(repo, clang_format, files):
    """The files of `files` for which clang-format proposes a replacement, in one run of it.

    Starting clang-format costs far more than formatting a file (it loads all of LLVM), so a
    batch of files goes to one process, which prints one replacements document per file, in
    order. A file without replacements is what formatting makes of it."""
    out = subprocess.run([clang_format, "--style=file", "--output-replacements-xml", *files], cwd=repo, check=True,
                         capture_output=True, text=True).stdout
    documents = out.split("<?xml")[1:]
    if len(documents) != len(files):
        sys.exit(f"check_format: {clang_format} answered {len(documents)} documents for {len(files)} files")
    return [f for f, doc in zip(files, documents) if "<replacement " in doc]


def unformatted(repo, clang_format, files):
    # The batches run at once, one per core; the few files with replacements are then formatted
    # whole and compared with what is on disk.
    workers = max(1, min(8, os.cpu_count() or 1))
    size = max(1, -(-len(files) // workers))
    batches = [files[start:start + size] for start in range(0, len(files), size)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        candidates = [f for found in pool.map(lambda b: with_replacements(repo, clang_format, b), batches) for f in found]
        flags = list(pool.map(lambda f: differs_after_format(repo, clang_format, f), candidates))
    return [f for f, flag in zip(candidates, flags) if flag]


def read_list(repo):
    path = os.path.join(repo, LIST_NAME)
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as handle:
        return [line.strip() for line in handle if line.strip() and not line.startswith("#")]


def write_list(repo, files):
    with open(os.path.join(repo, LIST_NAME), "w", encoding="utf-8") as handle:
        handle.write(LIST_HEADER + "".join(f"{f}\n" for f in files))


def main(argv):
    clang_format = "clang-format"
    args = []
    for arg in argv:
        if arg.startswith("--clang-format="):
            clang_format = arg.split("=", 1)[1]
        else:
            args.append(arg)
    flags = {a for a in args if a.startswith("--")}
    paths = [a for a in args if not a.startswith("--")]
    if flags - {"--list", "--fix"} or len(paths) > 1:
        print(__doc__, file=sys.stderr)
        return 2
    repo = os.path.abspath(paths[0] if paths else os.path.join(os.path.dirname(__file__), ".."))
    files = tracked_files(repo)
    if "--fix" in flags:
        for start in range(0, len(files), 100):
            subprocess.run([clang_format, "-i", "--style=file", *files[start:start + 100]], cwd=repo, check=True)
        write_list(repo, [])
        print(f"format: {len(files)} files formatted; {LIST_NAME} emptied")
        return 0
    changed = unformatted(repo, clang_format, files)
    if "--list" in flags:
        print("\n".join(changed))
        return 0
    listed = set(read_list(repo))
    offending = [f for f in changed if f not in listed]
    stale = sorted(listed - set(changed))
    if offending:
        print(f"{len(offending)} file(s) are not formatted as .clang-format describes; run:")
        print("  clang-format -i " + " ".join(offending))
    if stale:
        print(f"{len(stale)} file(s) of {LIST_NAME} are formatted by now (or gone); delete these lines:")
        for f in stale:
            print(f"  {f}")
    if offending or stale:
        return 1
    print(f"format: {len(files)} files checked, {len(listed)} listed as not formatted yet")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
