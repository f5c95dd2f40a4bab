#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and runs every test.
# JOBS sets the parallelism (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}

tools/install-deps.sh
cmake --preset default
cmake --build build -j"$jobs"
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs"
