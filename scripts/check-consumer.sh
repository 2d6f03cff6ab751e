#!/usr/bin/env bash
# Installs the library from a build folder (default ./build, as run-tests.sh leaves it)
# into a temporary prefix and builds the sample clients against the installed tree, once
# as a CMake project (find_package) and once by hand with pkg-config, then runs each
# built sample without arguments (it prints its usage) to check that it loads the
# installed library: a sample that cannot load it exits with 127. Both are built and run
# as the README shows, with no LD_LIBRARY_PATH: the CMake build records where the library
# is, and the pkg-config build adds the README's run path.
#
#   scripts/check-consumer.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

library_build="${1:-build}"
work=build-consumer
rm -rf "$work"
cmake --build "$library_build" -j "$(nproc)"
cmake --install "$library_build" --prefix "$PWD/$work/prefix"
prefix="$PWD/$work/prefix"
libdir=$(dirname "$(find "$prefix" -name libTavelin.so | head -n 1)")

echo "== consumer project with find_package"
cmake -S examples -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/cmake"

echo "== consumer build with pkg-config"
mkdir -p "$work/pkgconfig"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
runpath="-Wl,-rpath,$(pkg-config --variable=libdir tavelin)"
for source in examples/*.c examples/*.cpp; do
  [ -e "$source" ] || continue
  name=$(basename "$source" | tr . _)
  case "$source" in
    *.c) cc -std=c11 -Wall -Wextra -Wpedantic -Werror "$source" -o "$work/pkgconfig/$name" $(pkg-config --cflags --libs tavelin) "$runpath" ;;
    *) c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "$source" -o "$work/pkgconfig/$name" $(pkg-config --cflags --libs tavelin) "$runpath" ;;
  esac
done

echo "== the samples load the installed library"
for binary in "$work"/cmake/* "$work"/pkgconfig/*; do
  [ -f "$binary" ] && [ -x "$binary" ] || continue
  status=0
  env -u LD_LIBRARY_PATH "$binary" > /dev/null 2>&1 || status=$?
  if [ "$status" -ne 2 ]; then
    echo "$binary did not start with the installed library (exit $status)" >&2
    exit 1
  fi
  echo "ok: $binary"
done
