#!/usr/bin/env python3
"""Names the session object and the window's objects around it for what they are.

Usage:
  rename_session_hub.py [REPO] [--build BUILD]
  rename_session_hub.py --self-test

What it renames (the tables below):
  UNITS   files of src/ (a unit's .h and .cpp), moved with tools/move_window_shell.py's machinery:
          `git mv`, every include of them in src/, tests/ and bench/ rewritten whatever its
          spelling, a path named in a CMake file rewritten too;
  TESTS   test files (their `#include "x.moc"` follows them; ctest names a test after its file);
  WORDS   identifiers, as whole words, in the C++ files of src/, tests/ and bench/ (comments and
          texts too: a comment naming the old class names the new one);
  NAMES   the lowercase names left of the old hub (variables, members, functions, test names),
          as whole words in the same files: `ffi` is the session, `ffiBind` the bridge's binding
          to the core; a `CoreBridge` named `ffi` becomes `bridge` from its declaration to the end
          of its scope;
  opening a session: the free `connect(WindowContext *, ...)` of widgets/ becomes `openSession`,
          and its callers' `::connect(` with it (only in files that include its header, so that
          the socket call and QObject::connect stay as they are).

What the core exports and the names of its events are not ours and are not touched: the words
are C++ names of this interface only, and the core's stand-in (core/) is left alone.

Run it again at any time (after merging other branches, for example): what is renamed already is
left alone and only what still names an old thing is rewritten. It stops, changing nothing, when a
new name is already declared by another type (a test's own `struct Session`, for example): rename
that one by hand first. The files it changed are formatted with clang-format (when it is found)
unless tools/unformatted_files.txt lists them.

With --build (a configured build folder of this checkout), it then builds the library and runs
the two layer checks, as tools/move_window_shell.py does.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import move_window_shell as shell  # noqa: E402
import mover_support as support  # noqa: E402

# (old unit, new unit), paths relative to src/ without the ending.
UNITS = [
    ("models/ffi", "models/session"),
    ("models/ffi_model", "models/session_state"),
    ("foundation/platform_ffi", "foundation/core_bridge"),
    ("foundation/state_global", "foundation/window_state"),
    ("foundation/global_key", "foundation/root_overlay"),
    ("models/kvos", "models/web_api_records"),
    ("widgets/connect", "widgets/open_session"),
]

# (old file, new file), relative to the repository.
TESTS = [
    ("tests/models/ffi_test.cpp", "tests/models/session_test.cpp"),
    ("tests/models/ffi_model_test.cpp", "tests/models/session_state_test.cpp"),
    ("tests/models/platform_ffi_test.cpp", "tests/models/core_bridge_test.cpp"),
    ("tests/models/kvos_test.cpp", "tests/models/web_api_records_test.cpp"),
    ("tests/common/connect_test.cpp", "tests/common/open_session_test.cpp"),
]

# (old word, new word, the file that declares the new type or None). Longer and more particular
# words come first; each is replaced where it stands as a whole word.
WORDS = [
    # The test classes of the renamed test files.
    ("PlatformFfiTest", "CoreBridgeTest", None),
    ("FfiModelTest", "SessionStateTest", None),
    ("FfiTest", "SessionTest", None),
    ("KvosTest", "WebApiRecordsTest", None),
    ("ConnectTest", "OpenSessionTest", None),
    # The window's bridge to the native core.
    ("PlatformFFI", "CoreBridge", "src/foundation/core_bridge.h"),
    ("_platformFFI", "_coreBridge", None),
    ("platformFFI", "coreBridge", None),
    # The state of a session, as the core reports it.
    ("FfiModel", "SessionState", "src/models/session_state.h"),
    ("_ffiModel", "_sessionState", None),
    ("ffiModel", "sessionState", None),
    # The session itself: the object that owns one connection's models.
    ("FFI", "Session", "src/models/session.h"),
    ("_windowFfi", "_windowSession", None),
    ("setWindowFfi", "setWindowSession", None),
    ("windowFfi", "windowSession", None),
    ("parentFfi", "parentSession", None),
    ("makeFfi", "makeSession", None),
    # The state of one window instance.
    ("StateGlobal", "WindowState", "src/foundation/window_state.h"),
    ("_stateGlobal", "_windowState", None),
    ("stateGlobal", "windowState", None),
    # The window's root overlay.
    ("GlobalKey", "RootOverlay", "src/foundation/root_overlay.h"),
    ("_globalKey", "_rootOverlay", None),
    ("globalKey", "rootOverlay", None),
]

# (old name, new name): lowercase names of the old hub, replaced as whole words after WORDS.
NAMES = [
    ("hasFfiBind", "hasBinding"),
    ("_ffiBind", "_binding"),
    ("ffiBind", "binding"),
    ("ffiGuard", "sessionGuard"),
    ("_ffi", "_session"),
    ("ffi", "session"),
]

# A bridge to the core held under the session's old name: `CoreBridge &ffi` as a parameter, or
# `CoreBridge &ffi = ....coreBridge();` / `auto &ffi = ....coreBridge();` as a local.
BRIDGE_NAME = ("ffi", "bridge")
BRIDGE_PARAMETER = re.compile(r"\bCoreBridge\s*&\s*ffi\b(?=\s*[,)])")
BRIDGE_LOCAL = re.compile(r"\b(?:CoreBridge|auto)\s*&\s*ffi\b(?=\s*=[^;{}]*\b(?:coreBridge|bridge|ffi)\(\)\s*;)")
# A function answering the bridge under that name (`CoreBridge &ffi()`), and its calls: the session
# objects' accessors answer pointers, so `ffi().` is always the bridge's.
BRIDGE_ACCESSOR = re.compile(r"(\bCoreBridge\s*&\s*)ffi(?=\(\))|(?<![\w])ffi(?=\(\)\s*\.(?!\.))")

# Texts that would read wrong after the words (a log line that tests look for).
TEXTS = [
    ("initializing FFI", "initializing the core bridge"),
]

# Opening a session from a view.
OPENER_HEADER = "widgets/open_session.h"
OPENER_DECLARATION = re.compile(r"^(Task<void>\s+)connect(\(WindowContext\s*\*)", re.MULTILINE)
# `connect(` or `::connect(`, not `QObject::connect(` nor a member's `x.connect(`.
OPENER_CALL = re.compile(r"(?<![\w:.>])(?:::)?connect\(")
INCLUDE_NAME = re.compile(r'^\s*#\s*include\s*["<]([^">]+)[">]', re.MULTILINE)

DECLARATION = r"\b(?:class|struct|enum(?:\s+class)?|using|union)\s+{name}\b(?!\s*;)"


def word_re(word):
    return re.compile(rf"(?<![\w]){re.escape(word)}(?![\w])")


def name_re(word):
    """A lowercase name as a whole word, not as a file name (`models/ffi.h` in a comment)."""
    return re.compile(rf"(?<![\w/]){re.escape(word)}(?![\w]|\.(?:h|cpp)\b)")


def source_files(repo):
    return list(shell.source_files(repo))


def rel(repo, path):
    return os.path.relpath(path, repo).replace(os.sep, "/")


CODE_NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|R"(?P<d>[^(\s]*)\(.*?\)(?P=d)"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
NOT_A_TYPE = r"(?!(?:return|co_return|co_await|co_yield|delete|throw|case|else|new|sizeof|goto)\b)"


def code_only(text):
    """The text with its comments and literals blanked out, every offset kept."""
    return CODE_NOISE.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def declares(code, name):
    """Whether the code declares `name` (a variable, parameter, member or function): a type, a
    `>`, `*` or `&` before it and `=`, `;`, `,`, `)`, `(` or `{` after it."""
    return re.search(rf"(?:\b{NOT_A_TYPE}[A-Za-z_]\w*|>)\s*[*&]?\s*(?<![\w.>:]){re.escape(name)}\s*[=;,)({{]", code) is not None


def scope_end(code, at, parameter):
    """Where the scope of a name declared at `at` ends: a parameter's at the end of the function
    body after it, a local's at the brace that closes its block."""
    depth, opened = 0, False
    for index in range(at, len(code)):
        char = code[index]
        if char == "{":
            depth += 1
            opened = True
        elif char == "}":
            depth -= 1
            if depth < 0 or (parameter and opened and depth == 0):
                return index
    return len(code)


