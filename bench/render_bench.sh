#!/bin/sh
# Renders a 1 GiB report from the simulator through the streaming Render2; prints wall time and the
# resident memory the render added above the idle process (must stay under 64 MiB).
# Usage: bench/render_bench.sh [build-dir] [MiB]   (default build/dev, 1024)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/dev}
mb=${2:-1024}
ninja -C "$build" render_bench >/dev/null
"$build/tests/unit/reports/render_bench" "$mb"
