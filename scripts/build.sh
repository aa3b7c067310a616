#!/usr/bin/env bash
# Configures and builds into build/ (warnings are errors). With target names as arguments it
# builds only those (and what they need); without, everything: the program, the tests, the fuzz
# targets and the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
# TESSAVON_UNITY=OFF compiles every file alone (as CI does), with precompiled Qt headers.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAVON_WERROR=ON \
  -DTESSAVON_UNITY="${TESSAVON_UNITY:-ON}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build --parallel "$(nproc)" "${targets[@]}"
