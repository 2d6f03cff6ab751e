#!/usr/bin/env bash
# Builds tavelin-soak (optimised, in ./build-soak) and runs it for MINUTES (default 10;
# fractions allowed, CI runs 0.5): a stand-in host streams 100,000 frames/s of mixed
# kinds with 1 % garbage bytes, first over UDP and then over TCP, to applications that a
# poller drains. It prints one line per minute (per 5 s in runs under two minutes) and
# fails when a valid frame is lost after garbage over TCP or resident memory drifts by
# 2 MiB or more after the first interval.
#
# Environment: SOAK_RATE (frames per second, default 100000), SOAK_ARGS (more options),
# BUILD_DIR (an already configured build folder to build and run the soak in).
set -euo pipefail
cd "$(dirname "$0")"
minutes="${1:-10}"

build_dir="${BUILD_DIR:-build-soak}"
bash scripts/install-deps.sh
# A folder given in BUILD_DIR is used as it is configured (CI passes the optimised build
# its tests ran in); the default folder is an optimised build of the soak alone.
if [ -z "${BUILD_DIR:-}" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVELIN_BUILD_TESTS=OFF \
    -DTAVELIN_BUILD_BENCH=OFF > /dev/null
fi
cmake --build "$build_dir" -j "$(nproc)" --target tavelin-soak

# The library logs every message nothing claims ("The message has not been processed.")
# on standard output, and the soak's host sends thousands of unclaimed replies a second:
# those lines go to a file, the soak's own report to the terminal.
library_log="$build_dir/library-log.txt"
seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
interval=60
[ "$seconds" -lt 120 ] && interval=5
status=0
: >"$library_log"
# shellcheck disable=SC2086
"$build_dir/tools/soak/tavelin-soak" --seconds "$seconds" --interval "$interval" \
  --rate "${SOAK_RATE:-100000}" ${SOAK_ARGS:-} |
  awk -v out="$library_log" '/^\[[0-9][0-9][0-9][0-9]-/ { print > out; next } { print; fflush() }' || status=$?
echo "library log: $(grep -c '' "$library_log") lines in $library_log"
exit "$status"
