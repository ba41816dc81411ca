"""The automatic mode of the real program, without servers: the run's log, its file and its exit."""
import re
import signal
import time

import pytest
from conftest import scramble
from testing import Simulator

SEPARATOR = re.compile(r"^---------- \d\d\.\d\d\.\d{4}( \d\d:\d\d:\d\d)? -------------$")


def refused_server(home):
    """A server address where nothing listens: the connection fails at once (no waiting for it)."""
    home.write_settings("[settings]\nServerURL=127.0.0.1:1\nRetryMinutes=0\n")


def test_no_connection_writes_log_and_exits_non_zero(home):
    refused_server(home)
    started = time.monotonic()
    first = home.run("/a", "/Отчеты")
    assert time.monotonic() - started < 30
    assert first.returncode == 2, first.stderr.decode(errors="replace")
    lines = home.log_lines()
    assert SEPARATOR.match(lines[0])
    assert lines[1:5] == [
        "Директория копирования отчетов: ",
        "Режим автоматического запуска",
        "Ошибка подключения к серверу TLX",  # Connect's box, written to the log when nobody is at the screen
        "Нет подключения к серверу TLX или RS",
    ]
    assert SEPARATOR.match(lines[5]) and len(lines) == 6
    assert "Режим автоматического запуска".encode("cp1251") in home.log_file().read_bytes()
    # Why, for cron's mail and the journal: each failed line of the log with its cause.
    errors = first.stderr.decode("utf-8").splitlines()
    assert len(errors) == 2, errors
    assert errors[0].startswith("TelvarixReportSend: Ошибка подключения к серверу TLX: Не удалось соединиться с сервером (")
    assert errors[1].startswith("TelvarixReportSend: Нет подключения к серверу TLX или RS: Не удалось соединиться")

    second = home.run("/a", "/Отчеты")
    assert second.returncode == 2
    again = home.log_lines()
    assert len(again) == 12 and again[:6] == lines  # appended below the first run


def test_watchdog_ends_the_run_once(home):
    result = home.run("/a", "/X", env={"TELVARIX_TEST_WATCHDOG_MS": "300"})
    assert result.returncode == 4
    lines = home.log_lines()
    assert lines.count("Неизвестная ошибка") == 1
    assert "Режим автоматического запуска" not in lines  # the first tick never came


def test_unwritable_log_file_ends_non_zero_with_a_line_on_stderr(home):
    refused_server(home)
    home.log_file().mkdir()  # a folder where the file should be: root ignores permissions
    result = home.run("/a", "/Отчеты")
    assert result.returncode == 6
    assert "Unable to write to" in result.stderr.decode(errors="replace")
    assert home.log_file().is_dir()


NO_DISPLAY = {"QT_QPA_PLATFORM": None, "DISPLAY": ":97", "WAYLAND_DISPLAY": "wayland-97", "XDG_RUNTIME_DIR": None}


def test_starts_without_a_display(home):
    refused_server(home)
    result = home.run("/a", "/Отчеты", env=NO_DISPLAY)
    assert result.returncode == 2, result.stderr.decode(errors="replace")
    assert "Нет подключения к серверу TLX или RS" in home.log_lines()
    # Cron mails whatever lands here: the failures' causes, no platform plugin warning, no runtime-folder notice.
    errors = result.stderr.decode("utf-8").splitlines()
    assert errors and all(line.startswith("TelvarixReportSend: ") for line in errors), errors


@pytest.mark.parametrize("platform", [None, "xcb"])
def test_interactive_start_without_a_display_says_so(home, platform):
    result = home.run(env=dict(NO_DISPLAY, QT_QPA_PLATFORM=platform), timeout=20)
    assert result.returncode == 1
    lines = result.stderr.decode().splitlines()
    assert len(lines) == 1 and lines[0].startswith("TelvarixReportSend: ") and "DISPLAY" in lines[0], lines
    assert b"Reinstalling" not in result.stderr


@pytest.mark.parametrize("codepage, why", [("bogus", "Неизвестная кодовая страница \"bogus\""),
                                           ("UTF-8", "Кодовая страница \"UTF-8\" (TELVARIX_CODEPAGE) многобайтовая"),
                                           ("GBK", "Кодовая страница \"GBK\" (TELVARIX_CODEPAGE) многобайтовая")])
