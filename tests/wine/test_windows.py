"""The Windows program under wine: its answers on the console, an automatic night against the simulator
on loopback (reports, the letter, the log byte for byte as the Linux program writes it, the history and
the exit statuses), the pre-flight check and /status."""
import email
import email.policy
import json
import os
import re
import subprocess
import sys
import time
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ["TELVARIX_SOURCE_DIR"])
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))

from conftest import Home  # noqa: E402
from test_check import FIXTURE, demo_home  # noqa: E402
from test_mailing import ENTRIES, TEMPLATE, attachments, expected_name, mailing_settings, report_files, STAMPED  # noqa: E402
from testing import Simulator  # noqa: E402

WINE_RUN = str(SOURCE_DIR / "scripts" / "wine-run")
WINDOWS_BIN = os.environ["TELVARIX_WIN_BIN"]
LINUX_BIN = os.environ["TELVARIX_BIN"]


class WindowsHome(Home):
    """A program folder run by the Windows program: the same files, the same arguments."""

    def run(self, *args, timeout=180, env=None):
        return subprocess.run([WINE_RUN, WINDOWS_BIN, *args], env=self.environment(env), capture_output=True,
                              timeout=timeout)


class LinuxHome(Home):
    def run(self, *args, timeout=180, env=None):
        return subprocess.run([LINUX_BIN, *args], env=self.environment(env), capture_output=True, timeout=timeout)


@pytest.fixture
def win(tmp_path):
    (tmp_path / "win").mkdir()
    return WindowsHome(tmp_path / "win")


def history(home):
    return [json.loads(line) for line in (home.path / "TelvarixReportSend.history.jsonl").read_text("utf-8").splitlines()]


def comparable(home):
    """The log's bytes with what differs between two runs of one night left out: times and the folder."""
    raw = home.log_file().read_bytes()
    folder = str(home.path)
    for form in (folder, "Z:" + folder.replace("/", "\\"), folder.replace("/", "\\")):
        raw = raw.replace(form.encode("cp1251"), b"<home>")
    raw = raw.replace(b"\\", b"/")  # the separators inside the program folder
    return re.sub(rb"\d\d\.\d\d\.\d{4} \d\d[:.]\d\d[:.]\d\d", b"<time>", raw)


def test_version_and_help_reach_a_pipe_in_utf8(win):
    version = win.run("--version")
    assert version.returncode == 0
    assert version.stdout.decode("utf-8").strip() == "TelvarixReportSend 14.5"
    usage = win.run("--help")
    assert usage.returncode == 0
    text = usage.stdout.decode("utf-8")
    assert "/a /Ежедневная рассылка" in text, text[:600]
    assert "%LOCALAPPDATA%\\Telvarix\\TelvarixReportSend" in text


def test_night_mails_the_reports_and_logs_as_on_linux(win, tmp_path):
    linux = LinuxHome(tmp_path / "linux")
    linux.path.mkdir()
    with Simulator() as sim:
        for home in (win, linux):
            home.write_settings(mailing_settings(sim, ENTRIES, "0", "pdf"))
        result = win.run("/a", "/" + TEMPLATE)
        mails = sim.mails()
        assert result.returncode == 0, result.stderr.decode(errors="replace")
        assert len(mails) == 1
        with open(mails[0], "rb") as f:
            letter = email.message_from_binary_file(f, policy=email.policy.default)
        reference = linux.run("/a", "/" + TEMPLATE)
        assert reference.returncode == 0, reference.stderr.decode(errors="replace")

    assert sorted(report_files(win)) == sorted(expected_name(e, "pdf") for e in ENTRIES)
    # Cyrillic file names intact in the letter.
    assert [name for name, _ in attachments(letter)] == sorted(p.name for p in (win.path / "Reports").iterdir())
    assert letter["Subject"] == "Автоматическая отправка отчетов Telvarix. Эвакуационный отчет_Внутри"

    assert comparable(win) == comparable(linux)
    record = history(win)[-1]
    assert record["template"] == TEMPLATE and record["outcome"] == "success" and record["exitStatus"] == 0
    unstamped = lambda record: [STAMPED.match(f["name"]).group(1) for f in record["files"]]  # noqa: E731
    assert unstamped(record) == unstamped(history(linux)[-1])


def test_night_without_a_display_or_qt_variable_ends(win):
    """No X display and no Qt variable: no window can be made, so the night starts no GUI and still ends."""
    with Simulator() as sim:
        win.write_settings(mailing_settings(sim, ENTRIES, "0", "pdf"))
        result = win.run("/a", "/" + TEMPLATE, timeout=120,
                         env={"QT_QPA_PLATFORM": None, "DISPLAY": None, "WAYLAND_DISPLAY": None})
        assert result.returncode == 0, result.stderr.decode(errors="replace")
        assert len(sim.mails()) == 1
    assert history(win)[-1]["exitStatus"] == 0


