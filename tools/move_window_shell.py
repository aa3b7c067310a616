#!/usr/bin/env python3
"""Moves the window shell's widget code out of the foundation, file by file, as MOVES says.

Usage:
  move_window_shell.py [REPO] [--build BUILD]
  move_window_shell.py --self-test

For each entry of MOVES it moves the unit's files that are still at the old place (`git mv`, so
history follows them) and rewrites every include of them in src/, tests/ and bench/, whatever the
spelling (`"foundation/x.h"`, `<foundation/x.h>`, or the bare `"x.h"` a file of the old folder
used), and the bare includes the moved files made of their old neighbours. The build finds the
files by folder (src/CMakeLists.txt globs each layer's folder), so a moved file lands in its new
layer's library by itself; a path named in a CMake file is rewritten too.

Run it again at any time (after merging other branches, for example): what is moved already is
left alone and only the includes that still name an old place are rewritten.

With --build (a configured build folder of this checkout), it then builds the library and runs
the two layer checks, and deletes from tools/layer_backedges.txt and
tools/layer_call_backedges.txt the lines the checks name as no longer occurring (the move took
that use of Qt Widgets out of the foundation). It fails, and changes no list, when a check finds
a new upward edge: the move would break the layers, and the table or the code needs a mend first.
"""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mover_support as support  # noqa: E402

# (old unit, new unit), paths relative to src/ without the ending: the unit's .h and .cpp move.
MOVES = [
    # Opening a session from a view: it clears the calling widget's focus, and only widgets,
    # pages and the app call it.
    ("foundation/connect", "widgets/connect"),
    # The top-level window of every window instance, and where it stands against the column the
    # connection manager reserves at the screen's edge. The foundation and the models drive a
    # window through its shell (foundation/window_shell.h); the multi-window facility makes its
    # windows with the maker that app/ hands it.
    ("foundation/native/host_window", "widgets/window/host_window"),
    ("foundation/native/host_window_shell", "widgets/window/host_window_shell"),
    ("foundation/native/screen_edge", "widgets/window/screen_edge"),
    # The mask layer of a dialog: the overlay dialog manager has its layers made through the
    # window's services (WindowServices::dialogLayer, a DialogLayer each).
    ("foundation/overlay_dialog_entry", "widgets/overlay_dialog_entry"),
]

SUFFIXES = (".h", ".cpp")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
TREES = ("src", "tests", "bench")
INCLUDE_RE = re.compile(r'^(\s*#\s*include\s*)(["<])([^">]+)([">])', re.MULTILINE)
LISTS = [os.path.join("tools", "layer_backedges.txt"), os.path.join("tools", "layer_call_backedges.txt")]
CHECKS = "^(layer_check|layer_calls_check)$"


def run(command, cwd, check=True):
    return subprocess.run(command, cwd=cwd, check=check, capture_output=True, text=True)


def tracked(repo, path):
    return run(["git", "ls-files", "--error-unmatch", path], repo, check=False).returncode == 0


def move_files(repo, out):
    """Moves what is still at an old place; [(old file, new file)] of every unit file in MOVES
    (relative to src/), moved now or before."""
    src = os.path.join(repo, "src")
    pairs = []
    for old, new in MOVES:
        found = False
        for suffix in SUFFIXES:
            before, after = old + suffix, new + suffix
            pairs.append((before, after))
            if os.path.exists(os.path.join(src, before)):
                found = True
                if os.path.exists(os.path.join(src, after)):
                    raise SystemExit(f"src/{before} and src/{after} both exist: merge them by hand first")
                os.makedirs(os.path.dirname(os.path.join(src, after)), exist_ok=True)
                if tracked(repo, os.path.join("src", before)):
                    run(["git", "mv", os.path.join("src", before), os.path.join("src", after)], repo)
                else:
                    os.rename(os.path.join(src, before), os.path.join(src, after))
                print(f"moved src/{before} -> src/{after}", file=out)
            elif os.path.exists(os.path.join(src, after)):
                found = True
        if not found:
            raise SystemExit(f"neither src/{old}.h nor src/{new}.h exists: the table is out of date")
    return pairs


