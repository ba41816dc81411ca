#!/usr/bin/python3
"""Times "/status" over a run history of 100,000 lines (the current file and its rotated copy).

    status_bench.py BINARY [--lines 100000] [--templates 20] [--repeats 7]

The history holds realistic records of 20 templates (three report files, two recipients, one refused address
in every tenth run), half the lines in TelvarixReportSend.history.jsonl.1 and half in the current file. Two
more templates are stored: one that never ran and one that never succeeded, so "/status" over every template
must read both files to their first line: the worst case. Each form is one whole process (start-up included),
timed as the median of the repeats:

- every template, --max-age 24 (reads every line);
- one template whose last run is near the end, with its last 10 runs (reads a few lines);
- one template that never succeeded, --json (reads every line).

Prints the load average, the files' sizes, each median and, last, `ratio X`: the slowest median over the
0.5 s the read may take.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timedelta, timezone

BUDGET_S = 0.5
NEVER_RAN = "Не запускался"
NEVER_SUCCEEDED = "Всегда с ошибками"
ZONE = timezone(timedelta(hours=3))


def record(template, start, failed, index):
    files = [{"name": "%s_%s_%d.pdf" % (start.strftime("%d.%m.%Y %H.%M.%S"), report, index), "size": 180000 + index % 5000}
             for report in ("Табель Т-13", "Опоздания за месяц", "Эвакуационный отчет")]
    refused = [{"address": "director@example.test", "reply": "550 5.1.1 <director@example.test>: Recipient address rejected"}] \
        if failed else []
    line = {
        "copies": {"done": 0, "failed": 0},
        "end": (start + timedelta(seconds=65)).isoformat(),
        "entries": {"failed": [], "made": 3, "total": 3},
        "exitStatus": 8 if failed else 0,
        "files": files,
        "letter": {"accepted": ["buh@example.test"] + ([] if failed else ["director@example.test"]), "archive": None,
                   "letters": 1, "oversized": [], "recipients": ["buh@example.test", "director@example.test"],
                   "refused": refused, "reply": "250 2.0.0 Ok: queued as 4F2C1A", "sent": True},
        "mode": "automatic",
        "outcome": "failed" if failed else "success",
        "start": start.isoformat(),
        "startedBy": "task",
        "template": template,
    }
    return json.dumps(line, ensure_ascii=False, separators=(",", ":"), sort_keys=True) + "\n"


def write_history(home, count, templates):
    names = ["Шаблон рассылки %02d" % n for n in range(1, templates + 1)]
    start = datetime.now(ZONE) - timedelta(minutes=count)
    lines = []
    for i in range(count):
        template = NEVER_SUCCEEDED if i % 50 == 7 else names[i % len(names)]
        lines.append(record(template, start + timedelta(minutes=i), template == NEVER_SUCCEEDED or i % 10 == 3, i))
    half = count // 2
    paths = [os.path.join(home, "TelvarixReportSend.history.jsonl.1"), os.path.join(home, "TelvarixReportSend.history.jsonl")]
    for path, part in zip(paths, (lines[:half], lines[half:])):
        with open(path, "w", encoding="utf-8") as f:
            f.writelines(part)
    settings = ["[settings]", "[Subscribes]"] + ["%s={3F2504E0-4F89-41D3-9A0C-0305E82C%04d}" % (n, i)
                                                 for i, n in enumerate(names + [NEVER_RAN, NEVER_SUCCEEDED])]
    with open(os.path.join(home, "TelvarixReportSend.ini"), "wb") as f:
        f.write("\r\n".join(settings).encode("cp1251") + b"\r\n")
    return names, paths


def timed(binary, env, args, repeats, expected):
    times = []
    for _ in range(repeats):
        started = time.monotonic()
        result = subprocess.run([binary, "/status", *args], env=env, capture_output=True)
        times.append(time.monotonic() - started)
        if result.returncode != expected:
            sys.exit("/status %s gave %d, not %d: %s" % (" ".join(args), result.returncode, expected,
                                                         result.stdout.decode() + result.stderr.decode()))
    return statistics.median(times), min(times), max(times)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("binary")
    p.add_argument("--lines", type=int, default=100000)
    p.add_argument("--templates", type=int, default=20)
    p.add_argument("--repeats", type=int, default=7)
    args = p.parse_args()
    print("loadavg %.2f %.2f %.2f" % os.getloadavg())
    with tempfile.TemporaryDirectory() as home:
        names, paths = write_history(home, args.lines, args.templates)
        sizes = [os.path.getsize(path) for path in paths]
        print("history lines %d, bytes %d (.1) + %d (current)" % (args.lines, sizes[0], sizes[1]))
        env = dict(os.environ, TELVARIX_HOME=home, LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        startup = timed(args.binary, env, ["--bogus"], args.repeats, 3)  # start-up and the argument check only
        print("startup_s_median %.3f (min %.3f, max %.3f)" % startup)
        forms = [("every template, --max-age 24", ["--max-age", "24"], 2),
                 ("one template, last 10 runs", ["/" + names[-1]], 0),
                 ("never succeeded, --json", ["/" + NEVER_SUCCEEDED, "--json"], 1)]
        slowest = 0.0
        for title, form, expected in forms:
            median, low, high = timed(args.binary, env, form, args.repeats, expected)
            slowest = max(slowest, median)
            print("%s: status_s_median %.3f (min %.3f, max %.3f)" % (title, median, low, high))
        print("budget_s %.1f" % BUDGET_S)
        print("ratio %.3f" % (slowest / BUDGET_S))


if __name__ == "__main__":
    main()
