#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz and runs each for the given number of seconds, starting from the inputs kept in
# tests/fuzz/corpus/<target>.
#
#     tools/fuzz/run-fuzzers.sh [seconds per target, default 60] [target...]
#
# The targets are those that tests/fuzz/CMakeLists.txt declares, each built as fuzz_<target>
# (default: all; --help lists them).
# New inputs collect in build-fuzz/corpus/<target>; an input that breaks a target is saved in
# build-fuzz/findings/<target>/ and belongs in tests/fuzz/corpus/<target>/ with the mend of
# what it found. FUZZ_OPTIONS adds libFuzzer options (e.g. -detect_leaks=0); JOBS sets the
# build's parallelism. The summary lists each target's executions and findings.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD

# Read from the source, so that they are known on a fresh checkout, before anything is built.
declared_targets() {
    sed -n 's/^pebblecrest_add_fuzz_target(\([A-Za-z0-9_]*\).*/\1/p' tests/fuzz/CMakeLists.txt
}
usage() {
    echo "usage: tools/fuzz/run-fuzzers.sh [seconds per target, default 60] [target...]"
    echo "targets: $(declared_targets | tr '\n' ' ')(default: all)"
}
# The arguments are checked before the build: a word taken for the seconds would fuzz without
# end, and a misspelt target would fail only after minutes of building.
case "${1:-}" in
-h | --help)
    usage
    exit 0
    ;;
esac
seconds=${1:-60}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "run-fuzzers.sh: the seconds come first and must be a positive whole number, not '$seconds'" >&2
    usage >&2
    exit 2
fi
[ $# -gt 0 ] && shift
jobs=${JOBS:-$(nproc)}

mapfile -t all_targets < <(declared_targets)
[ ${#all_targets[@]} -gt 0 ] || { echo "run-fuzzers.sh: tests/fuzz/CMakeLists.txt declares no fuzz target" >&2; exit 1; }
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
    if ! [[ " ${all_targets[*]} " == *" $target "* ]]; then
        echo "run-fuzzers.sh: unknown target '$target'" >&2
        usage >&2
        exit 2
    fi
done

tools/install-deps.sh --fuzz
cmake --preset fuzz
cmake --build build-fuzz -j"$jobs" --target "${targets[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen
. tools/sanitizer/environment.sh

summary=()
status=0
for target in "${targets[@]}"; do
    # Absolute: the targets change their working directory before libFuzzer reads these.
    corpus=$root/build-fuzz/corpus/$target
    findings=$root/build-fuzz/findings/$target
    log=$root/build-fuzz/fuzz-$target.log
    mkdir -p "$corpus" "$findings"
    echo "Fuzzing $target for $seconds s"
    # A generous malloc limit: no reader needs more than a few megabytes for any input.
    # shellcheck disable=SC2086
    if "build-fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 \
        -malloc_limit_mb=256 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$findings/" ${FUZZ_OPTIONS:-} "$corpus" "$root/tests/fuzz/corpus/$target" \
        >"$log" 2>&1; then
        result="no finding"
    else
        result="FINDING, see build-fuzz/fuzz-$target.log and build-fuzz/findings/$target/"
        status=1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    summary+=("$(printf '%-16s %12s executions  %s' "$target" "${runs:-?}" "$result")")
done

echo
printf '%s\n' "${summary[@]}"
exit $status
