#!/usr/bin/env python3
"""Checks that every wait of a task of src/ is one the program's end can end.

A task still waiting when the application object goes is resumed then with ShutdownError and
freed (src/base/deferred_resume.h): its wait is held there while it waits. QCoro's own waits (a
QTimer, a QFuture, a signal, QCoro::sleepFor) are not: a task left on one at exit stays suspended
and its frame is never freed. So:

  - src/ includes of QCoro only its task header (qcoro/qcorotask.h); the waits are base/'s
    (pauseFor, laterTurn, awaitFuture, signalled, Completer);
  - an awaiter written outside src/base/ (a class with an await_suspend) holds its waiter
    (holdUntilExit) or hands it on with resumeLater, unless ALLOWED below names its file with
    the reason.

Also, in src/ and tests/: no lambda is written inside a co_await expression (passed to the call
whose task is awaited). g++ 12 destroys such a temporary twice, the second time from a copy of
it taken before it was moved from: a captured shared pointer or future then lets go of what it
shares once more than it held it. The task is made first, named, and then awaited.

Usage:
  check_waits.py [REPO]        fail on a file that breaks either rule
  check_waits.py --self-test   run the checker's own tests on a temporary tree
"""

import os
import re
import sys
import tempfile

# Awaiters that neither hold nor queue their waiter, and why that is sound.
ALLOWED = {
    # A pull that finds one running waits for it; the running pull's own waits are held, and
    # it releases its waiters whichever way it ends, as does the model's destruction.
    "models/account/base_ab.cpp",
    # An upload waits for the one before it to end; the same holds.
    "models/account/legacy_ab.cpp",
}

QCORO_INCLUDE = re.compile(r'^\s*#\s*include\s*[<"](qcoro/[^>"]+|QCoro[^>"]*)[>"]', re.M)
AWAIT_SUSPEND = re.compile(r"\bawait_suspend\s*\(")
HANDS_ON = re.compile(r"\b(holdUntilExit|resumeLater)\s*\(")


def problems(src):
    found = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for m in QCORO_INCLUDE.finditer(text):
                if m.group(1) != "qcoro/qcorotask.h":
                    line = text.count("\n", 0, m.start()) + 1
                    found.append(f"src/{rel}:{line}: includes <{m.group(1)}>: await base/'s waits "
                                 "(pauseFor, awaitFuture, signalled, Completer), which the program's end ends")
            if rel.startswith("base/") or rel in ALLOWED:
                continue
            m = AWAIT_SUSPEND.search(text)
            if m and not HANDS_ON.search(text):
                line = text.count("\n", 0, m.start()) + 1
                found.append(f"src/{rel}:{line}: an awaiter that neither holds its waiter until the program's end "
                             "(holdUntilExit) nor queues it (resumeLater)")
    return found


COMMENT_OR_STRING = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
CO_AWAIT = re.compile(r"\bco_await\b")
LAMBDA = re.compile(r"\[[^\[\]]*\]\s*(\([^()]*\))?\s*(mutable\s*)?(->[^{;]*)?\{")


def blanked(text):
    """The text with comments and literals blanked out, line breaks kept."""
    return COMMENT_OR_STRING.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def await_expression(code, start):
    """The co_await expression that starts at `start`: up to its ';' or the bracket that closes it."""
    depth = 0
    for i in range(start, len(code)):
        c = code[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth < 0:
                return code[start:i]
        elif c == ";" and depth == 0:
            return code[start:i]
    return code[start:]


def lambdas_in_awaits(root, label):
    found = []
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                code = blanked(f.read())
            for m in CO_AWAIT.finditer(code):
                if code[: m.start()].rstrip().endswith("operator"):
                    continue  # an awaitable's operator co_await, not an await
                if LAMBDA.search(await_expression(code, m.end())):
                    line = code.count("\n", 0, m.start()) + 1
                    found.append(f"{label}/{rel}:{line}: a lambda inside a co_await expression, which g++ 12 "
                                 "destroys twice: make the task first, name it, then await it")
    return found


def self_test():
    cases = [
        ("models/a.cpp", "#include <qcoro/qcorotask.h>\n", 0),
        ("models/b.cpp", "#include <qcoro/qcorotimer.h>\n", 1),
        ("models/c.cpp", "#  include \"qcoro/qcorosignal.h\"\n", 1),
        ("models/d.cpp", "#include <QCoroFuture>\n", 1),
        ("widgets/e.cpp", "struct A { void await_suspend(std::coroutine_handle<> h) { w = h; } };\n", 1),
        ("widgets/f.cpp", "struct A { void await_suspend(std::coroutine_handle<> h) { holdUntilExit(h, {}); } };\n", 0),
        ("widgets/g.cpp", "struct A { void await_suspend(std::coroutine_handle<> h) { resumeLater(h); } };\n", 0),
        ("base/h.h", "struct A { void await_suspend(std::coroutine_handle<> h) { w = h; } };\n", 0),
        ("models/account/base_ab.cpp", "struct A { void await_suspend(std::coroutine_handle<> h) { w = h; } };\n", 0),
    ]
    failed = 0
    for rel, text, expected in cases:
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path))
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            got = len(problems(root))
            if got != expected:
                print(f"self-test: {rel}: {got} problem(s), expected {expected}: {text!r}")
                failed += 1
    lambda_cases = [
        ("co_await runInBackground([a] { return a; });\n", 1),
        ("co_await whileAlive(self,\n    run([a, b = std::move(b)]() mutable -> int { return 1; }));\n", 1),
        ("auto work = runInBackground([a] { return a; });\nco_await std::move(work);\n", 0),
        ("co_await pauseFor(kDelay); // not [a] { here }\nconnect(x, y, [a] { f(); });\n", 0),
        ("const int n = co_await values[i];\n", 0),
        ("co_await call(\"[a] {\");\n", 0),
        ("auto operator co_await() noexcept { return Awaiter{[this] { f(); }}; }\n", 0),
    ]
    for text, expected in lambda_cases:
        with tempfile.TemporaryDirectory() as root:
            with open(os.path.join(root, "t.cpp"), "w", encoding="utf-8") as f:
                f.write(text)
            got = len(lambdas_in_awaits(root, "tests"))
            if got != expected:
                print(f"self-test: {got} lambda(s) in co_await expressions, expected {expected}: {text!r}")
                failed += 1
    print("self-test: " + ("failed" if failed else "passed"))
    return 1 if failed else 0


def main(argv):
    if "--self-test" in argv:
        return self_test()
    repo = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found = problems(os.path.join(repo, "src"))
    for p in found:
        print(p)
    temporaries = [p for folder in ("src", "tests") for p in lambdas_in_awaits(os.path.join(repo, folder), folder)]
    for p in temporaries:
        print(p)
    if found:
        print(f"check_waits: {len(found)} wait(s) the program's end cannot end")
    if temporaries:
        print(f"check_waits: {len(temporaries)} lambda(s) inside co_await expressions")
    if found or temporaries:
        return 1
    print("check_waits: every wait is held until the program's end; no lambda is a temporary of a co_await")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
