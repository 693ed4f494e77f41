#!/usr/bin/env bash
# Builds and runs bench/http_throughput.cc against the ov_http library of a
# build directory: requests per second from 12 threads over loopback, with
# and without TLS session resumption, and the CPU cost of the handshakes.
#
#   bench/http_bench.sh [build-dir] [threads] [seconds]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
threads=${2:-12}
seconds=${3:-5}
cmake --build "$build" --target ov_http >/dev/null
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
g++ -std=c++20 -O2 -Wall -Wextra -I"$root/src" "$here/http_throughput.cc" "$build/libov_http.a" \
    -lcpp-httplib -lcurl -lfmt -lssl -lcrypto -pthread -o "$out/http_throughput"
"$out/http_throughput" "$threads" "$seconds"
