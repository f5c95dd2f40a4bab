#!/usr/bin/env bash
# Builds everything a second time, in build-asan, with AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer, and runs every test there. The first report ends the program that made it,
# so the test fails. Arguments go to ctest (-R tst_settings runs one suite); JOBS sets the
# parallelism (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

tools/install-deps.sh
cmake --preset sanitize
cmake --build build-asan -j"$jobs"

. tools/sanitizer/environment.sh
cd build-asan
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" "$@"