def test_status_reads_the_night_as_on_linux(win):
    """/status of the Windows program over its own night says what the Linux program says over the same
    folder: the text on a pipe in UTF-8 and the JSON, ages and the history's path separators aside."""
    with Simulator() as sim:
        win.write_settings(mailing_settings(sim, ENTRIES, "0", "pdf"))
        assert win.run("/a", "/" + TEMPLATE).returncode == 0
    linux = LinuxHome(win.path)
    ages = re.compile(r"\d+(s;;;0| с назад)")
    for args in ([], ["/" + TEMPLATE, "--last", "1"]):
        windows_answer, linux_answer = win.run("/status", *args), linux.run("/status", *args)
        assert (windows_answer.returncode, windows_answer.stderr) == (0, b""), windows_answer.stderr
        assert linux_answer.returncode == 0
        assert ages.sub("<age>", windows_answer.stdout.decode("utf-8")) == ages.sub("<age>", linux_answer.stdout.decode("utf-8"))

    windows_json = json.loads(win.run("/status", "--json").stdout)
    linux_json = json.loads(linux.run("/status", "--json").stdout)
    assert windows_json.pop("history") == linux_json.pop("history").replace("/", "\\")
    for answer in (windows_json, linux_json):
        for volatile in ("checkedAt", "performanceData"):
            answer.pop(volatile)
        for template in answer["templates"]:
            template.pop("secondsSinceSuccess")
    assert windows_json == linux_json
    assert windows_json["templates"][0]["lastRun"]["resultText"] == "Успешно"


def test_no_server_exits_2(win):
    """Offscreen, as a task without a desktop runs: the process ends after its last line. (On Qt's
    Windows platform under xvfb-run the same run ended once and hung once: not in the stage.)"""
    win.write_settings("[settings]\nServerURL=127.0.0.1:1\nRetryMinutes=0\n")
    result = win.run("/a", "/Отчеты", timeout=90)
    assert result.returncode == 2, result.stderr.decode(errors="replace")
    assert "Нет подключения к серверу TLX или RS" in win.log_lines()
    errors = [line for line in result.stderr.decode("utf-8").splitlines() if line.startswith("TelvarixReportSend: ")]
    assert errors and errors[-1].startswith("TelvarixReportSend: Нет подключения к серверу TLX или RS: ")
    assert history(win)[-1]["exitStatus"] == 2


def test_failed_entry_exits_8(win):
    with Simulator(["--fault", "Render2=fault:1"]) as sim:
        win.write_settings(mailing_settings(sim, ENTRIES, "0", "pdf").replace("[settings]\n", "[settings]\nRetryMinutes=0\n"))
        result = win.run("/a", "/" + TEMPLATE)
        assert len(sim.mails()) == 1
    assert result.returncode == 8, result.stderr.decode(errors="replace")
    assert "Ошибка загрузки отчета с RS /Telvarix/Опоздания за месяц/Бухгалтерия" in win.log_lines()
    assert history(win)[-1]["outcome"] == "failed"


@pytest.mark.parametrize("names,accepted", [("localhost,127.0.0.1", True), ("localhost,127.0.0.2", False)],
                         ids=["its-address", "another-address"])
def test_night_and_check_over_an_address_take_the_certificate_as_issued(win, names, accepted):
    """The server reached by address, its RSA certificate from an RSA root named in CACertFile, naming its
    address in an iPAddress entry only: the night connects and the check calls it trusted. A certificate
    for another address is refused by both, with the cause, before any request goes out."""
    with Simulator(["--cert-key", "rsa", "--cert-names", names]) as sim:
        win.write_settings(mailing_settings(sim, ENTRIES, "0", "pdf").replace("[settings]\n", "[settings]\nRetryMinutes=0\n"))
        night = win.run("/a", "/" + TEMPLATE)
        check = win.run("/check")
        mails = sim.mails()
        # The mail server is named "localhost", which its certificate names: the check may ask it.
        requests = [r for r in sim.journal() if r["service"] != "smtp"]
    lines = check.stdout.decode("utf-8").splitlines()
    certificate = [line for line in lines if line.split("\t")[-1].startswith("Сертификат: Сервер TLX: ")]
    assert len(certificate) == 1, "\n".join(lines)
    if accepted:
        assert night.returncode == 0, night.stderr.decode(errors="replace")
        assert len(mails) == 1
        assert certificate[0].startswith("ОК\tСертификат: Сервер TLX: доверенный, действует до"), certificate[0]
        return
    cause = "сертификат сервера выдан не для адреса 127.0.0.1 (в нём: IP 127.0.0.2, DNS localhost)"
    assert night.returncode == 2, night.stderr.decode(errors="replace")
    errors = [line for line in night.stderr.decode("utf-8").splitlines() if line.startswith("TelvarixReportSend: ")]
    assert errors and cause in errors[-1], "\n".join(errors)
    assert certificate[0].startswith("ОШИБКА\tСертификат: Сервер TLX: не доверенный: " + cause), certificate[0]
    assert mails == [] and requests == []


