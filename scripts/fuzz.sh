#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (and the address sanitizer) into build-fuzz/,
# and fuzzes each target for a while, starting from its seed
# corpus. New inputs go to build-fuzz/corpus/<target>/; crashes to build-fuzz/crashes/.
#
#   scripts/fuzz.sh [seconds per target] [target...]     (default 60 s, every target)
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET="${1:-60}"
shift || true
JOBS="${JOBS:-3}"
# clang and its libFuzzer runtime, from the distribution, only when missing.
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  sudo apt-get update && sudo apt-get install -y clang libclang-rt-14-dev || sudo apt-get install -y clang
fi
BUILD=build-fuzz
# Address sanitizer only: clang 14 with the undefined-behaviour sanitizer cannot assemble our
# coroutines ("Cannot represent a difference across sections"); scripts/sanitize.sh covers
# undefined behaviour with gcc.
FLAGS="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g -DNDEBUG" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTESSAVON_LIBFUZZER=ON -DTESSAVON_WERROR=OFF \
  -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address" >/dev/null
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  for f in tests/fuzz/*_fuzz.cpp; do TARGETS+=("$(basename "$f" .cpp)"); done
fi
cmake --build "$BUILD" --parallel "$JOBS" --target tessavon "${TARGETS[@]}"
export QT_QPA_PLATFORM=offscreen TESSAVON_CORE_LIB="$PWD/$BUILD/bin/libtessavon.so" TESSAVON_TEST_RECORD_CALLS=0
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$BUILD/crashes"
status=0
for t in "${TARGETS[@]}"; do
  mkdir -p "$BUILD/corpus/$t"
  echo "== $t: ${SECONDS_PER_TARGET}s"
  "$BUILD/bin/$t" -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 -timeout=10 \
    -artifact_prefix="$BUILD/crashes/$t-" "$BUILD/corpus/$t" "tests/fuzz/corpus/$t" || status=1
done
exit $status
