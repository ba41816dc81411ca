#!/usr/bin/python3
"""Peak resident memory of an automatic run whose letters come to 300 MB, packed and split under a
size limit, beside the same run mailed as it is.

    letter_bench.py BINARY [--entries 10] [--size-mib 30] [--limit-mb 1]

Both runs render ENTRIES reports of SIZE_MIB each from the simulator and mail them to a listener that
throws the bytes away. The packed run has MaxLetterMB=LIMIT_MB: the reports are deflated into archives
and spread over several letters. The program is reaped with wait4, so its peak resident memory comes
from the kernel. The last line is `ratio X`: packed-and-split peak memory / unpacked peak memory.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "sim"))

from run_bench import MIB, TEMPLATE, DiscardingSink, bench_fixture, settings_text  # noqa: E402
from testing import Simulator  # noqa: E402


def one_run(binary, entries_count, size_mib, limit_mb):
    scratch = tempfile.mkdtemp(prefix="telvarix-letters-")
    try:
        home = Path(scratch) / "home"
        home.mkdir()
        os.mkdir(os.path.join(scratch, "sim"))
        fixture, entries = bench_fixture(scratch, entries_count)
        with Simulator(["--fixture", fixture, "--big-render-mb", str(size_mib)],
                       workdir=os.path.join(scratch, "sim")) as sim:
            sink = DiscardingSink(sim.workdir)
            smtp = {"SMTPPort": str(sink.port), "SSL": "1", "NoAuth": "0", "SMTPLogin": sim["smtp_login"]}
            if limit_mb:
                smtp["MaxLetterMB"] = str(limit_mb)
            (home / "TelvarixReportSend.ini").write_bytes(settings_text(sim, entries, smtp))
            env = dict(os.environ, TELVARIX_HOME=str(home), QT_QPA_PLATFORM="offscreen",
                       LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8")
            started = time.monotonic()
            process = subprocess.Popen([binary, "/a", "/" + TEMPLATE], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)
            _, status, usage = os.wait4(process.pid, 0)
            wall = time.monotonic() - started
            stderr = process.stderr.read().decode(errors="replace")
            exit_status = os.waitstatus_to_exitcode(status)
            made = sum(f.stat().st_size for f in (home / "Reports").iterdir())
            log = b"".join(p.read_bytes() for p in home.glob("*_Log.txt")).decode("cp1251")
            letters = list(sink.messages)
        split = [line for line in log.splitlines() if line.startswith("Отчеты разделены на ")]
        if exit_status != 0 or made < entries_count * size_mib * MIB or not letters or (limit_mb and not split):
            raise SystemExit("bench: the run failed (exit %d, %d bytes made, letters %s)\n%s\n%s"
                             % (exit_status, made, letters, log, stderr[-2000:]))
        if limit_mb and max(letters) > limit_mb * 1e6:
            raise SystemExit("bench: a letter of %d bytes over the limit" % max(letters))
        return {"rss_mib": usage.ru_maxrss / 1024, "cpu": usage.ru_utime + usage.ru_stime, "wall": wall,
                "made_mb": made / 1e6, "letters": letters}
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--entries", type=int, default=10)
    parser.add_argument("--size-mib", type=float, default=30)
    parser.add_argument("--limit-mb", type=float, default=1,
                        help="MaxLetterMB of the packed run; a 30 MiB PDF of the simulator deflates to about 0.5 MB")
    args = parser.parse_args()
    print("load average %.1f %.1f %.1f on %d cores" % (*os.getloadavg(), os.cpu_count()))
    plain = one_run(args.binary, args.entries, args.size_mib, 0)
    packed = one_run(args.binary, args.entries, args.size_mib, args.limit_mb)
    for name, r in (("unpacked, one letter", plain), ("packed and split (MaxLetterMB=%g)" % args.limit_mb, packed)):
        print("%s: %.0f MB of reports, %d letter(s) of %s bytes" % (name, r["made_mb"], len(r["letters"]),
                                                                  ", ".join(str(n) for n in r["letters"])))
        print("  wall %.1f s, cpu %.1f s, peak rss %.1f MiB" % (r["wall"], r["cpu"], r["rss_mib"]))
    print("ratio %.2f" % (packed["rss_mib"] / plain["rss_mib"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
