#!/usr/bin/env bash
# Measures the patcher's memory and speed beside its peers (nginx on loopback, curl, openssl,
# sha384sum, the bare thread-per-file mechanism) and prints one table. See README.md.
#
#   tools/bench/run-bench.sh [--quick] [--build-dir DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build_dir="$root/build"
big_mib=1024
small_count=10000
small_bytes=2048

while [ $# -gt 0 ]; do
    case "$1" in
        --quick) big_mib=256; small_count=2000 ;;
        --build-dir) build_dir=$(realpath -m "${2:?--build-dir needs a folder}"); shift ;;
        -h|--help) sed -n '2,5p' "$0"; exit 0 ;;
        *) echo "run-bench.sh: unknown option: $1" >&2; exit 2 ;;
    esac
    shift
done
big_bytes=$((big_mib * 1024 * 1024))

die() { echo "run-bench.sh: $*" >&2; exit 1; }
step() { echo "== $*" >&2; }

# --- what the run needs -------------------------------------------------------------------

if ! "$root/tools/install-deps.sh" --bench; then
    die "could not install the packages (tools/install-deps.sh --bench needs root)"
fi
for tool in nginx curl openssl sha384sum xargs find cmake df awk sync; do
    command -v "$tool" >/dev/null || die "'$tool' is missing"
done

step "building in $build_dir"
if ! output=$(cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo 2>&1); then
    tail -n 30 <<<"$output" >&2
    die "cmake could not configure $build_dir"
fi
if ! output=$(cmake --build "$build_dir" --target bench_peers bench_patcher -j"$(nproc)" 2>&1)
then
    tail -n 30 <<<"$output" >&2
    die "building bench_peers and bench_patcher failed"
fi
peers="$build_dir/tools/bench/bench_peers"
launcher="$build_dir/tools/bench/bench_patcher"
[ -x "$peers" ] && [ -x "$launcher" ] || die "the benchmark programs were not built"

work=$(mktemp -d "${TMPDIR:-/tmp}/pebblecrest-bench.XXXXXX")
nginx_pid=
cleanup() {
    if [ -n "$nginx_pid" ]; then
        kill -TERM "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# nginx's workers run as an unprivileged user when we are root; they must read the release.
chmod 755 "$work"

# The release, one download copy at a time, and headroom.
need_kib=$((big_mib * 3 * 1024))
free_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
[ "$free_kib" -ge "$need_kib" ] ||
    die "$work has $((free_kib / 1024)) MiB free; the run needs $((need_kib / 1024)) MiB"

# --- the release ----------------------------------------------------------------------------

release="$work/release"
big_dir="$release/big"
many_dir="$release/many"
big_path=data/big.bin
step "generating $big_mib MiB and $small_count files of $small_bytes bytes"
mkdir -p "$big_dir/data" "$many_dir"
"$peers" generate "$big_dir/$big_path" "$big_bytes"
"$peers" generate-many "$many_dir/files" "$small_count" "$small_bytes"
(cd "$big_dir" && sha384sum "$big_path" | "$peers" manifest .)
(cd "$many_dir" && find files -type f -print0 | xargs -0 sha384sum | "$peers" manifest .)
big_sha384=$(cd "$big_dir" && sha384sum "$big_path" | awk '{ print $1 }')

# --- nginx ----------------------------------------------------------------------------------

mkdir -p "$work/nginx"
start_nginx() {
    local port=$1 conf="$work/nginx/nginx.conf"
    cat >"$conf" <<EOF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    default_type application/octet-stream;
    types { application/json json; }
    client_body_temp_path $work/nginx/client_body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server {
        listen 127.0.0.1:$port;
        root $release;
    }
}
EOF
    nginx -p "$work/nginx/" -e "$work/nginx/error.log" -c "$conf" &
    nginx_pid=$!
    local i
    for i in $(seq 50); do
        if curl -sf -o /dev/null "http://127.0.0.1:$port/big/manifest.json"; then
            return 0
        fi
        kill -0 "$nginx_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -TERM "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
    return 1
}
port=
for attempt in 1 2 3 4 5; do
    candidate=$("$peers" free-port | awk '$1 == "port" { print $2 }')
    if start_nginx "$candidate"; then
        port=$candidate
        break
    fi
