#!/usr/bin/env bash
# Builds the receive-path fuzzer with clang (libFuzzer, ASan, UBSan), writes its seed
# corpus from the tests' frame builder, and fuzzes for the given number of seconds
# (default 60); then fuzzes the session protocol's packets as long. Any crash, leak,
# sanitizer report or hang fails the run; the input that caused it is left in
# ./build-fuzz/ as crash-*, leak-* or timeout-*; once mended, copy it into
# fuzz/corpus/application_receive/ (or fuzz/corpus/session_packet/), where an ordinary
# test replays it.
set -euo pipefail
cd "$(dirname "$0")"
seconds="${1:-60}"

bash scripts/install-deps.sh clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVELIN_FUZZ=ON -DTAVELIN_BUILD_TESTS=OFF -DTAVELIN_SANITIZE=address,undefined
cmake --build build-fuzz -j "$(nproc)" --target application_receive_fuzz make_corpus session_packet_fuzz

corpus=build-fuzz/corpus
rm -rf "$corpus" && mkdir -p "$corpus"
build-fuzz/fuzz/make_corpus "$corpus"
cd build-fuzz
export ASAN_OPTIONS="${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
# The library logs malformed JSON frames; in a fuzz run that is noise.
./fuzz/application_receive_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 corpus > fuzz.log 2>&1 || { tail -n 60 fuzz.log; exit 1; }
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' fuzz.log

# The session protocol's packet reader and reassembly, for as long, from its kept seeds
# (copied, since libFuzzer adds what it finds to its first corpus folder).
rm -rf session_corpus && cp -r ../fuzz/corpus/session_packet session_corpus
./fuzz/session_packet_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 session_corpus > session_fuzz.log 2>&1 || { tail -n 60 session_fuzz.log; exit 1; }
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' session_fuzz.log
