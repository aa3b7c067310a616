#!/usr/bin/env bash
# Builds with the address and undefined-behaviour sanitizers into build-sanitize/ and runs the
# tests there through ctest (the fuzz targets over their corpora included). A leak, a bad
# access or undefined behaviour fails the run, in a test program or in any program a test
# starts (the interface program, the account server, the probe).
#
#   scripts/sanitize.sh [ctest arguments...]   e.g. scripts/sanitize.sh -R 'gestures|image_model'
#   JOBS=3 sets the parallel build and test jobs (default 2: the machine is shared).
#
# Then the thread sanitizer runs the tests of everything that works on more than one thread: the
# worker pool and deferred work, the bridge's calls into the core and back, the HTTP transport
# and its test server, and every model, page and journey whose work goes to a worker (the list
# in run_tsan; TSAN_TESTS, a ctest pattern, names others), in a build of its own
# (build-tsan/). It runs when no ctest arguments are given, or with TSAN=1; TSAN=0 leaves it
# out, TSAN=only runs it alone.
#
# Only the programs the chosen tests run are built: ctest names them (whatever program holds a
# test), and ninja builds those files and what they need. The build keeps its own folder
# (the sanitizer flags change every object, none of the normal build's can be reused) and its
# objects land in the shared compiler cache, so a second run rebuilds only what changed.
# The build runs niced: it is meant to share the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
JOBS="${JOBS:-2}"
BUILD=build-sanitize
script_started=$SECONDS
# programs_of BUILD [ctest arguments...]: one per line.
programs_of() {
  local build="$1"
  shift
  (cd "$build" && ctest --show-only=json-v1 "$@" | python3 -c '
import glob, json, os, re, sys
build = os.getcwd()
chosen = {test["name"] for test in json.load(sys.stdin).get("tests", [])}
seen = set()
for name in sorted(glob.glob("**/CTestTestfile.cmake", recursive=True)):
    for m in re.finditer(r"^add_test\(\[=\[(.*?)\]=\] \"([^\"]+)\"", open(name).read(), re.M):
        if m.group(1) not in chosen:
            continue
        program = os.path.relpath(m.group(2), build)
        if not program.startswith("..") and program not in seen:
            seen.add(program)
            print(program)
')
}
run_asan() {
  # gcc compiles the coroutines cleanly; clang is used by scripts/fuzz.sh. -O1 with line tables
  # only: reports still name the file and line, and the build takes far less time and memory
  # than with -O2 and full debug information. The tests' own code stays at -O0 without debug
  # information (tests/CMakeLists.txt), as in the normal build.
  FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  # Every test runs several times slower under the sanitizers (leak detection records a stack at
  # each allocation): the time-out that tells a hung test scales with it.
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAVON_WERROR=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DTESSAVON_TEST_TIMEOUT_FACTOR=10 >/dev/null

  # The programs of the selected tests, as paths inside the build folder (ninja's names for them):
  # ctest selects the tests, its generated test files name the program each runs (they exist before
  # anything is built).
  mapfile -t PROGRAMS < <(programs_of "$BUILD" "$@")
  if [ ${#PROGRAMS[@]} -eq 0 ]; then
    echo "sanitize.sh: no test matches" >&2
    return 1
  fi
  echo "sanitize.sh: building ${#PROGRAMS[@]} program(s) with $JOBS jobs"
  started=$SECONDS
  # Beside the test programs: the core they load, and the programs some of them start as
  # processes of their own (the interface program and the account server).
  nice cmake --build "$BUILD" --parallel "$JOBS" --target tessavon tessavon_app tessavon-account-server "${PROGRAMS[@]}"
  echo "sanitize.sh: built in $((SECONDS - started)) s"

  # Leaks are checked at exit. Allocations of system libraries that live until the process ends
  # are listed in the suppressions file. No strict string checks: the X keyboard library's bounded
  # strndup of an unterminated name trips them, which kept the real program from starting on an X
  # server. Every report is also written to a file of its own under reports/: a program a test
  # starts may have its output swallowed, and its findings count all the same.
  REPORTS="$PWD/$BUILD/reports"
  rm -rf "$REPORTS"
  mkdir -p "$REPORTS"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0:check_initialization_order=1:log_path=$REPORTS/asan:log_exe_name=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$REPORTS/ubsan:log_exe_name=1"
  export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
  # QtTest's own watchdog ends a test function after five minutes; it scales like the time-out.
  export QTEST_FUNCTION_TIMEOUT=3000000
  cd "$BUILD"
  started=$SECONDS
  status=0
  ctest --output-on-failure --parallel "$JOBS" --timeout 1200 "$@" || status=$?
  echo "sanitize.sh: tests ran in $((SECONDS - started)) s"
  shopt -s nullglob
  reports=("$REPORTS"/*)
  if [ ${#reports[@]} -gt 0 ]; then
    echo "sanitize.sh: ${#reports[@]} sanitizer report(s):"
    for report in "${reports[@]}"; do
      echo "=== $(basename "$report")"
      cat "$report"
    done
    status=1
  fi
  cd "$ROOT"
}

# The thread sanitizer: a build of its own (it cannot be combined with the address sanitizer),
# of the programs of the chosen tests only.
run_tsan() {
  cd "$ROOT"
  TSAN_BUILD=build-tsan
  # Every test whose subject starts work on another thread: the worker pool and deferred work,
  # the bridge's calls, the HTTP transport; the account's pulls, caches and books, the stored
  # and listed peers and their loaders, the file listings, jobs and their pages, the kept start
  # texts, and the journeys through them.
  DEFAULT_TSAN_TESTS=(background_work_test deferred_resume_test detached_task_test event_loop_test bridge_runtime_test bridge_calls_test
    http_service_test startup_libraries_test waits_at_exit_test start_texts_test
    account_models_test account_caches_test ab_read_before_write_test ab_recent_sync_test address_book_test address_book_cards_test
    address_book_restart_test group_pull_merge_test group_restart_test legacy_book_size_test paged_list_bounds_test dialog_error_line_test
    peer_model_test peer_list_reader_test all_peers_loader_test peers_view_test connection_page_test home_page_test
    file_directory_test file_controller_test file_pane_test file_names_shown_test file_manager_page_test job_controller_test
    file_transfer_test file_transfer_links_test file_transfer_resume_test file_transfer_swaps_test remote_dir_reads_test
    account_journey_test account_tabs_x_journey_test card_menu_focus_journey_test id_field_buttons_journey_test
    language_switch_journey_test peer_list_journey_test peer_lists_at_size_journey_test file_transfer_journey_test)
  TSAN_TESTS="${TSAN_TESTS:-^($(IFS='|'; echo "${DEFAULT_TSAN_TESTS[*]}"))\$}"
  cmake -S . -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSAVON_WERROR=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
    -DTESSAVON_TEST_TIMEOUT_FACTOR=10 >/dev/null
  mapfile -t TSAN_PROGRAMS < <(programs_of "$TSAN_BUILD" -R "$TSAN_TESTS")
  echo "sanitize.sh: thread sanitizer: building ${#TSAN_PROGRAMS[@]} program(s) with $JOBS jobs"
  started=$SECONDS
  nice cmake --build "$TSAN_BUILD" --parallel "$JOBS" --target tessavon tessavon_app tessavon-account-server "${TSAN_PROGRAMS[@]}"
  echo "sanitize.sh: thread sanitizer: built in $((SECONDS - started)) s"
  TSAN_REPORTS="$PWD/$TSAN_BUILD/reports"
  rm -rf "$TSAN_REPORTS"
  mkdir -p "$TSAN_REPORTS"
  # Qt's own libraries are not built with the sanitizer: the copies and allocations they make
  # are not judged, and what they do among their own objects is suppressed in
  # scripts/tsan.supp. A test that starts a program forks a process with threads; the child
  # only executes the program.
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:ignore_noninstrumented_modules=1:suppressions=$PWD/scripts/tsan.supp:log_path=$TSAN_REPORTS/tsan:log_exe_name=1"
  unset ASAN_OPTIONS LSAN_OPTIONS
  cd "$TSAN_BUILD"
  started=$SECONDS
  ctest --output-on-failure --parallel "$JOBS" --timeout 1200 -R "$TSAN_TESTS" || status=$?
  echo "sanitize.sh: thread sanitizer: tests ran in $((SECONDS - started)) s"
  reports=("$TSAN_REPORTS"/*)
  if [ ${#reports[@]} -gt 0 ]; then
    echo "sanitize.sh: ${#reports[@]} thread sanitizer report(s):"
    for report in "${reports[@]}"; do
      echo "=== $(basename "$report")"
      cat "$report"
    done
    status=1
  fi
  cd "$ROOT"
}

status=0
shopt -s nullglob
TSAN="${TSAN:-auto}"
[ "$TSAN" = only ] || run_asan "$@"
if [ "$TSAN" = 1 ] || [ "$TSAN" = only ] || { [ "$TSAN" = auto ] && [ $# -eq 0 ]; }; then
  run_tsan
fi
REPORTS="$ROOT/$BUILD/reports"
mkdir -p "$REPORTS"
# `times` names the shell's own CPU time, then its children's (the build and the tests); it runs
# in this shell, not in a pipe's subshell, to see them.
times >"$REPORTS/.times"
echo "sanitize.sh: $((SECONDS - script_started)) s in all; CPU time of the build and the tests (user, system): $(tail -1 "$REPORTS/.times")"
exit $status
