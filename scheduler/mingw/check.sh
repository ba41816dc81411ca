#!/usr/bin/env bash
# Cross-builds the Windows scheduler backend and its driver with MinGW, so the backend cannot rot
# unseen on Linux. With --run, also runs the driver under wine64 when wine is installed.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build/mingw
mkdir -p "$out"
x86_64-w64-mingw32-g++ -std=c++20 -O1 -Wall -Wextra -Wpedantic -Werror -municode -static -I. \
  scheduler/WinTaskService.cpp scheduler/mingw/TaskDriver.cpp \
  -o "$out/TaskDriver.exe" -ltaskschd -lole32 -loleaut32 -luuid
echo "mingw: $out/TaskDriver.exe built"

if [ "${1:-}" = "--run" ]; then
  # Debian's loader, called directly: the wrapper only warns that the 32-bit half is missing.
  loader=/usr/lib/wine/wine64
  if [ ! -x "$loader" ]; then
    echo "mingw: $loader missing (packages wine, wine64)" >&2
    exit 1
  fi
  prefix=$(mktemp -d -t telvarix-wine-XXXXXX)
  trap 'rm -rf "$prefix"' EXIT
  WINEPREFIX="$prefix" WINEDEBUG=-all timeout 300 "$loader" "$out/TaskDriver.exe" 2>/dev/null
  echo "mingw: the driver passed under wine"
fi