done
[ -n "$port" ] || die "nginx did not start: $(tail -n 5 "$work/nginx/error.log" 2>/dev/null)"
base="http://127.0.0.1:$port"
step "nginx serves $release on $base"

# --- helpers ----------------------------------------------------------------------------------

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
# field KEY FILE: the value of one "key value" line that the benchmark programs print.
field() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

# run NAME PROGRAM ARGS...: runs a benchmark program, its figures to $work/NAME.out and its
# debug output to $work/NAME.log; stops the run with the end of the log when it fails.
run() {
    local name=$1
    shift
    if ! "$@" >"$work/$name.out" 2>"$work/$name.log"; then
        tail -n 20 "$work/$name.log" >&2
        die "$name failed"
    fi
}

warm() { cat "$@" >/dev/null; }
fresh() {
    rm -rf "$work/target"
    mkdir -p "$work/target"
    sync
}

# Each figure is the median of $runs runs; the runs of rival programs alternate so that a
# passing disturbance on the machine does not fall on one of them only.
runs=3
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# --- hashing an up-to-date file -------------------------------------------------------------

step "hashing the up-to-date big file ($runs runs each)"
openssl_runs=() hash_runs=()
for i in $(seq "$runs"); do
    warm "$big_dir/$big_path"
    rate=$(openssl speed -evp sha384 -bytes 8192 -seconds 3 2>/dev/null |
        awk '$1 == "sha384" { v = $NF; sub(/k$/, "", v); printf "%.6f", v / 1000 }')
    [ -n "$rate" ] || die "could not read the rate of openssl speed"
    openssl_runs+=("$rate")
    warm "$big_dir/$big_path"
    run hash "$launcher" "$base/big/" "$big_dir"
    hash_runs+=("$(calc "$big_bytes / $(field seconds_files "$work/hash.out") / 1e6")")
done
openssl_mbs=$(median "${openssl_runs[@]}")
hash_mbs=$(median "${hash_runs[@]}")

# --- downloading the big file ------------------------------------------------------------------

step "downloading the big file ($runs runs each)"
download_runs=() launcher_rss_runs=() plain_runs=() plain_rss_runs=() curl_runs=() tee_runs=()
for i in $(seq "$runs"); do
    fresh
    run download "$launcher" "$base/big/" "$work/target"
    [ "$(stat -c %s "$work/target/$big_path")" = "$big_bytes" ] || die "the download is incomplete"
    download_runs+=("$(calc "$big_bytes / $(field seconds_total "$work/download.out") / 1e6")")
    launcher_rss_runs+=("$(calc "$(field peak_rss_kib "$work/download.out") * 1024 / 1e6")")

    fresh
    run plain "$peers" plain-download "$base/big/$big_path" "$work/target/big.bin" "$big_sha384"
    plain_runs+=("$(calc "$big_bytes / $(field seconds "$work/plain.out") / 1e6")")
    plain_rss_runs+=("$(calc "$(field peak_rss_kib "$work/plain.out") * 1024 / 1e6")")

    fresh
    t0=$(now)
    curl -sf -o "$work/target/big.bin" "$base/big/$big_path" || die "curl -o failed"
    t1=$(now)
    curl_runs+=("$(calc "$big_bytes / $(elapsed "$t0" "$t1") / 1e6")")

    fresh
    t0=$(now)
    tee_sha384=$(curl -sf "$base/big/$big_path" | tee "$work/target/big.bin" |
        openssl dgst -sha384 | awk '{ print $NF }')
    t1=$(now)
    [ "$tee_sha384" = "$big_sha384" ] || die "curl | tee | openssl dgst computed another digest"
    tee_runs+=("$(calc "$big_bytes / $(elapsed "$t0" "$t1") / 1e6")")
