#!/bin/sh
# Peak resident memory and CPU time of an unattended run that fails at once, without a display.
# Usage: bench/night_bench.sh [build-dir] [--repeats N]   (default build/dev, 7)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/dev
case "${1:-}" in
-* | "") ;;
*) build=$1; shift ;;
esac
cmake --build "$build" --target TelvarixReportSend >/dev/null
exec /usr/bin/python3 "$root/bench/night_bench.py" "$build/app/TelvarixReportSend" "$@"
