#!/bin/sh
# Settings and templates at scale: start-up to the mapped window with 1,000 templates of 50 entries beside
# the same start with 10, the template list's fill and sort, and how often one template's save writes the
# settings file. Prints medians and, last, the ratio of the large start-up to the small one.
# Usage: bench/templates_bench.sh [build-dir] [--repeats N] [--templates N] [--entries N]   (default build/dev)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/dev
case "${1:-}" in
-* | "") ;;
*) build=$1; shift ;;
esac
cmake --build "$build" --target TelvarixReportSend cold_launch templates_bench >/dev/null
exec /usr/bin/python3 "$root/bench/templates_bench.py" "$build" "$@"
