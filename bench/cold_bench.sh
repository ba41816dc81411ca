#!/bin/sh
# Cold start to the mapped window: the program beside a Qt hello-world QMainWindow built from bench/ with the
# same flags, alternating under one Xvfb with the same fonts; also the automatic run's CPU time before its
# start-up timer fires. Prints medians and, last, the ratio of program to hello-world.
# Usage: bench/cold_bench.sh [build-dir] [--repeats N] [--offscreen] [--program PATH]   (default build/dev, 11)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/dev
case "${1:-}" in
-* | "") ;;
*) build=$1; shift ;;
esac
cmake --build "$build" --target TelvarixReportSend cold_hello cold_launch >/dev/null
exec /usr/bin/python3 "$root/bench/cold_bench.py" "$build" "$@"