done
fresh
download_mbs=$(median "${download_runs[@]}")
launcher_rss_mb=$(median "${launcher_rss_runs[@]}")
plain_mbs=$(median "${plain_runs[@]}")
plain_rss_mb=$(median "${plain_rss_runs[@]}")
curl_mbs=$(median "${curl_runs[@]}")
curl_tee_mbs=$(median "${tee_runs[@]}")

# --- many small files ----------------------------------------------------------------------------

step "checking $small_count up-to-date small files ($runs runs each)"
warm "$many_dir"/files/*
sum_runs=() many_runs=() bare_runs=()
for i in $(seq "$runs"); do
    t0=$(now)
    (cd "$many_dir" && find files -type f -print0 | xargs -0 sha384sum >/dev/null)
    t1=$(now)
    sum_runs+=("$(calc "$(elapsed "$t0" "$t1") * 1e6 / $small_count")")
    run many "$launcher" "$base/many/" "$many_dir"
    [ "$(field files "$work/many.out")" = "$small_count" ] ||
        die "the check did not visit every file"
    many_runs+=("$(calc "$(field seconds_files "$work/many.out") * 1e6 / $small_count")")
    run bare "$peers" bare "$small_count"
    bare_runs+=("$(calc "$(field seconds "$work/bare.out") * 1e6 / $small_count")")
done
sum_us=$(median "${sum_runs[@]}")
many_us=$(median "${many_runs[@]}")
bare_us=$(median "${bare_runs[@]}")
overhead_us=$(calc "$many_us - $sum_us")

# --- the table -------------------------------------------------------------------------------------

# row MEASURE LAUNCHER PEER RATIO TARGET-TEXT VERDICT-EXPRESSION
row() {
    local verdict=
    if [ -n "$6" ]; then
        verdict=$(awk "BEGIN { print ($6) ? \"met\" : \"MISSED\" }")
    fi
    printf '%-46s %10.1f %10.1f %7.2f  %s %s\n' "$1" "$2" "$3" "$4" "$5" "$verdict"
}
ratio() { calc "$1 / $2"; }

echo
echo "Patcher benchmark: ${big_mib} MiB file, $small_count files of $small_bytes bytes," \
    "nginx on loopback, medians of $runs runs (MB = 10^6 bytes, us = microseconds)"
printf '%-46s %10s %10s %7s  %s\n' measure launcher peer ratio target
row "peak memory, download (MB) / plain readAll loop" "$launcher_rss_mb" "$plain_rss_mb" \
    "$(ratio "$launcher_rss_mb" "$plain_rss_mb")" "launcher < 100 MB" "$launcher_rss_mb < 100"
row "hash up-to-date file (MB/s) / openssl speed" "$hash_mbs" "$openssl_mbs" \
    "$(ratio "$hash_mbs" "$openssl_mbs")" ">= 0.85" "$hash_mbs / $openssl_mbs >= 0.85"
row "download + hash (MB/s) / curl -o" "$download_mbs" "$curl_mbs" \
    "$(ratio "$download_mbs" "$curl_mbs")" ">= 0.5" "$download_mbs / $curl_mbs >= 0.5"
row "download + hash (MB/s) / curl | tee | openssl" "$download_mbs" "$curl_tee_mbs" \
    "$(ratio "$download_mbs" "$curl_tee_mbs")" "-" ""
row "download + hash (MB/s) / plain readAll loop" "$download_mbs" "$plain_mbs" \
    "$(ratio "$download_mbs" "$plain_mbs")" "-" ""
row "check per small file (us) / sha384sum" "$many_us" "$sum_us" \
    "$(ratio "$many_us" "$sum_us")" "-" ""
row "overhead per file (us, minus sha384sum) / bare" "$overhead_us" "$bare_us" \
    "$(ratio "$overhead_us" "$bare_us")" "<= 1.5" "$overhead_us / $bare_us <= 1.5"
