#!/bin/sh
# Reads a 100,000-GUID answer in process beside xmllint --stream on the same bytes; prints medians
# and, last, the ratio of program to xmllint.
# Usage: bench/guid_bench.sh [build-dir] [count] [repeats]   (default build/dev, 100000, 9)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/dev}
[ $# -gt 0 ] && shift
ninja -C "$build" guid_bench >/dev/null
"$build/tests/unit/soap/guid_bench" "$@"
