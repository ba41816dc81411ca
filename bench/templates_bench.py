#!/usr/bin/python3
"""Settings and templates at scale: a settings file of 1,000 templates of 50 entries each beside one of 10.

    templates_bench.py BUILD_DIR [--repeats 7] [--templates 1000] [--entries 50]

- Start-up to the mapped window (cold_launch under one Xvfb, the two files alternating), as in
  cold_bench.py; the ratio of the large file's median to the small one's is the goal (at most 2).
- In process (templates_bench, offscreen): FormCreate, which reads the settings and the template list
  (loadset) and fills and sorts the page's list: at start, then five times again beside loadset alone;
  FormCreate less loadset is the fill and sort (goal: under 100 ms); then one template opened and saved through the page's buttons, counting how
  often the settings file was written (goal: once).
Prints medians and, last, `ratio X`.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "sim"))

from cold_bench import ROOT, Xvfb, environment, launch, median  # noqa: E402
from demo_settings import hex_list  # noqa: E402

REPORTS = ["Отработанное время", "Эвакуационный отчет", "Нарушения дисциплины", "Табель Т-13", "Системные события"]


def template_names(count):
    names = ["Рассылка %04d %s" % (n, REPORTS[n % len(REPORTS)]) for n in range(1, count + 1)]
    random.Random(26).shuffle(names)  # stored unsorted, as templates added over years are
    return names


def settings_file(path, count, entries):
    """The demo's [settings] section and COUNT templates of ENTRIES report entries and two addresses."""
    with open(ROOT / "sim" / "demo" / "home" / "TelvarixReportSend.ini", "rb") as f:
        demo = f.read()
    head = demo.split(b"\r\n[Subscribes]")[0] + b"\r\n"
    names = template_names(count)
    sections = {s: [] for s in ("Subscribes", "Emails", "Reports", "SaveReportFormat", "ReportExtention",
                                "ReportMonth", "ReportTimeForEvent")}
    for n, name in enumerate(names):
        key = name.encode("cp1251")
        reports = ["%s/Набор %02d" % (REPORTS[(n + e) % len(REPORTS)], e) for e in range(1, entries + 1)]
        sections["Subscribes"].append(key + b"={00000000-0000-4000-8000-%012d}" % n)
        sections["Emails"].append(key + b"=" + hex_list(["a%d@example.test" % n, "b%d@example.test" % n]))
        sections["Reports"].append(key + b"=" + hex_list(reports))
        sections["SaveReportFormat"].append(key + b"=2")
        sections["ReportExtention"].append(key + b"=pdf")
        sections["ReportMonth"].append(key + b"=1")
        sections["ReportTimeForEvent"].append(key + b"=0")
    body = b"".join(b"\r\n[" + s.encode() + b"]\r\n" + b"\r\n".join(lines) + b"\r\n" for s, lines in sections.items())
    with open(path, "wb") as f:
        f.write(head + body)
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--repeats", type=int, default=7)
    parser.add_argument("--templates", type=int, default=1000)
    parser.add_argument("--entries", type=int, default=50)
    args = parser.parse_args()
    build = Path(args.build)
    program = str(build / "app" / "TelvarixReportSend")
    launcher = str(build / "bench" / "cold_launch")
    inproc = str(build / "bench" / "templates_bench")

    print("load average: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    workdir = tempfile.mkdtemp(prefix="templates_bench.")
    runtime = os.path.join(workdir, "runtime")
    os.makedirs(runtime, mode=0o700)
    homes = {}
    for count in (10, args.templates):
        home = os.path.join(workdir, "home%d" % count)
        os.makedirs(home)
        names = settings_file(os.path.join(home, "TelvarixReportSend.ini"), count, args.entries)
        homes[count] = (home, names[len(names) // 2])
    size = os.path.getsize(os.path.join(homes[args.templates][0], "TelvarixReportSend.ini"))
    print("settings file: %d templates of %d entries, %.1f MiB" % (args.templates, args.entries, size / 2**20))

    xvfb = Xvfb()
    starts = {count: [] for count in homes}
    inner = {count: [] for count in homes}
    try:
        envs = {count: environment(xvfb.display, home, runtime) for count, (home, _) in homes.items()}
        for env in envs.values():
            launch(launcher, [program], env)  # warm caches alike
        for _ in range(args.repeats):
            for count, env in envs.items():
                starts[count].append(launch(launcher, [program], env))
                out = subprocess.run([inproc, homes[count][1]], env=env, capture_output=True, text=True, timeout=300)
                if out.returncode != 0:
                    raise SystemExit("templates_bench: %s" % out.stderr.strip())
                fields = out.stdout.split()
                inner[count].append(dict(zip(fields[0::2], map(float, fields[1::2]))))
    finally:
        xvfb.close()
        shutil.rmtree(workdir, ignore_errors=True)

    print("repeats: %d, medians" % args.repeats)
    for count in homes:
        figures = inner[count]
        first = median([f["first_create_ms"] for f in figures])
        create = median([f["create_ms"] for f in figures])
        load = median([f["loadset_ms"] for f in figures])
        print("%5d templates: to mapped window %7.1f ms (CPU %6.1f ms)" % (
            count, median([s[0] for s in starts[count]]), median([s[1] for s in starts[count]])))
        print("       FormCreate at start %6.1f ms; again %6.1f ms = reading the settings (loadset) %6.1f ms + the "
              "list's fill and sort %6.1f ms, %d items" % (first, create, load, create - load, figures[0]["items"]))
        written = sorted({int(f["rewrites"]) for f in figures})
        print("       opening one template %6.1f ms; adding an address and saving %6.1f ms, the file written %s "
              "time(s) per save" % (median([f["open_ms"] for f in figures]), median([f["save_ms"] for f in figures]),
                                    " or ".join(map(str, written))))
    print("goals: start-up within 2x of 10 templates; the fill and sort under 100 ms; one write per save")
    print("ratio %.2f" % (median([s[0] for s in starts[args.templates]]) / median([s[0] for s in starts[10]])))


if __name__ == "__main__":
    sys.exit(main())
