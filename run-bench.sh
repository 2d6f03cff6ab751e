#!/usr/bin/env bash
# Builds the benchmarks in Release (in ./build-bench, installing what is missing on
# Debian 12) and runs them all, then prints one table: every measurement with its
# library side, its baseline side measured in the same run, their ratio and the target.
# Figures are medians over repetitions, with the lowest and highest in brackets.
#
#   ./run-bench.sh                     the full run (about five minutes, one of them the
#                                      scale run's memory watch)
#   ./run-bench.sh --quick             fewer repetitions and shorter runs
#
# Environment: BUILD_DIR (build folder), JOBS (parallel compile jobs, default 2),
# REPETITIONS (Google Benchmark repetitions), ROUNDS (end-to-end rounds), RATE (frames
# per second the end-to-end sender aims at), SCALE_SECONDS (length of the scale run's
# receive part, 60 by default, 10 with --quick). The detailed output goes to
# $BUILD_DIR/bench-log.txt.
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

repetitions="${REPETITIONS:-15}"
rounds="${ROUNDS:-3}"
seconds=3
frames=10000
scale_seconds="${SCALE_SECONDS:-60}"
if [ "${1:-}" = "--quick" ]; then
  repetitions="${REPETITIONS:-3}"; rounds="${ROUNDS:-1}"; seconds=2; frames=2000
  scale_seconds="${SCALE_SECONDS:-10}"
fi
build_dir="${BUILD_DIR:-build-bench}"

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVELIN_BUILD_TESTS=OFF \
  -DTAVELIN_BUILD_BENCH=ON >/dev/null
cmake --build "$build_dir" -j "${JOBS:-2}" --target parse_bench apply_read_bench stream_bench robot_bench Tavelin

log="$build_dir/bench-log.txt"
rows="$build_dir/bench-rows.tsv"
: >"$log"
: >"$rows"
# Repetitions of library and baseline are interleaved at random, so a burst of load
# from elsewhere on the machine falls on both sides alike.
gbench=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
        --benchmark_min_time=0.2)
echo "parse ..." >&2
"$build_dir/bench/parse_bench" "${gbench[@]}" >>"$rows" 2>>"$log"
echo "apply and read ..." >&2
"$build_dir/bench/apply_read_bench" "${gbench[@]}" >>"$rows" 2>>"$log"
echo "Python whole-pose read ..." >&2
# Debian's Python, which has numpy; the package of this tree, the library just built.
TAVELIN_LIBRARY="$build_dir/src/libTavelin.so" /usr/bin/python3 bench/python_pose_bench.py "$build_dir" \
  --repetitions "$repetitions" >>"$rows" 2>>"$log"
echo "robot step ..." >&2
"$build_dir/bench/robot_bench" "${gbench[@]}" >>"$rows" 2>>"$log"
echo "receive, latency, memory (loopback UDP and TCP) ..." >&2
"$build_dir/bench/stream_bench" --rounds="$rounds" --seconds="$seconds" --frames="$frames" \
  ${RATE:+--rate="$RATE"} >>"$rows" 2>>"$log"
echo "scale: 64 avatars, trackers and hub (${scale_seconds}s receive run) ..." >&2
"$build_dir/bench/stream_bench" --only=scale --scale-seconds="$scale_seconds" >>"$rows" 2>>"$log"

echo
awk -F'\t' '
  $1 == "ROW" { n++; for (i = 2; i <= 7; i++) { cell[n, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
  END {
    split("measurement|library|baseline|ratio|target|verdict", title, "|")
    for (i = 2; i <= 7; i++) if (length(title[i - 1]) > width[i]) width[i] = length(title[i - 1])
    line = ""; rule = ""
    for (i = 2; i <= 7; i++) {
      line = line sprintf("| %-*s ", width[i], title[i - 1])
      rule = rule "|" sprintf("%*s", width[i] + 2, "")
    }
    gsub(/ /, "-", rule)
    print line "|"; print rule "|"
    for (r = 1; r <= n; r++) {
      line = ""
      for (i = 2; i <= 7; i++) line = line sprintf("| %-*s ", width[i], cell[r, i])
      print line "|"
    }
  }' "$rows"
echo
echo "CPU times per iteration (Google Benchmark: $repetitions repetitions); end to end: $rounds rounds" \
     "of ${seconds}s receive runs and $frames latency frames; scale: a ${scale_seconds}s receive run." \
     "Details: $log"
