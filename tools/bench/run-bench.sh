#!/usr/bin/env bash
# Measures the patcher's memory and speed beside its peers (nginx on loopback, curl, openssl,
# sha384sum, the bare thread-per-file mechanism) and prints one table. See README.md.
#
#   tools/bench/run-bench.sh [--quick] [--rounds N] [--build-dir DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build_dir="$root/build"
big_mib=1024
small_count=10000
small_bytes=2048
rounds=5

while [ $# -gt 0 ]; do
    case "$1" in
        --quick) big_mib=256; small_count=2000 ;;
        --rounds) rounds=${2:?--rounds needs a number}; shift
            [[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "run-bench.sh: --rounds needs a number" >&2; exit 2; } ;;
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
if ! output=$(cd "$root" && cmake --preset bench -B "$build_dir" 2>&1); then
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
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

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

# Rounds: in each round every launcher run is paired with the runs of its peers, one right
# after the other, and each ratio is taken within the round; the table gives the median of the
# per-round ratios and their spread, so that a passing load on the machine moves one round's
# pair together instead of deciding a verdict. The order within a round alternates, so that
# neither side always runs first.
median() {
    printf '%s\n' "$@" | sort -g |
        awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
spread() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'; }
odd_round() { [ $(($1 % 2)) -eq 1 ]; }

# --- hashing an up-to-date file -------------------------------------------------------------

hash_launcher() {
    warm "$big_dir/$big_path"
    run hash "$launcher" "$base/big/" "$big_dir"
    hash_mbs_round=$(calc "$big_bytes / $(field seconds_files "$work/hash.out") / 1e6")
}
hash_openssl() {
    warm "$big_dir/$big_path"
    openssl_mbs_round=$(openssl speed -evp sha384 -bytes 8192 -seconds 3 2>/dev/null |
        awk '$1 == "sha384" { v = $NF; sub(/k$/, "", v); printf "%.6f", v / 1000 }')
    [ -n "$openssl_mbs_round" ] || die "could not read the rate of openssl speed"
}

step "hashing the up-to-date big file ($rounds rounds)"
openssl_runs=() hash_runs=() hash_ratios=()
for i in $(seq "$rounds"); do
    if odd_round "$i"; then hash_launcher; hash_openssl; else hash_openssl; hash_launcher; fi
    hash_runs+=("$hash_mbs_round")
    openssl_runs+=("$openssl_mbs_round")
    hash_ratios+=("$(calc "$hash_mbs_round / $openssl_mbs_round")")
done

# --- downloading the big file ------------------------------------------------------------------

download_launcher() {
    fresh
    run download "$launcher" "$base/big/" "$work/target"
    [ "$(stat -c %s "$work/target/$big_path")" = "$big_bytes" ] || die "the download is incomplete"
    download_mbs_round=$(calc "$big_bytes / $(field seconds_total "$work/download.out") / 1e6")
    launcher_rss_round=$(calc "$(field peak_rss_kib "$work/download.out") * 1024 / 1e6")
}
download_plain() {
    fresh
    run plain "$peers" plain-download "$base/big/$big_path" "$work/target/big.bin" "$big_sha384"
    plain_mbs_round=$(calc "$big_bytes / $(field seconds "$work/plain.out") / 1e6")
    plain_rss_round=$(calc "$(field peak_rss_kib "$work/plain.out") * 1024 / 1e6")
}
download_curl() {
    fresh
    local t0 t1
    t0=$(now)
    curl -sf -o "$work/target/big.bin" "$base/big/$big_path" || die "curl -o failed"
    t1=$(now)
    curl_mbs_round=$(calc "$big_bytes / $(elapsed "$t0" "$t1") / 1e6")
}
download_tee() {
    fresh
    local t0 t1 digest
    t0=$(now)
    digest=$(curl -sf "$base/big/$big_path" | tee "$work/target/big.bin" |
        openssl dgst -sha384 | awk '{ print $NF }')
    t1=$(now)
    [ "$digest" = "$big_sha384" ] || die "curl | tee | openssl dgst computed another digest"
    tee_mbs_round=$(calc "$big_bytes / $(elapsed "$t0" "$t1") / 1e6")
}

step "downloading the big file ($rounds rounds)"
download_runs=() launcher_rss_runs=() plain_runs=() plain_rss_runs=() curl_runs=() tee_runs=()
rss_ratios=() curl_ratios=() tee_ratios=() plain_ratios=()
for i in $(seq "$rounds"); do
    if odd_round "$i"; then
        download_launcher; download_plain; download_curl; download_tee
    else
        download_tee; download_curl; download_plain; download_launcher
    fi
    download_runs+=("$download_mbs_round")
    launcher_rss_runs+=("$launcher_rss_round")
    plain_runs+=("$plain_mbs_round")
    plain_rss_runs+=("$plain_rss_round")
    curl_runs+=("$curl_mbs_round")
    tee_runs+=("$tee_mbs_round")
    rss_ratios+=("$(calc "$launcher_rss_round / $plain_rss_round")")
    curl_ratios+=("$(calc "$download_mbs_round / $curl_mbs_round")")
    tee_ratios+=("$(calc "$download_mbs_round / $tee_mbs_round")")
    plain_ratios+=("$(calc "$download_mbs_round / $plain_mbs_round")")
done
fresh

# --- many small files ----------------------------------------------------------------------------

many_sum() {
    local t0 t1
    t0=$(now)
    (cd "$many_dir" && find files -type f -print0 | xargs -0 sha384sum >/dev/null)
    t1=$(now)
    sum_us_round=$(calc "$(elapsed "$t0" "$t1") * 1e6 / $small_count")
}
many_launcher() {
    run many "$launcher" "$base/many/" "$many_dir"
    [ "$(field files "$work/many.out")" = "$small_count" ] ||
        die "the check did not visit every file"
    many_us_round=$(calc "$(field seconds_files "$work/many.out") * 1e6 / $small_count")
}
many_bare() {
    run bare "$peers" bare "$small_count"
    bare_us_round=$(calc "$(field seconds "$work/bare.out") * 1e6 / $small_count")
}

step "checking $small_count up-to-date small files ($rounds rounds)"
warm "$many_dir"/files/*
sum_runs=() many_runs=() bare_runs=() overhead_runs=() check_ratios=() overhead_ratios=()
for i in $(seq "$rounds"); do
    if odd_round "$i"; then many_sum; many_launcher; many_bare; else many_bare; many_launcher; many_sum; fi
    sum_runs+=("$sum_us_round")
    many_runs+=("$many_us_round")
    bare_runs+=("$bare_us_round")
    overhead_round=$(calc "$many_us_round - $sum_us_round")
    overhead_runs+=("$overhead_round")
    check_ratios+=("$(calc "$many_us_round / $sum_us_round")")
    overhead_ratios+=("$(calc "$overhead_round / $bare_us_round")")
done

# --- the table -------------------------------------------------------------------------------------

# row MEASURE LAUNCHER-RUNS PEER-RUNS RATIOS TARGET-TEXT VERDICT-EXPRESSION: the launcher and
# peer columns are the medians of their runs, the ratio the median of the per-round ratios with
# their spread beside it; the verdict, if any, is taken on the medians. Each list is a name.
row() {
    local -n launcher_values=$2 peer_values=$3 ratio_values=$4
    local l p r verdict=
    l=$(median "${launcher_values[@]}")
    p=$(median "${peer_values[@]}")
    r=$(median "${ratio_values[@]}")
    if [ -n "$6" ]; then
        verdict=$(L=$l R=$r awk "BEGIN { L = ENVIRON[\"L\"]; R = ENVIRON[\"R\"]; print ($6) ? \"met\" : \"MISSED\" }")
    fi
    printf '%-46s %10.1f %10.1f %7.2f %11s  %s %s\n' "$1" "$l" "$p" "$r" \
        "$(spread "${ratio_values[@]}")" "$5" "$verdict"
}

echo
echo "Patcher benchmark: ${big_mib} MiB file, $small_count files of $small_bytes bytes," \
    "nginx on loopback, $rounds rounds (MB = 10^6 bytes, us = microseconds)"
echo "launcher, peer: medians of the rounds; ratio: median of the per-round ratios" \
    "launcher / peer, spread: their lowest and highest; load before: $load_before," \
    "after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-46s %10s %10s %7s %11s  %s\n' measure launcher peer ratio spread target
row "peak memory, download (MB) / plain readAll loop" launcher_rss_runs plain_rss_runs \
    rss_ratios "launcher < 40 MB" "L < 40"
row "hash up-to-date file (MB/s) / openssl speed" hash_runs openssl_runs hash_ratios \
    ">= 0.85" "R >= 0.85"
row "download + hash (MB/s) / curl -o" download_runs curl_runs curl_ratios ">= 0.8" "R >= 0.8"
row "download + hash (MB/s) / curl | tee | openssl" download_runs tee_runs tee_ratios "-" ""
row "download + hash (MB/s) / plain readAll loop" download_runs plain_runs plain_ratios "-" ""
row "check per small file (us) / sha384sum" many_runs sum_runs check_ratios "-" ""
row "overhead per file (us, minus sha384sum) / bare" overhead_runs bare_runs overhead_ratios \
    "<= 1.4" "R <= 1.4"