def rename_bridges(text):
    """Renames a `CoreBridge` held as `ffi` to `bridge` within its scope."""
    old, new = BRIDGE_NAME
    code = code_only(text)
    spans = [(m.start(), scope_end(code, m.end(), True)) for m in BRIDGE_PARAMETER.finditer(code)]
    spans += [(m.start(), scope_end(code, m.end(), False)) for m in BRIDGE_LOCAL.finditer(code)]
    for start, end in sorted(spans, reverse=True):
        text = text[:start] + word_re(old).sub(new, text[start:end]) + text[end:]
    code = code_only(text)
    for match in reversed(list(BRIDGE_ACCESSOR.finditer(code))):
        at = match.end() - len(old)
        text = text[:at] + new + text[match.end():]
    return text


def name_clashes(repo):
    """Files that use an old lowercase name in code and already declare its new one: rewriting
    them would shadow or redeclare; [(file, old, new)]."""
    clashes = []
    for path in source_files(repo):
        with open(path, encoding="utf-8") as handle:
            code = code_only(rename_bridges(handle.read()))
        for old, new in NAMES:
            if word_re(old).search(code) and declares(code, new):
                clashes.append((rel(repo, path), old, new))
    return clashes


def check_collisions(repo):
    """Stops when a new type name is declared anywhere but in the file that is to declare it."""
    clashes = []
    for old, new, home in WORDS:
        if home is None:
            continue
        if not os.path.exists(os.path.join(repo, home)):
            # Moved on since (into a feature folder): found by its name.
            found = [rel(repo, os.path.join(root, n)) for root, _, files in os.walk(os.path.join(repo, "src"))
                     for n in files if n == os.path.basename(home)]
            home = found[0] if len(found) == 1 else home
        pattern = re.compile(DECLARATION.format(name=re.escape(new)))
        for path in source_files(repo):
            if rel(repo, path) == home:
                continue
            with open(path, encoding="utf-8") as handle:
                text = handle.read()
            if pattern.search(text):
                clashes.append(f"{rel(repo, path)} declares {new} (the new name of {old})")
    for name, old, new in name_clashes(repo):
        clashes.append(f"{name} uses {old} and declares {new} already")
    if clashes:
        raise SystemExit("rename that first, by hand:\n  " + "\n  ".join(clashes))


