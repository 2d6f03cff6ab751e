#!/usr/bin/python3
"""Refuses a build folder whose test run would not test the current sources.

    /usr/bin/python3 scripts/check-test-build.py BUILD_DIR

Run after the build, before CTest. Fails (status 1, with the reason) when CTest would
find no test at all or no test program built in the folder, when a test program CTest would run is not an output of the
folder's current build graph (a binary left over from an earlier configuration, which
nothing rebuilds any more), or when one is missing. Everything CTest runs from the
build folder is checked; programs outside it (python3, cmake) are not ours.
"""

import json
import os
import subprocess
import sys


def fail(message):
    print(f"check-test-build: {message}", file=sys.stderr)
    sys.exit(1)


def test_programs(build_dir):
    listing = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    tests = json.loads(listing).get("tests", [])
    programs = {}
    for test in tests:
        command = test.get("command") or []
        if command:
            programs.setdefault(command[0], []).append(test.get("name", "?"))
    return tests, programs


def built_by_graph(build_dir, path):
    relative = os.path.relpath(path, build_dir)
    query = subprocess.run(["ninja", "-C", build_dir, "-t", "query", relative],
                           capture_output=True, text=True)
    return query.returncode == 0


def main():
    if len(sys.argv) != 2:
        fail("usage: check-test-build.py BUILD_DIR")
    build_dir = os.path.realpath(sys.argv[1])
    if not os.path.isfile(os.path.join(build_dir, "build.ninja")):
        fail(f"{build_dir} is not a Ninja build folder")
    tests, programs = test_programs(build_dir)
    if not tests:
        fail(f"CTest finds no test in {build_dir}: was it configured with -DTAVELIN_BUILD_TESTS=OFF?")
    ours = 0
    for program, names in sorted(programs.items()):
        real = os.path.realpath(program)
        if os.path.commonpath([real, build_dir]) != build_dir:
            continue
        ours += 1
        if not os.path.exists(real):
            fail(f"{program} (test {names[0]}) is missing: the build did not make it")
        if not built_by_graph(build_dir, real):
            fail(f"{program} (test {names[0]} and {len(names) - 1} more) is not built from the current "
                 "sources: it is left over from an earlier configuration of this folder")
    if not ours:
        fail(f"CTest finds no test program of {build_dir}: the tests were not built there")
    print(f"check-test-build: {len(tests)} tests, {ours} test programs of this folder, every one built now")


if __name__ == "__main__":
    main()