def processes_marked(mark):
    """The program's processes that carry the mark (not the wine server and services its start may bring up)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                marked = mark in f.read().split(b"\0")
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                program = b"TelvarixReportSend.exe" in f.read()
        except OSError:
            continue
        if marked and program:
            found.append(int(pid))
    return found


def test_a_program_under_wine_ends_with_its_starter(win):
    """A night waiting on a server, started through wine-run by a process that is then killed outright:
    the Windows program goes with it, and holds no starter's output open."""
    mark = "TELVARIX_TEST_MARK=%d" % os.getpid()
    with Simulator(["--fault", "Render2=hang"]) as sim:
        win.write_settings(mailing_settings(sim, ENTRIES, "0", "pdf"))
        starter = subprocess.Popen(
            [sys.executable, "-c", "import subprocess, sys, time; subprocess.Popen(sys.argv[1:]); time.sleep(600)",
             WINE_RUN, WINDOWS_BIN, "/a", "/" + TEMPLATE],
            env=win.environment({"TELVARIX_TEST_MARK": str(os.getpid())}))
        try:
            # A held request is journalled when it ends: the call before it says the night is at Render2.
            deadline = time.monotonic() + 120
            while not sim.journal("rs2005", "SetExecutionParameters2"):
                assert time.monotonic() < deadline, "the night never reached Render2"
                time.sleep(0.5)
            time.sleep(2)
            assert set(processes_marked(mark.encode())) - {starter.pid}, "the program is not running"
        finally:
            starter.kill()
            starter.wait()
        deadline = time.monotonic() + 20
        while processes_marked(mark.encode()) and time.monotonic() < deadline:
            time.sleep(0.5)
        assert processes_marked(mark.encode()) == []


def test_check_sees_the_servers_and_a_planted_fault(win):
    with Simulator(["--fixture", str(FIXTURE), "--smtp-auth", "reports@demo.telvarix.example:Demo-Mail-1",
                    "--cert-days", "365"]) as sim:
        demo_home(win, sim)
        result = win.run("/check")
        lines = result.stdout.decode("utf-8").splitlines()
        # Wine's Task Scheduler cannot count a folder's tasks (IRegisteredTaskCollection::get_Count is
        # E_NOTIMPL): the check says so, and that is its only error; on Windows it exits 0.
        errors = [line for line in lines if line.startswith("ОШИБКА")]
        assert len(errors) == 1 and errors[0].startswith("ОШИБКА\tПланировщик заданий: недоступен: get_Count(tasks): "
                                                         "0x80004001"), "\n".join(lines)
        assert result.returncode == 11
        assert "ОК\tВход на сервер TLX: принят, версия БД 3.5.12" in lines
        assert "ОК\tSMTP: вход: принят (reports@demo.telvarix.example)" in lines

        demo_home(win, sim, entries=["Эвакуационный отчет/Внутри", "Эвакуационный отчет/Переименован"])
        result = win.run("/check", "/Эвакуация")
        lines = result.stdout.decode("utf-8").splitlines()
        assert result.returncode == 11, "\n".join(lines)
        assert any(line.startswith("ОШИБКА\tШаблон «Эвакуация»: отчет Эвакуационный отчет/Переименован") for line in lines)


def test_western_code_page_falls_back_to_windows_1251(win):
    """A Western system (ANSI code page 1252) cannot hold Cyrillic: the files stay windows-1251, and the
    check says why instead of refusing to start (exit 9)."""
    western = {"LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"}
    win.write_settings("[settings]\nServerURL=127.0.0.1:1\nRetryMinutes=0\n")
    result = win.run("/a", "/Отчеты", env=western)
    assert result.returncode == 2, result.stderr.decode(errors="replace")
    assert "Нет подключения к серверу TLX или RS" in win.log_lines()  # read as windows-1251
    check = win.run("/check", env=western)
    lines = check.stdout.decode("utf-8").splitlines()
    assert any(line.startswith("ПРЕДУПРЕЖДЕНИЕ\tКодовая страница: Системная кодовая страница \"windows-1252\"")
               for line in lines), "\n".join(lines)