def move_tests(repo, out):
    moved = []
    for old, new in TESTS:
        before, after = os.path.join(repo, old), os.path.join(repo, new)
        if os.path.exists(before):
            if os.path.exists(after):
                raise SystemExit(f"{old} and {new} both exist: merge them by hand first")
            if shell.tracked(repo, old):
                shell.run(["git", "mv", old, new], repo)
            else:
                os.rename(before, after)
            print(f"moved {old} -> {new}", file=out)
        elif not os.path.exists(after):
            # Moved on since (into the folder of what it tests): found by its name.
            found = [os.path.join(root, n) for root, _, files in os.walk(os.path.join(repo, "tests"))
                     for n in files if n == os.path.basename(new)]
            if len(found) != 1:
                raise SystemExit(f"neither {old} nor {new} exists: the table is out of date")
            new = rel(repo, found[0])
        moved.append((os.path.basename(old)[: -len(".cpp")], os.path.basename(new)[: -len(".cpp")], new))
    return moved


def file_name_patterns():
    """A comment or text naming a renamed file (`state_global.cpp`, `models/ffi.h`): (pattern,
    replacement function) for each unit."""
    patterns = []
    for old, new in UNITS:
        old_folder, old_base = os.path.split(old)
        new_folder, new_base = os.path.split(new)
        pattern = re.compile(rf"(?<![\w/])((?:src/)?{re.escape(old_folder)}/)?{re.escape(old_base)}(\.h|\.cpp)(?![\w])")

        def replace(match, new_folder=new_folder, new_base=new_base):
            folder = match.group(1)
            prefix = ("src/" if folder.startswith("src/") else "") + f"{new_folder}/" if folder else ""
            return prefix + new_base + match.group(2)

        patterns.append((pattern, replace))
    return patterns


