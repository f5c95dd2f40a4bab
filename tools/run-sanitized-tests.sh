#!/usr/bin/env bash
# Builds everything a second time, in build-asan, with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer, and runs every test there. The first report ends the program that made it,
# so the test fails. Arguments go to ctest (-R tst_settings runs one suite); JOBS sets the
# parallelism (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}

tools/install-deps.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPEBBLECREST_WERROR=ON \
    -DPEBBLECREST_SANITIZE=ON
cmake --build build-asan -j"$jobs"

# Full stacks on every allocation, so that the suppressions can name where a leak comes from.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tools/sanitizer/lsan.supp:print_suppressions=0
cd build-asan
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" "$@"
