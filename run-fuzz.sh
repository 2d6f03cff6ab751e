#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, ASan, UBSan), writes their seed corpora
# with the tests' frame builders, fuzzes them and prints one line per target: executions,
# executions per second, coverage (libFuzzer's "cov", covered edges), peak RSS and
# findings.
#
#   ./run-fuzz.sh [SECONDS]        every target for SECONDS each (default 60), as many
#                                  targets at once as there are cores; the CI share
#   ./run-fuzz.sh --all [--runs N] every target for N executions (default 10,000,000; the
#                                  whole receive path, about ten times slower per input, for
#                                  N/10), as many targets at once as there are cores
#   --only NAME[,NAME...]          restricts either form to the named targets
#
# Any crash, leak, sanitizer report, out-of-memory or hang counts as a finding and fails
# the run; the input is left in build-fuzz/findings/<target>/ as crash-*, leak-*, oom-* or
# timeout-*. Once mended, copy it into fuzz/corpus/<target>/, where the ordinary test
# corpus_replay_test replays it. What a run discovers goes to build-fuzz/work/<target>/;
# fuzz/corpus/<target>/ (kept seeds and past findings) is read, never written.
set -euo pipefail
cd "$(dirname "$0")"

targets=(bvh_frame calc_frame tracker_frame tracker_config hub_frame json_message robot_config session_packet
  application_receive recording_reader)
seconds=60
runs=""
all=0
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --all) all=1; runs="${runs:-10000000}" ;;
    --runs) runs="$2"; shift ;;
    --only) only="$2"; shift ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *[!0-9]*|'') echo "run-fuzz.sh: unknown argument \"$1\" (see --help)" >&2; exit 2 ;;
    *) seconds="$1" ;;
  esac
  shift
done
if [ -n "$runs" ] && [ "$all" = 0 ]; then echo "run-fuzz.sh: --runs goes with --all" >&2; exit 2; fi
if [ -n "$only" ]; then IFS=, read -r -a targets <<< "$only"; fi

bash scripts/install-deps.sh clang libclang-rt-14-dev

# Only the library and the fuzz targets are built, a batch of sources at a time (a unity
# build, as in run-tests.sh), with line tables only: a finding's report needs file and
# line, not variables and types.
build_dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DTAVELIN_FUZZ=ON -DTAVELIN_BUILD_TESTS=OFF -DTAVELIN_BUILD_TOOLS=OFF -DTAVELIN_BUILD_BENCH=OFF \
  -DTAVELIN_SANITIZE=address,undefined -DCMAKE_UNITY_BUILD=ON > /dev/null
cmake --build "$build_dir" -j "$(nproc)" --target make_corpus "${targets[@]/%/_fuzz}"

cd "$build_dir"
rm -rf seeds findings logs && mkdir -p seeds findings logs
./fuzz/make_corpus seeds
# No allocation's stack is recorded: recording it on every allocation takes the JSON
# target half its time, and a report still names where the fault happened. To see where
# a block came from, replay the kept input with ASAN_OPTIONS=malloc_context_size=30
# (corpus_replay_test does, once the input is in fuzz/corpus/).
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:malloc_context_size=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"

# Fuzzes one target; its log goes to logs/<target>.log. Never fails: findings are counted
# from the files libFuzzer leaves.
fuzz_one() {
  local target="$1" limit
  mkdir -p "work/$target" "findings/$target" "seeds/$target"
  if [ -n "$runs" ]; then
    local n="$runs"
    [ "$target" = application_receive ] && n=$((runs / 10))
    limit="-runs=$n"
  else
    limit="-max_total_time=$seconds"
  fi
  # Leaks are looked for at the end of the run only where the library keeps a record of
  # every handle it issues (by design, so that a stale handle stays recognisable): there
  # every input allocates more than it frees, and a leak check after each input would
  # scan the whole heap each time and slow the target tenfold. Those records also grow
  # by about a kilobyte per input, so a million inputs need more than the usual room.
  local leaks=1 rss=2048 length=()
  case "$target" in application_receive|json_message) leaks=0 rss=4096 ;; esac
  # libFuzzer otherwise grows its inputs to 4 KiB, where these targets spend their time
  # on bytes past anything new: a few messages or frames find the same coverage at
  # several times the rate. The envelope's messages are a few hundred bytes (the seeds at
  # most 337; long malformed strings only keep the JSON parser describing errors), so a
  # kilobyte holds several; a tracker frame of three records is 172 bytes; a message in
  # three session packets is 2.6 KB.
  case "$target" in
    json_message|tracker_frame) length=(-max_len=1024) ;;
    session_packet) length=(-max_len=3072) ;;
  esac
  local corpora=("work/$target" "seeds/$target")
  [ -d "../fuzz/corpus/$target" ] && corpora+=("../fuzz/corpus/$target")
  # An input takes milliseconds; a hang never ends. The timeout is a minute rather than
  # a few seconds because a machine shared with builds can hold a low-priority fuzzer off
  # the processor for several seconds, and that is not a finding. Each target runs in
  # one process, so nothing else adds to its corpus: rereading the folder every second
  # (libFuzzer's default) would only list thousands of files. The library logs malformed
  # JSON frames and the like; in a fuzz run that is noise, kept in the log.
  "./fuzz/${target}_fuzz" "$limit" "${length[@]}" -detect_leaks="$leaks" -timeout=60 -reload=0 \
    -rss_limit_mb="$rss" -print_final_stats=1 -artifact_prefix="findings/$target/" "${corpora[@]}" \
    > "logs/$target.log" 2>&1 || true
}
export -f fuzz_one
export runs seconds

# As many targets at once as there are cores: each fuzzer is one process on one core, so
# a target's time buys it the same executions either way.
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'fuzz_one {}'

# One line per target from libFuzzer's final statistics and its last status line.
failed=0
printf '%-20s %12s %10s %8s %12s %9s\n' target executions "exec/s" coverage "peak RSS MB" findings
for target in "${targets[@]}"; do
  log="logs/$target.log"
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -n 1)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  findings=$(find "findings/$target" -type f | wc -l)
  printf '%-20s %12s %10s %8s %12s %9s\n' "$target" "${executions:-?}" "${rate:-?}" "${coverage:-?}" \
    "${rss:-?}" "$findings"
  if [ "$findings" -gt 0 ] || [ -z "$executions" ]; then
    failed=1
    echo "== $target: see $build_dir/$log" >&2
    grep -E 'ERROR|SUMMARY|Test unit written' "$log" | head -n 5 >&2 || true
  fi
done
exit "$failed"
