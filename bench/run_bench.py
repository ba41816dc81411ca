#!/usr/bin/python3
"""Times one automatic mailing run of the real program against the simulator.

    run_bench.py BINARY [--entries 20] [--sizes 1,10] [--sink sim|discard]

For every report size: a template of ENTRIES report entries (action "2", one recipient), each report
rendered at the given size by the simulator; the program runs "/a /Name" and is reaped with wait4, so its
own CPU time and peak resident memory are read from the kernel. Prints one block per size and, last,
`cpu_ms_per_mib X` of the largest size. The run's wall time is measured from its first GetReports to the
program's exit (the start-up delay and the connection are left out; they are in the process time).
The machine's load average is printed first: wall times mean little on a busy machine.
"""

import argparse
import copy
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "sim"))

from demo_settings import hex_list, scramble  # noqa: E402
from testing import Simulator  # noqa: E402

TEMPLATE = "Бенчмарк"
REPORT = "Эвакуационный отчет"
RECIPIENT = "bench@example.test"
MIB = 1024 * 1024


def bench_fixture(workdir, entries):
    """The test fixture with ENTRIES presets of one report, so that every entry has its own file name."""
    with open(ROOT / "sim" / "fixtures" / "default.json", encoding="utf-8") as f:
        fixture = json.load(f)
    report = next(r for r in fixture["reports"] if r["name"] == REPORT)
    model = report["presets"][0]
    names = []
    for n in range(1, entries + 1):
        preset = copy.deepcopy(model)
        preset["Name"] = "Набор %02d" % n
        preset["Id"] = "00000000-0000-4000-8000-%012d" % n
        report["presets"].append(preset)
        names.append(REPORT + "/" + preset["Name"])
    path = os.path.join(workdir, "fixture.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(fixture, f, ensure_ascii=False)
    return path, names


class DiscardingSink:
    """An SMTP listener with implicit TLS (the simulator's certificate) that takes any login and throws
    the message away as fast as it arrives: the program talks to it exactly as to the simulator's sink."""

    def __init__(self, simdir):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(os.path.join(simdir, "server.pem"), os.path.join(simdir, "server.key"))
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.messages = []  # sizes of the accepted messages
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            conn, _ = self.server.accept()
            threading.Thread(target=self._session, args=(conn,), daemon=True).start()

    def _session(self, raw):
        try:
            with self.context.wrap_socket(raw, server_side=True) as conn:
                self._dialogue(conn)
        except (OSError, ssl.SSLError):
            pass

    def _dialogue(self, conn):
        pending = b""

        def line():
            nonlocal pending
            while b"\r\n" not in pending:
                chunk = conn.recv(65536)
                if not chunk:
                    raise ConnectionError("closed")
                pending += chunk
            head, _, pending = pending.partition(b"\r\n")
            return head

        conn.sendall(b"220 discard ESMTP\r\n")
        while True:
            words = line().split()
            verb = words[0].upper() if words else b""
            if verb in (b"EHLO", b"HELO"):
                conn.sendall(b"250-discard\r\n250-8BITMIME\r\n250 AUTH PLAIN LOGIN\r\n")
            elif verb == b"AUTH":
                mechanism = words[1].upper()
                if mechanism == b"LOGIN":
                    for prompt in ([b"VXNlcm5hbWU6"] if len(words) < 3 else []) + [b"UGFzc3dvcmQ6"]:
                        conn.sendall(b"334 " + prompt + b"\r\n")
                        line()
                elif len(words) < 3:
                    conn.sendall(b"334 \r\n")
                    line()
                conn.sendall(b"235 accepted\r\n")
            elif verb == b"DATA":
                conn.sendall(b"354 go ahead\r\n")
                size = len(pending)
                tail = pending[-5:]
                while not (b"\r\n" + tail).endswith(b"\r\n.\r\n"):
                    chunk = conn.recv(262144)
                    if not chunk:
                        return
                    size += len(chunk)
                    tail = (tail + chunk)[-5:]
                pending = b""
                self.messages.append(size)
                conn.sendall(b"250 discarded\r\n")
            elif verb == b"QUIT":
                conn.sendall(b"221 bye\r\n")
                return
            else:
                conn.sendall(b"250 ok\r\n")


def settings_text(sim, entries, smtp):
    """The settings file as the program keeps it: windows-1251, CR LF, passwords scrambled."""
    keys = {"ServerURL": sim["acs_address"], "Login": sim["acs_login"], "CACertFile": sim["ca_cert"],
            "TimeInName": "1", "ReportDirDest": "", "WatchdogMinutes": "120", "SMTPServerURL": "localhost"}
    keys.update(smtp)
    lines = [b"[settings]"] + [("%s=%s" % kv).encode("cp1251") for kv in keys.items()]
    lines.append(b"Pass=" + scramble(sim["acs_password"]))
    lines.append(b"SMTPPass=" + scramble(sim["smtp_password"]))
    name = TEMPLATE.encode("cp1251") + b"="
    lines += [b"[Subscribes]", name + b"{3F2504E0-4F89-41D3-9A0C-0305E82C3301}",
              b"[Emails]", name + hex_list([RECIPIENT]),
              b"[Reports]", name + hex_list(entries),
              b"[SaveReportFormat]", name + b"2", b"[ReportExtention]", name + b"pdf",
              b"[ReportMonth]", name + b"1", b"[ReportTimeForEvent]", name + b"1"]
    return b"\r\n".join(lines) + b"\r\n"


def first_get_reports_time(journal_path, stop):
    """Polls the journal until the program's first GetReports arrives; gives monotonic time or None."""
    while not stop.is_set():
        try:
            with open(journal_path, "rb") as f:
                if b'"GetReports"' in f.read():
                    return time.monotonic()
        except FileNotFoundError:
            pass
        time.sleep(0.01)
    return None


def one_run(binary, size_mb, entries_count, sink_kind):
    scratch = tempfile.mkdtemp(prefix="telvarix-bench-")
    try:
        home = Path(scratch) / "home"
        home.mkdir()
        os.mkdir(os.path.join(scratch, "sim"))
        fixture, entries = bench_fixture(scratch, entries_count)
        with Simulator(["--fixture", fixture, "--big-render-mb", str(size_mb)],
                       workdir=os.path.join(scratch, "sim")) as sim:
            sink = DiscardingSink(sim.workdir) if sink_kind == "discard" else None
            smtp = {"SMTPPort": str(sink.port if sink else sim["smtp_tls_port"]), "SSL": "1", "NoAuth": "0",
                    "SMTPLogin": sim["smtp_login"]}
            (home / "TelvarixReportSend.ini").write_bytes(settings_text(sim, entries, smtp))
            env = dict(os.environ, TELVARIX_HOME=str(home), QT_QPA_PLATFORM="offscreen",
                       LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8")
            errors = open(os.path.join(scratch, "stderr.txt"), "wb")
            started = time.monotonic()
            process = subprocess.Popen([binary, "/a", "/" + TEMPLATE], env=env, stdout=subprocess.DEVNULL,
                                       stderr=errors)
            stop = threading.Event()
            marks = {}
            watcher = threading.Thread(
                target=lambda: marks.setdefault("run", first_get_reports_time(sim.ready["journal"], stop)))
            watcher.start()
            _, status, usage = os.wait4(process.pid, 0)
            ended = time.monotonic()
            process.returncode = exit_status = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
            stop.set()
            watcher.join()
            errors.close()

            files = sorted((home / "Reports").iterdir())
            made = sum(f.stat().st_size for f in files)
            if sink:
                mailed = sink.messages
            else:
                mailed = [os.path.getsize(m) for m in sim.mails()]
            log = b"".join(p.read_bytes() for p in home.glob("*_Log.txt")).decode("cp1251")
        problems = []
        if exit_status != 0:
            problems.append("exit status %d" % exit_status)
        if len(files) != entries_count or any(f.stat().st_size < size_mb * MIB for f in files):
            problems.append("%d report files, sizes %s" % (len(files), [f.stat().st_size for f in files]))
        if len(mailed) != 1 or mailed[0] < made * 4 // 3:
            problems.append("letters of sizes %s for %d bytes of reports" % (mailed, made))
        if problems:
            stderr = Path(scratch, "stderr.txt").read_text(errors="replace")
            raise SystemExit("bench: the run failed: %s\n%s\n%s" % ("; ".join(problems), log, stderr[-2000:]))
        cpu = usage.ru_utime + usage.ru_stime
        return {
            "size_mb": size_mb,
            "mib": made / MIB,
            "process_wall": ended - started,
            "run_wall": ended - marks["run"] if marks.get("run") else None,
            "user": usage.ru_utime,
            "sys": usage.ru_stime,
            "cpu": cpu,
            "rss_mib": usage.ru_maxrss / 1024,
        }
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--entries", type=int, default=20)
    parser.add_argument("--sizes", default="1,10", help="report sizes in MiB, comma-separated")
    parser.add_argument("--sink", choices=["sim", "discard"], default="discard",
                        help="sim: the simulator's SMTP sink (slower than the program: it sets the wall time); "
                             "discard: a listener that drops the bytes; both over implicit TLS with a login")
    args = parser.parse_args()
    sizes = sorted(float(s) for s in args.sizes.split(","))
    print("load average %.1f %.1f %.1f on %d cores" % (*os.getloadavg(), os.cpu_count()))
    results = []
    for size in sizes:
        r = one_run(args.binary, size, args.entries, args.sink)
        results.append(r)
        run_wall = "%.2f s" % r["run_wall"] if r["run_wall"] is not None else "n/a"
        print("reports %d x %g MiB (%.1f MiB rendered and mailed, SMTP %s)" % (args.entries, size, r["mib"], args.sink))
        print("  wall: run %s, process %.2f s" % (run_wall, r["process_wall"]))
        print("  cpu: user %.2f s + sys %.2f s = %.2f s, %.2f ms per MiB" % (r["user"], r["sys"], r["cpu"],
                                                                            1000 * r["cpu"] / r["mib"]))
        print("  peak rss: %.1f MiB" % r["rss_mib"])
    if len(results) > 1:
        small, large = results[0], results[-1]
        marginal = 1000 * (large["cpu"] - small["cpu"]) / (large["mib"] - small["mib"])
        print("marginal cpu between %g and %g MiB reports: %.2f ms per MiB" % (small["size_mb"], large["size_mb"],
                                                                              marginal))
        print("peak rss growth from %g to %g MiB reports: %+.1f MiB (goal: flat)" % (
            small["size_mb"], large["size_mb"], large["rss_mib"] - small["rss_mib"]))
    print("goal: at most 5 ms of cpu per MiB")
    print("cpu_ms_per_mib %.2f" % (1000 * results[-1]["cpu"] / results[-1]["mib"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
