#!/usr/bin/python3
"""Peak resident memory and CPU time of an unattended run that fails at once, without a display.

    night_bench.py BINARY [--repeats 7]

The run is "/a /<template>" against a server that refuses the connection, with RetryMinutes=0, so it ends
after its start-up timer and one refused connection (exit status 2). No DISPLAY, WAYLAND_DISPLAY or
QT_QPA_PLATFORM is set: the run decides itself what it needs. Each repeat is one whole process, measured by
the kernel (wait4's rusage). Prints each median and the exit status seen.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile


def one_run(binary):
    with tempfile.TemporaryDirectory(prefix="night-bench-") as home:
        ini = "[settings]\r\nServerURL=127.0.0.1:1\r\nRetryMinutes=0\r\n[Subscribes]\r\nНочь={0A}\r\n"
        with open(os.path.join(home, "TelvarixReportSend.ini"), "wb") as f:
            f.write(ini.encode("cp1251"))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        env.update({"TELVARIX_HOME": home, "LANG": "ru_RU.UTF-8", "LC_ALL": "ru_RU.UTF-8"})
        proc = subprocess.Popen([binary, "/a", "/Ночь"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        return os.waitstatus_to_exitcode(status), usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--repeats", type=int, default=7)
    args = parser.parse_args()
    runs = [one_run(args.binary) for _ in range(args.repeats)]
    statuses = sorted({r[0] for r in runs})
    print("load average: %.2f %.2f %.2f" % os.getloadavg())
    print("exit status: %s" % ", ".join(str(s) for s in statuses))
    print("peak resident memory: %.1f MB (median of %d)" % (statistics.median(r[1] for r in runs), len(runs)))
    print("CPU time: %.3f s (median of %d)" % (statistics.median(r[2] for r in runs), len(runs)))
    return 0 if statuses == [2] else 1


if __name__ == "__main__":
    sys.exit(main())