def arguments(text, start):
    """The top-level arguments of the call whose "(" is at `start`, and the index after its ")";
    None when the call does not close."""
    current, found, quote = [], [], None
    closing = {"(": ")", "[": "]", "{": "}"}
    stack = []
    at = start + 1
    while at < len(text):
        char = text[at]
        if quote:
            current.append(char)
            if char == "\\" and at + 1 < len(text):
                current.append(text[at + 1])
                at += 1
            elif char == quote:
                quote = None
        elif char in "\"'":
            quote = char
            current.append(char)
        elif char in closing:
            stack.append(closing[char])
            current.append(char)
        elif stack and char == stack[-1]:
            stack.pop()
            current.append(char)
        elif not stack and char == ")":
            found.append("".join(current).strip())
            return [a for a in found if a], at + 1
        elif not stack and char == ",":
            found.append("".join(current).strip())
            current = []
        else:
            current.append(char)
        at += 1
    return None


def is_opener_call(args):
    """Whether a `connect(...)` call has the opener's shape (window, view, id[, options]), not that
    of a signal connection (sender, &Sender::signal, ...) or of a future's callback (future,
    context, callback)."""
    if args is None or len(args) not in (3, 4):
        return False
    return not args[1].startswith(("&", "SIGNAL(")) and not args[2].startswith(("[", "&", "SLOT("))


def rewrite_opener_calls(text):
    out, at = [], 0
    for match in OPENER_CALL.finditer(text):
        if match.start() < at:
            continue
        found = arguments(text, match.end() - 1)
        if found is None or not is_opener_call(found[0]):
            continue
        out.append(text[at:match.start()])
        out.append("openSession(")
        at = match.end()
    out.append(text[at:])
    return "".join(out)


def opener_header(repo):
    """The opener's header relative to src/: where the table says, or where a later move (into a
    feature folder) took it."""
    if os.path.exists(os.path.join(repo, "src", OPENER_HEADER)):
        return OPENER_HEADER
    name = os.path.basename(OPENER_HEADER)
    for root, dirs, files in os.walk(os.path.join(repo, "src")):
        dirs.sort()
        if name in files:
            return rel(os.path.join(repo, "src"), os.path.join(root, name))
    return OPENER_HEADER


def sees_opener(repo):
    """The files of src/, tests/ and bench/ that include the opener's header, directly or through
    headers of src/ (relative to the repository)."""
    includes = {}
    for path in source_files(repo):
        name = rel(repo, path)
        with open(path, encoding="utf-8") as handle:
            written = INCLUDE_NAME.findall(handle.read())
        folder = os.path.dirname(name)
        resolved = set()
        for w in written:
            for candidate in (f"src/{w}", f"tests/{w}", f"{folder}/{w}"):
                if os.path.exists(os.path.join(repo, candidate)):
                    resolved.add(os.path.normpath(candidate).replace(os.sep, "/"))
        includes[name] = resolved
    seeing = {"src/" + opener_header(repo)}
    grew = True
    while grew:
        grew = False
        for name, used in includes.items():
            if name not in seeing and used & seeing:
                seeing.add(name)
                grew = True
    return seeing


def rewrite_words(repo, tests, out):
    """Rewrites the words, the texts, the file names in comments, the moc includes of moved tests
    and the session opener."""
    changed = []
    words = [(word_re(old), new) for old, new, _ in WORDS]
    names = file_name_patterns()
    lowercase = [(name_re(old), new) for old, new in NAMES]
    mocs = {new: (re.compile(rf'(#\s*include\s*"){re.escape(old)}\.moc"'), new_base) for old, new_base, new in tests}
    seeing = sees_opener(repo)
    header = opener_header(repo)
    for path in source_files(repo):
        with open(path, encoding="utf-8") as handle:
            text = handle.read()
        rewritten = text
        for old, new in TEXTS:
            rewritten = rewritten.replace(old, new)
        for pattern, new in words:
            rewritten = pattern.sub(new, rewritten)
        rewritten = rename_bridges(rewritten)
        for pattern, new in lowercase:
            rewritten = pattern.sub(new, rewritten)
        for pattern, replace in names:
            rewritten = pattern.sub(replace, rewritten)
        name = rel(repo, path)
        if name in mocs:
            pattern, base = mocs[name]
            rewritten = pattern.sub(rf'\g<1>{base}.moc"', rewritten)
        if name in (f"src/{header}", f"src/{header[:-2]}.cpp"):
            rewritten = OPENER_DECLARATION.sub(r"\1openSession\2", rewritten)
        if name in seeing:
            rewritten = rewrite_opener_calls(rewritten)
        if rewritten != text:
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(rewritten)
            changed.append(path)
            print(f"names rewritten in {name}", file=out)
    return changed


