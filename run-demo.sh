#!/usr/bin/env bash
# The demo: installs what is missing (Debian 12), builds the library, the stand-in host
# and the C++ sample client in Release into ./build-demo, starts tavelin-hostsim on
# loopback with two walking avatars, runs the sample client against it for about ten
# seconds, stops both and exits 0.
#
#   ./run-demo.sh
#
# Environment: DEMO_SECONDS (how long the client runs, default 10).
set -euo pipefail
cd "$(dirname "$0")"

bash scripts/install-deps.sh

build_dir=build-demo
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVELIN_BUILD_TESTS=OFF > /dev/null
cmake --build "$build_dir" -j "$(nproc)" --target tavelin-hostsim print_avatars

hostsim="$build_dir/tools/hostsim/tavelin-hostsim"
client="$build_dir/examples/print_avatars"
seconds="${DEMO_SECONDS:-10}"
logs="$(mktemp -d)"
hostsim_pid=""
cleanup() {
  if [ -n "$hostsim_pid" ] && kill -0 "$hostsim_pid" 2>/dev/null; then
    kill -TERM "$hostsim_pid" 2>/dev/null || true
    wait "$hostsim_pid" 2>/dev/null || true
  fi
  rm -rf "$logs"
}
trap cleanup EXIT

# The host listens on a free loopback port and names it on its first line. Its own
# duration limit stops it even if this script is killed before it can.
"$hostsim" --tcp 127.0.0.1:0 --avatars 2 --duration "$((seconds + 20))" > "$logs/hostsim.out" 2> "$logs/hostsim.err" &
hostsim_pid=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n '1s/^listening on tcp .*:\([0-9]*\)$/\1/p' "$logs/hostsim.out")"
  [ -n "$port" ] && break
  kill -0 "$hostsim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "tavelin-hostsim did not start:" >&2
  cat "$logs/hostsim.err" >&2
  exit 1
fi
echo "tavelin-hostsim streams two walking avatars on 127.0.0.1:$port; print_avatars reads them for $seconds s:"
echo

"$client" --tcp "127.0.0.1:$port" --duration "$seconds"

kill -TERM "$hostsim_pid"
wait "$hostsim_pid"
hostsim_pid=""
echo
echo "Demo finished: both programs stopped."
