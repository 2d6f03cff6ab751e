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
build_type=RelWithDebInfo
options=()
if [ -n "$sanitize" ]; then
  # Unoptimised, with line tables only: a sanitizer's report needs file and line in its
  # stacks, not variables and types, and full debug information doubles the build's
  # compile and link time. The benchmarks measure nothing under a sanitizer.
  build_type=Debug
  options=(-DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DTAVELIN_BUILD_BENCH=OFF)
fi

# The tools and tests are always asked for: a folder configured once without them (a
# library-only build, an install) keeps that choice in its cache, and a test run there
# would only rerun the old test programs.
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
  -DTAVELIN_WERROR="${TAVELIN_WERROR:-ON}" -DTAVELIN_SANITIZE="$sanitize" \
  -DTAVELIN_BUILD_TOOLS=ON -DTAVELIN_BUILD_TESTS=ON "${options[@]}"
cmake --build "$build_dir" -j "$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
# shellcheck disable=SC2086
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" ${CTEST_ARGS:-}
