"""What the movers in tools/ share: their command line and the helpers of their self-tests.

A mover takes an optional repository folder (this checkout by default), `--build BUILD` where it
can build and check after moving, or `--self-test` alone.
"""

import os
import sys


def main(argv, doc, act, self_test, takes_build):
    """Runs a mover's command line: `act(repo)` (with `build=` where takes_build), or its self-test;
    2 with the usage on words it does not know."""
    argv = list(argv)
    if argv == ["--self-test"]:
        return self_test()
    build = None
    if takes_build and "--build" in argv:
        at = argv.index("--build")
        if at + 1 >= len(argv):
            print(doc, file=sys.stderr)
            return 2
        build = os.path.abspath(argv[at + 1])
        del argv[at:at + 2]
    if any(a.startswith("-") for a in argv) or len(argv) > 1:
        print(doc, file=sys.stderr)
        return 2
    repo = os.path.abspath(argv[0] if argv else os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    return act(repo, build) if takes_build else act(repo)


class SelfTest:
    """A self-test's scratch files and its failures, each with what was found instead."""

    def __init__(self):
        self.failures = []

    @staticmethod
    def tree(root, files):
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as handle:
                handle.write(text)

    @staticmethod
    def read(root, path):
        with open(os.path.join(root, path), encoding="utf-8") as handle:
            return handle.read()

    def expect(self, what, condition, detail=""):
        if not condition:
            self.failures.append(f"{what}\n{detail}")

    def report(self):
        for failure in self.failures:
            print(f"FAIL: {failure}")
        print("self-test: " + ("failed" if self.failures else "passed"))
        return 1 if self.failures else 0
