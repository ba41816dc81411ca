#!/bin/sh
# Peak resident memory of an automatic run of 10 reports of 30 MiB (about 300 MB of letters) packed into
# archives and split over letters under MaxLetterMB, beside the same run mailed unpacked in one letter.
# The last line is `ratio X` (packed and split / unpacked; goal: about 1, memory stays flat).
# Usage: bench/letter_bench.sh [build-dir] [letter_bench.py options: --entries N --size-mib M --limit-mb L]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/dev
case "${1:-}" in
-* | "") ;;
*) build=$1; shift ;;
esac
cmake --build "$build" --target TelvarixReportSend >/dev/null
exec /usr/bin/python3 "$root/bench/letter_bench.py" "$build/app/TelvarixReportSend" "$@"