def format_files(repo, paths, out):
    clang_format = shutil.which("clang-format")
    if clang_format is None or not paths or not os.path.exists(os.path.join(repo, ".clang-format")):
        return
    listed = set()
    listing = os.path.join(repo, "tools", "unformatted_files.txt")
    if os.path.exists(listing):
        with open(listing, encoding="utf-8") as handle:
            listed = {line.strip() for line in handle if line.strip() and not line.startswith("#")}
    files = sorted({p for p in paths if os.path.exists(p) and rel(repo, p) not in listed and p.endswith((".h", ".cpp"))})
    for start in range(0, len(files), 200):
        subprocess.run([clang_format, "-i", "--style=file", *files[start:start + 200]], cwd=repo, check=True)
    print(f"{len(files)} file(s) formatted", file=out)


def rename(repo, build=None, out=sys.stdout):
    check_collisions(repo)
    saved = shell.MOVES
    # A unit that a later move took on (into a feature folder) is where that move put it.
    shell.MOVES = [(old, new) for old, new in UNITS
                   if any(os.path.exists(os.path.join(repo, "src", p + s)) for p in (old, new) for s in shell.SUFFIXES)]
    try:
        pairs = shell.move_files(repo, out)
        changed = shell.rewrite_includes(repo, pairs, out)
        shell.rewrite_cmake(repo, pairs, out)
    finally:
        shell.MOVES = saved
    tests = move_tests(repo, out)
    changed += rewrite_words(repo, tests, out)
    format_files(repo, changed + [os.path.join(repo, new) for _, _, new in tests], out)
    if build is not None:
        shell.update_lists(repo, build, out)
    return 0


