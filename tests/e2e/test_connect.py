"""The automatic run's connection against the simulator: the versions are read, an unknown template
ends the run with its line and exit code; a refused server ends it with the no-connection line."""
import socket

from conftest import scramble
from testing import Simulator


def settings_for(address, sim):
    return ("[settings]\n"
            "ServerURL=%s\n"
            "Login=%s\n"
            "Pass=%s\n"
            "CACertFile=%s\n"
            "RetryMinutes=0\n" % (address, sim["acs_login"], scramble(sim["acs_password"]), sim["ca_cert"]))


def refused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def test_unknown_template_after_connecting(home):
    with Simulator() as sim:
        home.write_settings(settings_for(sim["acs_address"], sim))
        result = home.run("/a", "/Неизвестный шаблон")
        journal = sim.journal()
    assert result.returncode == 3, result.stderr.decode(errors="replace")
    lines = home.log_lines()
    assert "Режим автоматического запуска" in lines
    assert "Ошибка. Заданный шаблон рассылки не найден в предустановках:Неизвестный шаблон" in lines
    assert "Нет подключения к серверу TLX или RS" not in lines
    # Both stages ran: the database version, the reporting server's data, the reports' version.
    done = [(e["service"], e["operation"]) for e in journal if e["http_status"] == 200]
    assert done[:3] == [("acs", "GetVariable"), ("acs", "GetReportingServicesUrl"), ("rs2010", "GetProperties")]
    assert journal[0]["security"]["username"] == sim["acs_login"]
    # The reporting server's address learnt from the server is written back to the settings file.
    ini = (home.path / "TelvarixReportSend.ini").read_bytes().decode("cp1251")
    assert "RSServerURL=" + sim["rs_url"] in ini


def test_template_in_other_letter_case_names_the_stored_one(home):
    with Simulator() as sim:
        home.write_settings(settings_for(sim["acs_address"], sim) +
                            "[Subscribes]\nЭвакуация={3F2504E0-4F89-41D3-9A0C-0305E82C3301}\n")
        result = home.run("/a", "/эвакуация")
    assert result.returncode == 3, result.stderr.decode(errors="replace")
    # The log keeps its fixed line; the cause goes beside it.
    assert "Ошибка. Заданный шаблон рассылки не найден в предустановках:эвакуация" in home.log_lines()
    assert "есть шаблон «Эвакуация»: имена шаблонов различают регистр" in result.stderr.decode()


def test_refused_server_ends_without_connection(home):
    with Simulator() as sim:
        home.write_settings(settings_for("127.0.0.1:%d" % refused_port(), sim))
        result = home.run("/a", "/Отчеты")
    assert result.returncode == 2, result.stderr.decode(errors="replace")
    lines = home.log_lines()
    assert "Ошибка подключения к серверу TLX" in lines  # the box, written to the log in automatic mode
    assert "Нет подключения к серверу TLX или RS" in lines


def test_untrusted_server_ends_without_connection(home):
    with Simulator() as sim:
        home.write_settings(settings_for(sim["acs_address"], sim).replace("CACertFile=" + sim["ca_cert"] + "\n", ""))
        result = home.run("/a", "/Отчеты")
        journal = sim.journal()
    assert result.returncode == 2
    assert "Нет подключения к серверу TLX или RS" in home.log_lines()
    assert journal == []  # the handshake failed before any request
