#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing the library needs, and any
# further packages named as arguments, those that are missing only (as root, or through
# sudo). Used by run-tests.sh, run-demo.sh, run-bench.sh and run-fuzz.sh.
#
#   bash scripts/install-deps.sh [PACKAGE...]
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config binutils libuv1-dev nlohmann-json3-dev libspdlog-dev
          libfmt-dev libglm-dev libboost-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev doxygen python3-pytest python3-numpy
          libcpp-httplib-dev libjs-three chromium chromium-driver python3-selenium "$@")
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
