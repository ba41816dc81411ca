#!/usr/bin/python3
"""Times "/check" of a 10-template installation against the simulator.

    check_bench.py BINARY [--templates 10] [--repeats 5]

Every template has three report entries, two recipients and the action "mail and copy", so each run asks
both SOAP servers for every entry, probes the mail server up to RCPT for every recipient and writes a probe
file into Reports and the destination. Prints the load average, the median wall time of the whole process and,
last, `ratio X`: the median over the 5 s the check may take.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "sim"))

from demo_settings import hex_list, scramble  # noqa: E402
from testing import Simulator  # noqa: E402

ENTRIES = ["Опоздания за месяц/Бухгалтерия", "Системные события/Все события", "Эвакуационный отчет/Внутри"]
BUDGET_S = 5.0


def settings(sim, count, destination):
    names = ["Шаблон %02d" % n for n in range(1, count + 1)]
    lines = ["[settings]",
             "ServerURL=%s" % sim["acs_address"], "Login=%s" % sim["acs_login"], "Pass=%s" % scramble(sim["acs_password"]).decode("cp1251"),
             "CACertFile=%s" % sim["ca_cert"], "SMTPServerURL=localhost", "SMTPPort=%d" % sim["smtp_tls_port"], "SSL=1",
             "NoAuth=0", "SMTPLogin=%s" % sim["smtp_login"], "SMTPPass=%s" % scramble(sim["smtp_password"]).decode("cp1251"),
             "ReportDirDest=%s" % destination, "[Subscribes]"]
    lines += ["%s={3F2504E0-4F89-41D3-9A0C-0305E82C33%02d}" % (n, i) for i, n in enumerate(names)]
    for section, value in (("Emails", lambda i: hex_list(["a%02d@example.test" % i, "b%02d@example.test" % i])),
                           ("Reports", lambda i: hex_list(ENTRIES)), ("SaveReportFormat", lambda i: b"2")):
        lines.append("[%s]" % section)
        lines += ["%s=%s" % (n, value(i).decode("ascii")) for i, n in enumerate(names)]
    return "\r\n".join(lines).encode("cp1251") + b"\r\n"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("binary")
    p.add_argument("--templates", type=int, default=10)
    p.add_argument("--repeats", type=int, default=5)
    args = p.parse_args()
    print("loadavg %.2f %.2f %.2f" % os.getloadavg())
    with Simulator(["--cert-days", "365"]) as sim, tempfile.TemporaryDirectory() as home:
        destination = os.path.join(home, "dest")
        os.mkdir(destination)
        with open(os.path.join(home, "TelvarixReportSend.ini"), "wb") as f:
            f.write(settings(sim, args.templates, destination))
        env = dict(os.environ, TELVARIX_HOME=home, LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8",
                   XDG_CONFIG_HOME=os.path.join(home, "xdg"))
        env.pop("DISPLAY", None)
        times = []
        for _ in range(args.repeats):
            start = time.monotonic()
            result = subprocess.run([args.binary, "/check"], env=env, capture_output=True)
            times.append(time.monotonic() - start)
            lines = result.stdout.decode("utf-8").splitlines()
            if result.returncode != 0 or not lines:
                sys.exit("check failed (%d): %s" % (result.returncode, result.stdout.decode() + result.stderr.decode()))
        median = statistics.median(times)
        print("templates %d, checks %s" % (args.templates, lines[-1]))
        print("check_s_median %.3f (min %.3f, max %.3f)" % (median, min(times), max(times)))
        print("budget_s %.1f" % BUDGET_S)
        print("ratio %.3f" % (median / BUDGET_S))


if __name__ == "__main__":
    main()
