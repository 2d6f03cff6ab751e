#!/usr/bin/env bash
# Sets up a Debian 12 machine (installing what is missing), builds the library and its
# tests, and runs them with CTest.
#
#   ./run-tests.sh                                  optimised build in ./build
#   TAVELIN_SANITIZE=address,undefined ./run-tests.sh   sanitizer build in ./build-address-undefined
#
# Environment: BUILD_DIR (build folder), TAVELIN_SANITIZE (sanitizers), TAVELIN_WERROR
# (ON by default: warnings are errors), CTEST_ARGS (extra CTest arguments).
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

sanitize="${TAVELIN_SANITIZE:-}"
build_dir="${BUILD_DIR:-build${sanitize:+-${sanitize//,/-}}}"
# Line tables only (-g1) in every build: a failing test's backtrace and a sanitizer's
# report need file and line, not variables and types, and full debug information costs a
# quarter of an optimised build's compile time and doubles a sanitizer build's.
build_type=RelWithDebInfo
options=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
if [ -n "$sanitize" ]; then
  # Unoptimised; the benchmarks measure nothing under a sanitizer.
  build_type=Debug
  options=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DTAVELIN_BUILD_BENCH=OFF)
fi

# Each target's sources are compiled a batch at a time (a unity build): the headers and
# templates a batch shares are parsed and instantiated once, which takes over 40% off a
# sanitizer build's compile time. Development folders configured by hand keep one unit
# per source, so that a missing include still shows there.
options+=(-DCMAKE_UNITY_BUILD=ON)

# The tools and tests are always asked for: a folder configured once without them (a
# library-only build, an install) keeps that choice in its cache, and a test run there
# would only rerun the old test programs.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
  -DTAVELIN_WERROR="${TAVELIN_WERROR:-ON}" -DTAVELIN_SANITIZE="$sanitize" \
  -DTAVELIN_BUILD_TOOLS=ON -DTAVELIN_BUILD_TESTS=ON "${options[@]}"
cmake --build "$build_dir" -j "$(nproc)"
# Only tests built from these sources count: a folder where CTest would find no test, or
# a test program left over from an earlier configuration, stops the run here.
/usr/bin/python3 scripts/check-test-build.py "$build_dir"

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
# shellcheck disable=SC2086
ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$(nproc)" ${CTEST_ARGS:-}
