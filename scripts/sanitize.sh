#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers into build-sanitize/
# and runs the whole suite there (fuzz targets over their corpora included). A leak, a bad
# access or undefined behaviour fails the run.
#
#   scripts/sanitize.sh [ctest arguments...]   e.g. scripts/sanitize.sh -R 'gestures|image_model'
#   JOBS=3 sets the parallel build and test jobs (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-3}"
BUILD=build-sanitize
# gcc compiles the coroutines cleanly; clang is used by scripts/fuzz.sh.
FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAVON_WERROR=ON \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$BUILD" --parallel "$JOBS"
# Reports go to the test's output; leaks are checked at exit. Qt's own allocations that live
# until the process ends (plugins, fonts) are listed in the suppressions file. No strict string
# checks: the X keyboard library's bounded strndup of an unterminated name trips them, which
# kept the real program from starting on an X server.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
cd "$BUILD"
ctest --output-on-failure --parallel "$JOBS" --timeout 600 "$@"
