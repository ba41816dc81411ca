"""A night nobody could see makes no GUI object: no platform plugin is loaded and no font file opened. The
window's start is the control that shows the trace would see them."""
import os
import signal
import subprocess
import time

import pytest

from conftest import program_path

NIGHT = "[settings]\nServerURL=127.0.0.1:1\nRetryMinutes=0\n[Subscribes]\nНочь={0A}\n"
# Font configuration and font files, and Qt's platform plugins; the libraries the program links are mapped
# at start whatever runs.
GUI_FILES = ("/platforms/", "/fonts/", ".ttf", ".otf", ".pfb", ".pcf")


def gui_files_opened(trace):
    opened = []
    if not trace.exists():
        return opened
    for line in trace.read_text(errors="replace").splitlines():
        if "openat(" in line and "= -1" not in line and any(part in line for part in GUI_FILES):
            opened.append(line)
    return opened


@pytest.mark.parametrize("platform", [None, "offscreen"], ids=["no display", "offscreen chosen"])
def test_night_opens_no_gui(home, tmp_path, platform):
    home.write_settings(NIGHT)
    trace = tmp_path / "openat.txt"
    env = home.environment({"DISPLAY": None, "WAYLAND_DISPLAY": None, "QT_QPA_PLATFORM": platform})
    done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat", "-o", str(trace), program_path(), "/a", "/Ночь"],
                          env=env, capture_output=True, timeout=60)
    assert done.returncode == 2, done.stderr.decode(errors="replace")
    assert "Нет подключения к серверу TLX или RS" in home.log_lines()
    assert gui_files_opened(trace) == []


def test_window_start_is_seen(home, tmp_path):
    home.write_settings(NIGHT)
    trace = tmp_path / "openat.txt"
    env = home.environment({"DISPLAY": None, "WAYLAND_DISPLAY": None, "QT_QPA_PLATFORM": "offscreen"})
    proc = subprocess.Popen(["strace", "-f", "-qq", "-e", "trace=openat", "-o", str(trace), program_path()],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and not any("/platforms/" in line for line in gui_files_opened(trace)):
        time.sleep(0.2)
    os.killpg(proc.pid, signal.SIGTERM)
    proc.wait(timeout=30)
    assert any("/platforms/" in line for line in gui_files_opened(trace))
