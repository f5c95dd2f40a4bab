#!/usr/bin/env bash
# Installs the Debian packages that building and testing the launcher need, and with --demo
# also those of the demo (a virtual display and a screenshot tool), with --bench those of the
# benchmarks, with --fuzz clang and libFuzzer, with --format clang-format and git (the
# formatting check of .ci/run). Installs only what is missing, refreshing the package lists
# first, once; needs root.
set -euo pipefail

packages=(build-essential cmake pkg-config qtbase5-dev qtbase5-dev-tools libqt5network5
          libssl-dev openssl libcpp-httplib-dev zlib1g-dev)
for arg in "$@"; do
    case "$arg" in
        --demo) packages+=(xvfb xauth x11-apps imagemagick xdotool) ;;
        --bench) packages+=(nginx-light curl) ;;
        --fuzz) packages+=(clang libclang-rt-dev) ;;
        --format) packages+=(clang-format git) ;;
        *) echo "install-deps.sh: unknown option: $arg" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
