#!/bin/sh
# Mails a 200 MB attachment to the loopback SMTP sink's discarding listener, with curl sending a
# pre-built message of the same size beside it; prints medians, peak memory (must not grow with the
# attachment: it is streamed from disk) and, last, the ratio of program to curl.
# Usage: bench/mail_bench.sh [build-dir] [MB] [repeats]   (default build/dev, 200, 5)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/dev}
[ $# -gt 0 ] && shift
ninja -C "$build" mail_bench >/dev/null
"$build/tests/unit/mail/mail_bench" "$@"
