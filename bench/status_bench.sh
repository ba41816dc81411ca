#!/bin/sh
# The time "/status" takes over a run history of 100,000 lines (the current file and its rotated copy),
# start-up included. The last line is `ratio X`: the slowest form's median over the 0.5 s goal.
# Usage: bench/status_bench.sh [build-dir] [status_bench.py options: --lines N --templates T --repeats R]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/dev
case "${1:-}" in
-* | "") ;;
*) build=$1; shift ;;
esac
cmake --build "$build" --target TelvarixReportSend >/dev/null
exec /usr/bin/python3 "$root/bench/status_bench.py" "$build/app/TelvarixReportSend" "$@"