def self_test():
    import io

    checks = support.SelfTest()
    tree, read, expect = checks.tree, checks.read, checks.expect

    global UNITS, TESTS, WORDS, TEXTS
    saved = UNITS, TESTS, WORDS, TEXTS
    UNITS = [("models/ffi", "models/session"), ("widgets/connect", "widgets/open_session")]
    TESTS = [("tests/models/ffi_test.cpp", "tests/models/session_test.cpp")]
    WORDS = [("FfiTest", "SessionTest", None), ("FFI", "Session", "src/models/session.h"), ("ffiModel", "sessionState", None)]
    TEXTS = [("initializing FFI", "initializing the core bridge")]
    try:
        with tempfile.TemporaryDirectory() as root:
            tree(root, {
                "src/models/ffi.h": "#pragma once\n// The FFI object; not FFI_X nor xFFI.\nclass FFI {\n  int *ffiModel() const;\n};\n",
                "src/models/ffi.cpp": '#include "ffi.h"\nint *FFI::ffiModel() const { return nullptr; }\n',
                "src/widgets/connect.h": "#pragma once\nTask<void> connect(WindowContext *window, int id);\n",
                "src/widgets/connect.cpp": '#include "widgets/connect.h"\nTask<void> connect(WindowContext *window, int id)\n{ co_return; }\n',
                "src/pages/page.cpp": '#include "widgets/connect.h"\n#include <models/ffi.h>\n'
                                      "void f() { ::connect(&w, QPointer<QWidget>(this), id); QObject::connect(a, b); x.connect(c); }\n"
                                      'void g(FFI &ffi) { log("initializing FFI main"); "event_ffi"; }\n',
                "src/app/socket.cpp": "void h() { ::connect(fd, addr, len); }\n",
                "src/widgets/card.h": '#pragma once\n#include "connect.h"\n',
                "src/widgets/card.cpp": '#include "widgets/card.h"\n'
                                        "Task<void> k(Options o) { co_await connect(guard.data(), view, peer->id, o); }\n"
                                        "void Card::m() { connect(a, &A::b, this, [this] { f(g(1, 2)); }); connect(x, SIGNAL(y()), z, SLOT(w())); }\n"
                                        "void Card::n() { connect(std::move(task), this, [](int) {}); connect(b, &B::c, [] {}); }\n",
                "src/app/notes.cpp": "// As ffi.cpp, models/ffi.h and src/models/ffi.h do; not widgets/ffi.h nor xffi.h.\n",
                "tests/models/ffi_test.cpp": '#include "models/ffi.h"\nclass FfiTest {};\n#include "ffi_test.moc"\n',
                "core/src/ops.cpp": "// FFI exports\nvoid session_ffi();\n",
                "src/pages/holder.h": "#pragma once\n// Holds the ffi; not ffix nor my_ffi.\nclass Holder {\n  Session *ffi() const { return _ffi.get(); }\n"
                                      "  std::unique_ptr<Session> _ffi;\n};\n",
                "src/app/texts.cpp": "QString t(CoreBridge &ffi, const QString &x)\n{\n    if (!ffi.hasFfiBind())\n        return ffi.translate(x);\n"
                                     "    return ffi.ffiBind().get(x);\n}\n"
                                     "void u(Session *ffi) { QPointer<Session> ffiGuard(ffi); ffi->close(); }\n"
                                     "void v(WindowContext &w)\n{\n    auto &ffi = w.coreBridge();\n    if (true) { ffi.start(); }\n    ffi.stop();\n}\n"
                                     "void x(Session &ffi) { ffi.close(); }\n"
                                     "struct W { CoreBridge &ffi() { return b; } Session *s() { return ffi()->x(); } };\n"
                                     "void y(W *w) { auto &ffi = w->ffi(); ffi.go(); w->ffi().go(); }\n",
            })
            shell.run(["git", "init", "-q"], root)
            shell.run(["git", "add", "."], root)
            out = io.StringIO()
            rename(root, out=out)
            expect("the units move", os.path.exists(os.path.join(root, "src/models/session.h"))
                   and os.path.exists(os.path.join(root, "src/widgets/open_session.cpp"))
                   and not os.path.exists(os.path.join(root, "src/models/ffi.h")), out.getvalue())
            expect("whole words are renamed, parts of words are not",
                   read(root, "src/models/session.h")
                   == "#pragma once\n// The Session object; not FFI_X nor xFFI.\nclass Session {\n  int *sessionState() const;\n};\n",
                   read(root, "src/models/session.h"))
            expect("a moved unit's own include follows it",
                   read(root, "src/models/session.cpp").startswith('#include "models/session.h"\n'),
                   read(root, "src/models/session.cpp"))
            expect("the opener is renamed where it is declared and defined",
                   "Task<void> openSession(WindowContext *window" in read(root, "src/widgets/open_session.h")
                   and "Task<void> openSession(WindowContext *window" in read(root, "src/widgets/open_session.cpp"),
                   read(root, "src/widgets/open_session.h") + read(root, "src/widgets/open_session.cpp"))
            expect("its callers are renamed; QObject::connect, a member connect and the texts of events are not",
                   read(root, "src/pages/page.cpp")
                   == '#include "widgets/open_session.h"\n#include <models/session.h>\n'
                      "void f() { openSession(&w, QPointer<QWidget>(this), id); QObject::connect(a, b); x.connect(c); }\n"
                      'void g(Session &session) { log("initializing the core bridge main"); "event_ffi"; }\n',
                   read(root, "src/pages/page.cpp"))
            expect("a file that reaches the opener through a header has its unqualified calls renamed, and only those",
                   read(root, "src/widgets/card.cpp") == '#include "widgets/card.h"\n'
                   "Task<void> k(Options o) { co_await openSession(guard.data(), view, peer->id, o); }\n"
                   "void Card::m() { connect(a, &A::b, this, [this] { f(g(1, 2)); }); connect(x, SIGNAL(y()), z, SLOT(w())); }\n"
                   "void Card::n() { connect(std::move(task), this, [](int) {}); connect(b, &B::c, [] {}); }\n",
                   read(root, "src/widgets/card.cpp"))
            expect("a file that does not include the opener keeps its ::connect",
                   read(root, "src/app/socket.cpp") == "void h() { ::connect(fd, addr, len); }\n",
                   read(root, "src/app/socket.cpp"))
            expect("a test moves with its moc include and its class",
                   read(root, "tests/models/session_test.cpp")
                   == '#include "models/session.h"\nclass SessionTest {};\n#include "session_test.moc"\n',
                   read(root, "tests/models/session_test.cpp") if os.path.exists(os.path.join(root, "tests/models/session_test.cpp")) else "")
            expect("a comment naming a renamed file names its new name",
                   read(root, "src/app/notes.cpp") == "// As session.cpp, models/session.h and src/models/session.h do; not widgets/ffi.h nor xffi.h.\n",
                   read(root, "src/app/notes.cpp"))
            expect("the core is left alone", read(root, "core/src/ops.cpp") == "// FFI exports\nvoid session_ffi();\n")
            expect("the lowercase names of the session are the session's, in code and comments",
                   read(root, "src/pages/holder.h")
                   == "#pragma once\n// Holds the session; not ffix nor my_ffi.\nclass Holder {\n  Session *session() const { return _session.get(); }\n"
                      "  std::unique_ptr<Session> _session;\n};\n",
                   read(root, "src/pages/holder.h"))
            expect("a bridge held as ffi is the bridge to the end of its scope, the session after it the session",
                   read(root, "src/app/texts.cpp")
                   == "QString t(CoreBridge &bridge, const QString &x)\n{\n    if (!bridge.hasBinding())\n        return bridge.translate(x);\n"
                      "    return bridge.binding().get(x);\n}\n"
                      "void u(Session *session) { QPointer<Session> sessionGuard(session); session->close(); }\n"
                      "void v(WindowContext &w)\n{\n    auto &bridge = w.coreBridge();\n    if (true) { bridge.start(); }\n    bridge.stop();\n}\n"
                      "void x(Session &session) { session.close(); }\n"
                      "struct W { CoreBridge &bridge() { return b; } Session *s() { return session()->x(); } };\n"
                      "void y(W *w) { auto &bridge = w->bridge(); bridge.go(); w->bridge().go(); }\n",
                   read(root, "src/app/texts.cpp"))

            # Again, after a merge brought new users of the old names.
            tree(root, {"src/pages/late.cpp": '#include "models/ffi.h"\n#include "widgets/connect.h"\nvoid l(FFI *f) { ::connect(w, nullptr, id, o); }\n'})
            out = io.StringIO()
            rename(root, out=out)
            expect("a second run moves nothing and rewrites what the merge brought",
                   "moved" not in out.getvalue() and read(root, "src/pages/late.cpp")
                   == '#include "models/session.h"\n#include "widgets/open_session.h"\nvoid l(Session *f) { openSession(w, nullptr, id, o); }\n',
                   out.getvalue() + read(root, "src/pages/late.cpp"))

            # A type of the new name declared elsewhere stops the run before anything changes.
            tree(root, {"tests/pages/pane_test.cpp": "namespace {\nstruct Session {\n};\n}\nFFI *x;\n"})
            try:
                rename(root, out=io.StringIO())
                expect("a clash stops the run", False)
            except SystemExit as stop:
                expect("a clash stops the run and names it", "pane_test.cpp declares Session" in str(stop), str(stop))
            expect("a stopped run changes nothing", read(root, "tests/pages/pane_test.cpp").endswith("FFI *x;\n"))
            os.remove(os.path.join(root, "tests/pages/pane_test.cpp"))

            # A file that already declares the new lowercase name where the old one is used is
            # renamed by hand first; a comment or a text naming it is no clash.
            clashing = "void w(Session *ffi) { auto session = make(); session->use(ffi); }\n"
            tree(root, {"src/pages/both.cpp": clashing,
                        "src/pages/quiet.cpp": '// the session\nvoid q(Session *ffi) { log("session"); }\n'})
            try:
                rename(root, out=io.StringIO())
                expect("a lowercase clash stops the run", False)
            except SystemExit as stop:
                expect("a lowercase clash stops the run and names the file and the names",
                       "both.cpp uses ffi and declares session" in str(stop) and "quiet.cpp" not in str(stop), str(stop))
            expect("a stopped run changes nothing", read(root, "src/pages/both.cpp") == clashing
                   and read(root, "src/pages/quiet.cpp").startswith("// the session\nvoid q(Session *ffi)"))
    finally:
        UNITS, TESTS, WORDS, TEXTS = saved
    return checks.report()


def main(argv):
    return support.main(argv, __doc__, rename, self_test, takes_build=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
