#!/usr/bin/env bash
# Runs the program against the simulator: copies the demo program folder (sim/demo/home) to a scratch
# folder, starts the simulator and the SMTP sink, points the copied settings file at them, runs
# BINARY with TELVARIX_HOME set to the copy, and stops the simulator when the program exits. Then it
# removes the key and the settings copy, and prints where the reports and the mail of the run are.
#   sim/demo.sh BINARY [program arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 1 ]; then
  echo "usage: $0 BINARY [args...]" >&2
  exit 2
fi
binary=$1
shift

scratch=$(mktemp -d -t telvarix-demo-XXXXXX)
home="$scratch/home"
simdir="$scratch/sim"
mkdir -p "$home" "$simdir"
# The program rewrites its settings file at every close: never run it on the checked-in copy.
cp -R "$here/demo/home/." "$home/"

/usr/bin/python3 "$here/simulator.py" --workdir "$simdir" --fixture "$here/fixtures/demo.json" \
  --smtp-auth "reports@demo.telvarix.example:Demo-Mail-1" >"$simdir/stdout.txt" 2>"$simdir/stderr.txt" &
simpid=$!
stop_simulator() {
  if kill -0 "$simpid" 2>/dev/null; then
    kill -TERM "$simpid" 2>/dev/null || true
    wait "$simpid" 2>/dev/null || true
  fi
}
# What must not outlive the run: the server's private key, the simulator's ready file and its copy on
# standard output (both name the demo passwords), and the settings copy with its lock and temporary files.
# The reports, the mail, the program's logs and the simulator's journal stay as the proof of the run.
remove_secrets() {
  rm -f "$simdir"/server.key* "$simdir"/ready.json* "$simdir/stdout.txt"
  find "$home" -maxdepth 1 -type f \( -name '*.ini' -o -name '*.ini.*' -o -name '*.ini~' \) -delete 2>/dev/null || true
}
finish() {
  stop_simulator # first: it holds the key and could still write
  remove_secrets
  echo "demo: reports in $home/Reports"
  echo "demo: mail in $simdir/mail"
  echo "demo: program logs in $home"
}
trap finish EXIT
trap 'exit 130' INT TERM

for _ in $(seq 1 300); do
  [ -f "$simdir/ready.json" ] && break
  if ! kill -0 "$simpid" 2>/dev/null; then
    echo "demo: the simulator did not start:" >&2
    cat "$simdir/stderr.txt" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -f "$simdir/ready.json" ]; then
  echo "demo: the simulator did not become ready" >&2
  exit 1
fi

/usr/bin/python3 "$here/demo_settings.py" "$home/TelvarixReportSend.ini" "$simdir/ready.json"

echo "demo: program folder $home"
echo "demo: simulator $(cat "$simdir/ready.json")"
echo "demo: access-control login admin / demo; mail lands in $simdir/mail"
export TELVARIX_HOME="$home"
status=0
"$binary" "$@" || status=$?
exit $status