def source_files(repo):
    for tree in TREES:
        for root, dirs, files in os.walk(os.path.join(repo, tree)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(root, name)


def rewrite_includes(repo, pairs, out):
    """Rewrites the includes of moved files; [files changed]."""
    src = os.path.join(repo, "src")
    renamed = dict(pairs)
    moved_to = {new: old for old, new in pairs}
    changed = []
    for path in source_files(repo):
        rel = os.path.relpath(path, src).replace(os.sep, "/")
        folder = os.path.dirname(rel)
        # A moved file's bare includes meant its old folder.
        old_folder = os.path.dirname(moved_to[rel]) if rel in moved_to else None

        def replace(match):
            lead, opening, written, closing = match.groups()
            target = renamed.get(written)
            if target is None and opening == '"' and "/" not in written and path.startswith(src + os.sep):
                # A bare name is found in the including file's own folder: the old one for a
                # moved file. Outside src/ it is not ours.
                candidate = f"{old_folder if old_folder is not None else folder}/{written}".lstrip("/")
                if candidate in renamed:
                    target = renamed[candidate]
                elif old_folder is not None and os.path.exists(os.path.join(src, candidate)):
                    target = candidate
            if target is None or target == written:
                return match.group(0)
            return f"{lead}{opening}{target}{closing}"

        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        rewritten = INCLUDE_RE.sub(replace, text)
        if rewritten != text:
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(rewritten)
            changed.append(path)
            print(f"includes rewritten in {os.path.relpath(path, repo)}", file=out)
    return changed


def rewrite_cmake(repo, pairs, out):
    changed = []
    for root, dirs, files in os.walk(repo):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "build" and not d.startswith("build"))
        for name in files:
            if name != "CMakeLists.txt" and not name.endswith(".cmake"):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8") as handle:
                text = handle.read()
            rewritten = text
            for old, new in pairs:
                rewritten = re.sub(rf"(?<![\w/]){re.escape(old)}(?![\w])", new, rewritten)
            if rewritten != text:
                with open(path, "w", encoding="utf-8") as handle:
                    handle.write(rewritten)
                changed.append(path)
                print(f"paths rewritten in {os.path.relpath(path, repo)}", file=out)
    return changed


def stale_lines(output):
    """The lines a layer check asks to delete from its list."""
    lines, taking = [], False
    for text in output.splitlines():
        if "delete these lines" in text:
            taking = True
        elif taking and text.startswith("  ") and not text.startswith("    "):
            lines.append(text.strip())
        else:
            taking = False
    return lines


def update_lists(repo, build, out):
    """Builds the library, runs the layer checks and deletes the list lines they no longer need."""
    done = run(["cmake", "--build", build, "--target", "tessavon_ui"], repo, check=False)
    if done.returncode != 0:
        print(done.stdout[-4000:] + done.stderr[-4000:], file=out)
        raise SystemExit("the library does not build after the move")
    first = run(["ctest", "-R", CHECKS, "--output-on-failure"], build, check=False)
    if "include(s) run upward" in first.stdout or "belong to a higher layer" in first.stdout \
            or "are defined only in a layer above" in first.stdout:
        print(first.stdout, file=out)
        raise SystemExit("the move makes a new upward edge: mend it before moving")
    stale = set(stale_lines(first.stdout))
    for name in LISTS:
        path = os.path.join(repo, name)
        with open(path, encoding="utf-8") as handle:
            kept = [line for line in handle if line.strip() not in stale or line.lstrip().startswith("#")]
        with open(path, "w", encoding="utf-8") as handle:
            handle.writelines(kept)
    if stale:
        print(f"{len(stale)} list line(s) no longer needed were deleted", file=out)
    second = run(["ctest", "-R", CHECKS, "--output-on-failure"], build, check=False)
    if second.returncode != 0:
        print(second.stdout, file=out)
        raise SystemExit("the layer checks still fail after the lists were shortened")
    print("layer checks pass", file=out)


def move(repo, build=None, out=sys.stdout):
    pairs = move_files(repo, out)
    rewrite_includes(repo, pairs, out)
    rewrite_cmake(repo, pairs, out)
    if build is not None:
        update_lists(repo, build, out)
    return 0