def test_unusable_code_page_ends_with_one_line_and_touches_nothing(home, codepage, why):
    refused_server(home)
    settings = (home.path / "TelvarixReportSend.ini").read_bytes()
    result = home.run("/a", "/Отчеты", env={"TELVARIX_CODEPAGE": codepage})
    assert result.returncode == 9, result.stderr.decode(errors="replace")
    lines = result.stderr.decode().splitlines()
    assert len(lines) == 1 and lines[0].startswith("TelvarixReportSend: " + why), lines
    assert [p.name for p in home.path.iterdir()] == ["TelvarixReportSend.ini"]
    assert (home.path / "TelvarixReportSend.ini").read_bytes() == settings


def test_unreadable_settings_file_ends_before_connecting(home):
    ini = home.path / "TelvarixReportSend.ini"
    ini.mkdir()  # a folder in its place: root reads any file, so no permission trick
    result = home.run("/a", "/Отчеты")
    assert result.returncode == 10, result.stderr.decode(errors="replace")
    lines = home.log_lines()
    assert lines[1:4] == ["Директория копирования отчетов: ", "Режим автоматического запуска",
                          "Ошибка чтения файла настроек: " + str(ini)]
    assert SEPARATOR.match(lines[4]) and len(lines) == 5
    assert ini.is_dir() and not (home.path / "TelvarixReportSend.ini.lock").exists()


@pytest.mark.parametrize("signo", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_termination_signal_cancels_the_transfer_and_keeps_the_log(home, signo):
    with Simulator(["--fault", "GetVariable=hang"]) as sim:
        home.write_settings("[settings]\nServerURL=%s\nLogin=%s\nPass=%s\nCACertFile=%s\n"
                            % (sim["acs_address"], sim["acs_login"], scramble(sim["acs_password"]), sim["ca_cert"]))
        process = home.start("/a", "/Отчеты")
        time.sleep(5)  # the first tick comes at 1.5 s; then the first request hangs in the server
        process.send_signal(signo)
        signalled = time.monotonic()
        _, stderr = process.communicate(timeout=30)
        stopped_after = time.monotonic() - signalled
    assert process.returncode == 7, stderr.decode(errors="replace")
    assert stopped_after < 10  # the hanging transfer (an hour) was cancelled, not waited out
    lines = home.log_lines()
    assert "Режим автоматического запуска" in lines
    assert lines[-1] == "Работа прервана сигналом завершения"
    assert "Нет подключения к серверу TLX или RS" not in lines


def test_reports_directory_created_at_start(home):
    refused_server(home)
    home.run("/a", "/Отчеты")
    assert (home.path / "Reports").is_dir()


@pytest.mark.parametrize("argument", ["--help", "-h", "/?"])
def test_help_needs_no_display_and_touches_no_file(home, argument):
    missing = home.path / "nowhere"
    result = home.run(argument, env=dict(NO_DISPLAY, TELVARIX_HOME=str(missing)), timeout=20)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    assert result.stderr == b""
    text = result.stdout.decode("utf-8")
    assert text.startswith("Usage: TelvarixReportSend")
    for part in ("/a /TEMPLATE", "TELVARIX_HOME", "TELVARIX_CODEPAGE", "Exit status:", "  10  ", "man TelvarixReportSend"):
        assert part in text, part
    assert not missing.exists()
    assert [p.name for p in home.path.iterdir()] == []


def test_version_needs_no_display(home):
    result = home.run("--version", env=dict(NO_DISPLAY, TELVARIX_HOME=str(home.path / "nowhere")), timeout=20)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    assert re.fullmatch(r"TelvarixReportSend \d+\.\d+(\.\d+)*\n", result.stdout.decode()), result.stdout
    assert [p.name for p in home.path.iterdir()] == []


def test_help_beside_other_arguments_is_no_request(home):
    # Not the exact argument: the interactive mode, which here finds no display.
    result = home.run("--help", "x", env=NO_DISPLAY, timeout=20)
    assert result.returncode == 1
    assert result.stdout == b""
    assert "DISPLAY" in result.stderr.decode()
