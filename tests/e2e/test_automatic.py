"""The automatic mode of the real program, without servers: the run's log, its file and its exit."""
import re
import time

SEPARATOR = re.compile(r"^---------- \d\d\.\d\d\.\d{4}( \d\d:\d\d:\d\d)? -------------$")


def refused_server(home):
    """A server address where nothing listens: the connection fails at once."""
    home.write_settings("[settings]\nServerURL=127.0.0.1:1\n")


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


def test_starts_without_a_display(home):
    refused_server(home)
    result = home.run("/a", "/Отчеты", env={"QT_QPA_PLATFORM": None, "DISPLAY": ":97", "WAYLAND_DISPLAY": None})
    assert result.returncode == 2, result.stderr.decode(errors="replace")
    assert "Нет подключения к серверу TLX или RS" in home.log_lines()


def test_reports_directory_created_at_start(home):
    refused_server(home)
    home.run("/a", "/Отчеты")
    assert (home.path / "Reports").is_dir()