def self_test():
    import io

    checks = support.SelfTest()
    tree, read, expect = checks.tree, checks.read, checks.expect

    global MOVES
    saved = MOVES
    MOVES = [("foundation/shell", "widgets/shell")]
    try:
        with tempfile.TemporaryDirectory() as root:
            tree(root, {
                "src/foundation/shell.h": '#pragma once\n#include "near.h"\n#include <QWidget>\n',
                "src/foundation/shell.cpp": '#include "shell.h"\n#include "foundation/near.h"\n',
                "src/foundation/near.h": "#pragma once\n",
                "src/foundation/near.cpp": '#include "near.h"\n',
                "src/foundation/other.cpp": '#include "shell.h"\n#include "near.h"\n',
                "src/pages/page.cpp": '#include "foundation/shell.h"\n# include <foundation/shell.h>\n',
                "tests/common/shell_test.cpp": '#include "foundation/shell.h"\n#include "shell.h"\n',
                "src/CMakeLists.txt": "set(EXTRA foundation/shell.cpp foundation/shellish.cpp)\n",
            })
            run(["git", "init", "-q"], root)
            run(["git", "add", "."], root)
            out = io.StringIO()
            move(root, out=out)
            expect("the unit's files move", os.path.exists(os.path.join(root, "src/widgets/shell.h"))
                   and os.path.exists(os.path.join(root, "src/widgets/shell.cpp"))
                   and not os.path.exists(os.path.join(root, "src/foundation/shell.h")), out.getvalue())
            expect("git follows the move", "src/widgets/shell.h" in run(["git", "diff", "--cached", "--name-only"], root).stdout)
            expect("a moved file's bare include of an old neighbour names its folder",
                   read(root, "src/widgets/shell.h") == '#pragma once\n#include "foundation/near.h"\n#include <QWidget>\n',
                   read(root, "src/widgets/shell.h"))
            expect("a moved file's bare include of its own unit names the new place",
                   read(root, "src/widgets/shell.cpp") == '#include "widgets/shell.h"\n#include "foundation/near.h"\n',
                   read(root, "src/widgets/shell.cpp"))
            expect("an old neighbour's bare include names the new place",
                   read(root, "src/foundation/other.cpp") == '#include "widgets/shell.h"\n#include "near.h"\n',
                   read(root, "src/foundation/other.cpp"))
            expect("quoted and angle-bracket includes from other folders are rewritten",
                   read(root, "src/pages/page.cpp") == '#include "widgets/shell.h"\n# include <widgets/shell.h>\n',
                   read(root, "src/pages/page.cpp"))
            expect("tests are rewritten; a bare name that names no file of their own folder is left",
                   read(root, "tests/common/shell_test.cpp") == '#include "widgets/shell.h"\n#include "shell.h"\n',
                   read(root, "tests/common/shell_test.cpp"))
            expect("a path in CMake is rewritten, a longer name is not",
                   read(root, "src/CMakeLists.txt") == "set(EXTRA widgets/shell.cpp foundation/shellish.cpp)\n",
                   read(root, "src/CMakeLists.txt"))

            # Again, after a merge brought a new user of the old place.
            tree(root, {"src/widgets/late.cpp": '#include "foundation/shell.h"\n'})
            out = io.StringIO()
            move(root, out=out)
            expect("a second run moves nothing and rewrites the new include",
                   "moved" not in out.getvalue() and read(root, "src/widgets/late.cpp") == '#include "widgets/shell.h"\n',
                   out.getvalue())

            tree(root, {"src/foundation/shell.h": "#pragma once\n"})
            try:
                move(root, out=io.StringIO())
                expect("a file at both places stops the move", False)
            except SystemExit as stop:
                expect("a file at both places stops the move", "both exist" in str(stop), str(stop))

        expect("the lines a check asks to delete are read",
               stale_lines("3 entries no longer occur; delete these lines:\n  a -> b\n  deps: x -> Y\n"
                           "other\n  not this\n") == ["a -> b", "deps: x -> Y"])
    finally:
        MOVES = saved
    return checks.report()


def main(argv):
    return support.main(argv, __doc__, move, self_test, takes_build=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
