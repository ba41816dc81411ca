#!/bin/sh
# Mails a 20 MB and a 200 MB attachment to the loopback SMTP sink; prints wall time and peak memory.
# Peak memory must not grow with the attachment (it is streamed from disk).
# Usage: bench/mail_bench.sh [build-dir]   (default build/dev; configure a Release build for figures)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/dev}
ninja -C "$build" mail_bench >/dev/null
for mb in 20 200; do
    "$build/tests/unit/mail/mail_bench" "$mb"
done
