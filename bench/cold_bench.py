#!/usr/bin/python3
"""Cold start of the program beside a Qt hello-world window, both under one Xvfb with the same fonts.

    cold_bench.py BUILD_DIR [--repeats 11]

cold_launch (bench/cold_launch.c) starts each program and watches the X server from the outside: the
time from just before exec to the server's MapNotify of the program's first top-level window, and the
program's CPU time (all threads) at that moment. The two programs alternate, so both see the same load.
A third start runs the automatic mode ("/a /Name" of a template that is not stored) and reads its CPU
time 1.4 s after exec, before its 1.5 s start-up timer fires (goal: at most 60 ms), beside the hello-world's
CPU time at the same moment; with --offscreen it is measured on the offscreen platform too, as a
scheduled run after logout has it, beside the hello-world's shown there. --program times another build of the program against the same peer.
Prints medians and, last, `ratio X`: the program's median time to its window over the hello-world's.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


class Xvfb:
    """A private X server on a free display number, one screen of 1920x1080."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as r:
            number = r.readline().strip()
        if not number:
            raise SystemExit("cold_bench: Xvfb did not start")
        self.display = ":" + number

    def close(self):
        self.process.terminate()
        self.process.wait()


def environment(display, home, runtime):
    """The same for both sides: display, locale, fonts (the user's fontconfig), no session bus."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("QT_", "DBUS_SESSION", "WAYLAND"))}
    env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime, TELVARIX_HOME=home,
               LANG="ru_RU.UTF-8", LC_ALL="ru_RU.UTF-8")
    return env


def launch(launcher, command, env, cpu_at=None, wait_map=True):
    """One start; returns (map_ms, cpu_map_ms, cpu_at_ms)."""
    args = [launcher]
    if cpu_at is not None:
        args += ["--cpu-at", str(cpu_at)]
    if not wait_map:
        args.append("--no-map")
    out = subprocess.run(args + ["--"] + command, env=env, capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        raise SystemExit("cold_bench: %s: %s" % (" ".join(command), out.stderr.strip()))
    fields = out.stdout.split()
    return float(fields[1]), float(fields[3]), float(fields[5])


def demo_home(workdir, name="home"):
    """A program folder with the demo's settings file (its servers are never contacted here)."""
    home = os.path.join(workdir, name)
    os.makedirs(home)
    shutil.copy(ROOT / "sim" / "demo" / "home" / "TelvarixReportSend.ini", home)
    return home


def median(values):
    return statistics.median(values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--repeats", type=int, default=11)
    parser.add_argument("--offscreen", action="store_true")
    parser.add_argument("--program", help="another build of the program (before and after figures)")
    args = parser.parse_args()
    build = Path(args.build)
    program = args.program or str(build / "app" / "TelvarixReportSend")
    hello = str(build / "bench" / "cold_hello")
    launcher = str(build / "bench" / "cold_launch")

    print("load average: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    workdir = tempfile.mkdtemp(prefix="cold_bench.")
    runtime = os.path.join(workdir, "runtime")
    os.makedirs(runtime, mode=0o700)
    xvfb = Xvfb()
    try:
        env = environment(xvfb.display, demo_home(workdir), runtime)
        offscreen_env = dict(env, QT_QPA_PLATFORM="offscreen")
        # One unmeasured start of each warms the page cache and fontconfig's cache for both alike.
        launch(launcher, [program], env)
        launch(launcher, [hello], env)
        mine, peer, auto, auto_off, peer_off = [], [], [], [], []
        for _ in range(args.repeats):
            mine.append(launch(launcher, [program], env))
            peer.append(launch(launcher, [hello], env, cpu_at=1400))
            auto.append(launch(launcher, [program, "/a", "/Нет такого шаблона"], env, cpu_at=1400)[2])
            if args.offscreen:
                auto_off.append(
                    launch(launcher, [program, "/a", "/Нет такого шаблона"], offscreen_env, cpu_at=1400,
                           wait_map=False)[2])
                peer_off.append(launch(launcher, [hello], offscreen_env, cpu_at=1400, wait_map=False)[2])
    finally:
        xvfb.close()
        shutil.rmtree(workdir, ignore_errors=True)

    print("repeats: %d, medians" % args.repeats)
    print("program     to mapped window: %7.1f ms  CPU %6.1f ms" % (median([m[0] for m in mine]), median([m[1] for m in mine])))
    print("hello-world to mapped window: %7.1f ms  CPU %6.1f ms" % (median([p[0] for p in peer]), median([p[1] for p in peer])))
    print("automatic run, CPU 1.4 s after exec (xcb): %6.1f ms (goal: at most 60); hello-world's then: %6.1f ms"
          % (median(auto), median([p[2] for p in peer])))
    if auto_off:
        print("automatic run, CPU 1.4 s after exec (offscreen): %6.1f ms (goal: at most 60); hello-world's there: %6.1f ms"
              % (median(auto_off), median(peer_off)))
    print("ratio %.2f" % (median([m[0] for m in mine]) / median([p[0] for p in peer])))


if __name__ == "__main__":
    sys.exit(main())
