#!/bin/sh
# Renders a 256 MiB and a 1 GiB report from the simulator through the streaming Render2, with curl
# saving the raw answer of the same request beside it; prints medians, the memory a render added
# (goal: at most 1 MiB, whatever the size) and, last, the worst ratio of program to curl.
# Usage: bench/render_bench.sh [build-dir] [repeats] [MiB...]   (default build/dev, 3, 256 1024)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/dev}
[ $# -gt 0 ] && shift
ninja -C "$build" render_bench >/dev/null
"$build/tests/unit/reports/render_bench" "$@"
