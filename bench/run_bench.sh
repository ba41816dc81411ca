#!/bin/sh
# One automatic mailing run of the real program: 20 report entries of about 10 MiB each (and 1 MiB, to show
# that memory stays flat in the report size), action "2" with one recipient, against the simulator and its
# SMTP sink. Prints the run's wall time, the program's CPU time per MiB rendered and mailed, and its peak
# resident memory; the last line is `cpu_ms_per_mib X` (goal: at most 5).
# Usage: bench/run_bench.sh [build-dir] [run_bench.py options: --entries N --sizes 1,10 --sink sim|discard]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/dev
case "${1:-}" in
-* | "") ;;
*) build=$1; shift ;;
esac
cmake --build "$build" --target TelvarixReportSend >/dev/null
exec /usr/bin/python3 "$root/bench/run_bench.py" "$build/app/TelvarixReportSend" "$@"
