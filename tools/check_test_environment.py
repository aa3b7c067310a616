#!/usr/bin/env python3
"""Checks that every test running a program of the build gets the time-out factor.

A test's waits grow with TESSAVON_TEST_TIMEOUT_FACTOR (tests/support/test_timeouts.h); the
sanitizer build raises the factor for ctest's time-outs and for those waits alike. A test whose
environment is set without it waits the plain limits in a build that runs ten times slower.
ctest describes every test with its environment (ENVIRONMENT, in order, then
ENVIRONMENT_MODIFICATION); the factor a program sees is what both leave of it.

Usage:
  check_test_environment.py CTEST BUILD FACTOR   fail on a test whose program lacks the factor
  check_test_environment.py --self-test          run the checker's own tests
"""

import json
import os
import subprocess
import sys

NAME = "TESSAVON_TEST_TIMEOUT_FACTOR"


def final_value(properties):
    """The factor a test's program sees (None when unset), or a reason it cannot be told."""
    value = None
    for prop in properties:
        if prop.get("name") == "ENVIRONMENT":
            for entry in prop.get("value", []):
                key, _, rest = entry.partition("=")
                if key == NAME:
                    value = rest
    for prop in properties:
        if prop.get("name") == "ENVIRONMENT_MODIFICATION":
            for entry in prop.get("value", []):
                key, _, rest = entry.partition("=")
                if key != NAME:
                    continue
                op, _, operand = rest.partition(":")
                if op == "set":
                    value = operand
                elif op in ("unset", "reset"):
                    value = None
                else:
                    raise ValueError(f"{op} on {NAME}")
    return value


def problems(description, build, factor):
    build = os.path.realpath(build)
    found = []
    for test in description.get("tests", []):
        command = test.get("command") or []
        if not command:
            continue
        program = os.path.realpath(command[0])
        # Scripts run by an interpreter and tools outside the build hold no waits of ours.
        if os.path.commonpath([program, build]) != build:
            continue
        name = test.get("name", "?")
        try:
            value = final_value(test.get("properties", []))
        except ValueError as error:
            found.append(f"{name}: {error}")
            continue
        if value is None:
            found.append(f"{name}: runs without {NAME} (its waits stay at the plain limits)")
        elif not value.isdigit() or int(value) < factor:
            found.append(f"{name}: {NAME}={value}, below the build's {factor}")
    return found


def describe(ctest, build):
    out = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def self_test():
    build = "/b"

    def test(name, env=None, modification=None, program="/b/tests/models_tests"):
        properties = []
        if env is not None:
            properties.append({"name": "ENVIRONMENT", "value": env})
        if modification is not None:
            properties.append({"name": "ENVIRONMENT_MODIFICATION", "value": modification})
        return {"name": name, "command": [program, name], "properties": properties}

    cases = [
        (test("plain", [f"{NAME}=10"]), False),
        (test("missing", ["QT_QPA_PLATFORM=offscreen"]), True),
        (test("no_environment"), True),
        (test("lower", [f"{NAME}=3"]), True),
        (test("raised", [f"{NAME}=10"], [f"{NAME}=set:30"]), False),
        (test("later_wins", [f"{NAME}=10", f"{NAME}=1"]), True),
        (test("unset", [f"{NAME}=10"], [f"{NAME}=unset:"]), True),
        (test("appended", [f"{NAME}=10"], [f"{NAME}=string_append:0"]), True),
        (test("platform_only", [f"{NAME}=10"], ["QT_QPA_PLATFORM=set:offscreen:configfile=x.json"]), False),
        (test("script", [], program="/usr/bin/python3"), False),
    ]
    failed = []
    for case, expected in cases:
        got = bool(problems({"tests": [case]}, build, 10))
        if got != expected:
            failed.append(f"{case['name']}: expected {'a problem' if expected else 'none'}")
    for line in failed:
        print(f"self-test: {line}", file=sys.stderr)
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    ctest, build, factor = argv[1], argv[2], int(argv[3])
    found = problems(describe(ctest, build), build, factor)
    for line in found:
        print(line, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
