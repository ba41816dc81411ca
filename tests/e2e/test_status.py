"""/status of the real program after real automatic runs against the simulator: the monitoring first line,
the exit statuses 0 to 3, --max-age, --last, --json, no display and nothing written."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest
from conftest import SOURCE_DIR, program_path

from test_check import snapshot
from test_history import settings
from test_mailing import RECIPIENTS, TEMPLATE
from testing import Simulator

NEVER = "Ни разу не запускался"
NO_DISPLAY = {"DISPLAY": None, "WAYLAND_DISPLAY": None, "QT_QPA_PLATFORM": None}
FIRST_LINE = re.compile(r"^TELVARIX (OK|WARNING|CRITICAL|UNKNOWN) - ([^|]+?)(?: \| (.+))?$")


def with_second_template(text):
    """A second stored template that no run ever starts."""
    return text.replace("[Subscribes]\n", "[Subscribes]\n%s={3F2504E0-4F89-41D3-9A0C-0305E82C3302}\n" % NEVER)


def status(home, *args):
    before = snapshot(home.path)
    result = home.run("/status", *args, env=NO_DISPLAY, timeout=30)
    assert snapshot(home.path) == before  # nothing written, nothing created
    assert result.stderr == b"", result.stderr.decode(errors="replace")
    text = result.stdout.decode("utf-8")
    assert text.endswith("\n")
    return result.returncode, text.splitlines()


def first_line(lines):
    match = FIRST_LINE.match(lines[0])
    assert match, lines[0]
    perf = dict(item.rsplit("=", 1) for item in re.findall(r"(?:'[^']*'|\S)+", match.group(3) or ""))
    return match.group(1), match.group(2), perf


def status_json(home, *args):
    code, lines = status(home, *args, "--json")
    assert len(lines) == 1
    answer = json.loads(lines[0])
    assert answer["exitStatus"] == code
    return code, answer


def automatic_run(home, sim_args, expected, refused=False):
    with Simulator(sim_args) as sim:
        home.write_settings(with_second_template(settings(sim, refused=refused)))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
    assert result.returncode == expected, result.stderr.decode(errors="replace")


def test_status_after_real_runs(home):
    # Before any run: the history is not there yet.
    with Simulator() as sim:
        home.write_settings(with_second_template(settings(sim)))
    code, lines = status(home)
    assert code == 0, lines
    assert first_line(lines)[:2] == ("OK", "шаблонов 2: в порядке 2, предупреждений 0, критичных 0")
    assert status(home, "--max-age", "24")[0] == 2  # a night that never happened

    # A clean run.
    automatic_run(home, [], 0)
    code, lines = status(home, "/" + TEMPLATE)
    state, summary, perf = first_line(lines)
    assert (code, state) == (0, "OK"), lines
    assert summary.startswith(TEMPLATE + ": Успешно ")
    assert set(perf) == {"age", "duration", "bytes"}
    assert re.fullmatch(r"\d+s;;;0", perf["age"]) and re.fullmatch(r"\d+s;;;0", perf["duration"])
    (made,) = list((home.path / "Reports").iterdir())
    assert perf["bytes"] == "%dB;;;0" % made.stat().st_size
    row = lines[2].split("\t")
    assert row[:8] == [TEMPLATE, "OK", row[2], "командная строка", "Успешно", "0", "1", ", ".join(RECIPIENTS)]

    code, answer = status_json(home, "/" + TEMPLATE, "--max-age", "24")
    assert (code, answer["status"]) == (0, "OK")
    (template,) = answer["templates"]
    run = template["lastRun"]
    assert run["startedBy"] == "shell" and run["mode"] == "automatic"
    assert run["exitStatus"] == 0 and run["result"] == "success" and run["resultText"] == "Успешно"
    assert run["accepted"] == RECIPIENTS and run["refused"] == [] and run["letterSent"] is True
    assert run["bytesMailed"] == made.stat().st_size
    assert template["lastSuccess"] == run
    assert 0 <= template["secondsSinceSuccess"] < 600
    assert len(template["runs"]) == 1

    # A run whose only report failed: partly failed by its status, but nothing went out, so critical.
    automatic_run(home, ["--fault", "Render2=fault:1"], 8)
    code, lines = status(home, "/" + TEMPLATE, "--max-age", "24")
    assert (code, first_line(lines)[0]) == (2, "CRITICAL"), lines
    assert "С ошибками" in first_line(lines)[1] and ", код 8, ничего не отправлено" in first_line(lines)[1]

    # No connection: critical, everywhere.
    automatic_run(home, [], 2, refused=True)
    code, lines = status(home, "/" + TEMPLATE)
    assert (code, first_line(lines)[0]) == (2, "CRITICAL"), lines
    assert "Нет подключения" in first_line(lines)[1]
    code, lines = status(home)
    assert code == 2
    assert first_line(lines)[1].startswith("шаблонов 2: в порядке 1, предупреждений 0, критичных 1. " + TEMPLATE + ": Нет подключения")
    assert [line.split("\t")[:2] for line in lines[2:]] == [[NEVER, "OK"], [TEMPLATE, "CRITICAL"]]

    # The last runs, newest first.
    code, lines = status(home, "/" + TEMPLATE, "--last", "2")
    header = lines.index("Последние запуски: 2")
    assert [line.split("\t")[2] for line in lines[header + 2:]] == ["Нет подключения", "С ошибками"]
    code, answer = status_json(home, "/" + TEMPLATE)
    assert [r["exitStatus"] for r in answer["templates"][0]["runs"]] == [2, 8, 0]

    # An unknown template, and bad arguments: unknown.
    code, lines = status(home, "/Нет такого")
    assert (code, lines) == (3, ["TELVARIX UNKNOWN - нет шаблона «Нет такого»"])
    code, lines = status(home, "--max-age", "вчера")
    assert code == 3 and lines[0].startswith("TELVARIX UNKNOWN - --max-age: ")


def test_status_of_an_unreadable_history_is_unknown(home):
    home.write_settings("[Subscribes]\n")
    (home.path / "TelvarixReportSend.history.jsonl").mkdir()
    code, lines = status(home)
    assert code == 3
    assert lines == ["TELVARIX UNKNOWN - история запусков не читается: %s: это папка, а не файл"
                     % (home.path / "TelvarixReportSend.history.jsonl")]


def test_status_sees_a_run_in_progress(home):
    """A run holds its template's lock: /status names it as running beside its last finished run."""
    with Simulator() as sim:
        home.write_settings(settings(sim))
        sim.control({"fault": {"operation": "Render2", "kind": "hang", "seconds": 60, "count": 1}})
        running = home.start("/a", "/" + TEMPLATE)
        try:
            deadline = time.monotonic() + 60
            while not sim.journal("rs2005", "LoadReport2"):
                assert time.monotonic() < deadline, "the run never reached its report"
                time.sleep(0.2)
            code, answer = status_json(home, "/" + TEMPLATE)
            _, lines = status(home, "/" + TEMPLATE)
        finally:
            running.kill()
            running.communicate()
    (template,) = answer["templates"]
    assert template["running"] is True, answer
    assert "выполняется сейчас" in first_line(lines)[1], lines[0]
    # Once the process is gone its lock is gone with it.
    assert status_json(home, "/" + TEMPLATE)[1]["templates"][0]["running"] is False


def history_line(name, exit_status, start="2020-01-01T03:00:00+03:00"):
    outcome = {0: "success", 2: "not-run"}.get(exit_status, "failed")
    return json.dumps({"start": start, "end": start, "template": name, "mode": "automatic", "startedBy": "task",
                       "exitStatus": exit_status, "outcome": outcome, "letter": None, "files": [],
                       "entries": {"total": 1, "made": 1 if exit_status == 0 else 0, "failed": []},
                       "copies": {"done": 0, "failed": 0}}, ensure_ascii=False) + "\n"


def stored(home, names, lines):
    home.write_settings("[Subscribes]\n" + "".join("%s={3F2504E0-4F89-41D3-9A0C-0305E82C33%02d}\n" % (name, i)
                                                   for i, name in enumerate(names)))
    (home.path / "TelvarixReportSend.history.jsonl").write_text("".join(lines), encoding="utf-8")


def test_status_of_a_missing_settings_file_is_unknown(home):
    """The wrong folder is the commonest mistake: it must not read as a folder without templates."""
    missing = home.path / "nowhere"
    for args in [(), ("--max-age", "26"), ("/Ежедневная", "--json")]:
        result = home.run("/status", *args, env=dict(NO_DISPLAY, TELVARIX_HOME=str(missing)), timeout=30)
        assert result.returncode == 3, result.stdout.decode()
        text = result.stdout.decode("utf-8")
        assert "файл настроек не найден: %s" % (missing / "TelvarixReportSend.ini") in text
        assert text.startswith("TELVARIX UNKNOWN - ") or json.loads(text)["status"] == "UNKNOWN"
    assert not missing.exists()


def test_status_reads_the_folder_named_on_its_command_line(home, tmp_path_factory):
    """--folder wins over TELVARIX_HOME, which sudo -H drops or replaces."""
    other = tmp_path_factory.mktemp("elsewhere")
    stored(home, ["Табель"], [history_line("Табель", 2)])
    result = home.run("/status", "--folder", str(home.path), env=dict(NO_DISPLAY, TELVARIX_HOME=str(other)), timeout=30)
    assert result.returncode == 2, result.stdout.decode()
    assert result.stdout.decode("utf-8").startswith("TELVARIX CRITICAL - шаблонов 1: в порядке 0, предупреждений 0, "
                                                    "критичных 1. Табель: Нет подключения")
    assert list(other.iterdir()) == []


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to run the check as another user")
@pytest.mark.parametrize("hidden", ["folder", "file"])
def test_status_that_may_not_read_is_unknown(home, hidden):
    """Run as a monitoring user: a folder it may not enter or a settings file it may not read is no
    "no templates", whatever --max-age says."""
    if hidden == "folder":
        folder = home.path  # under pytest's folder, which only root may enter
        expected = "нет доступа к файлу настроек: %s: " % (folder / "TelvarixReportSend.ini")
    else:
        folder = Path(tempfile.mkdtemp(prefix="telvarix-status-"))
        folder.chmod(0o755)
        expected = "файл настроек не читается: %s: " % (folder / "TelvarixReportSend.ini")
    try:
        (folder / "TelvarixReportSend.ini").write_bytes("[Subscribes]\r\nТабель=x\r\n".encode("cp1251"))
        (folder / "TelvarixReportSend.ini").chmod(0o600)
        result = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program_path(),
                                 "/status", "--max-age", "26", "--folder", str(folder)],
                                env=home.environment(NO_DISPLAY), capture_output=True, timeout=30)
    finally:
        if hidden == "file":
            shutil.rmtree(folder)
    text = result.stdout.decode("utf-8")
    assert result.returncode == 3, text + result.stderr.decode(errors="replace")
    assert text.startswith("TELVARIX UNKNOWN - " + expected), text
    assert len(text.splitlines()[0]) > len("TELVARIX UNKNOWN - " + expected)  # the system's own words follow


# ---- The README's monitoring definitions, run as each system would run them -------------------------

README_FOLDER = "/home/reports/.local/share/Telvarix/TelvarixReportSend"
SUDO = "/usr/bin/sudo -n -H -u reports "
APOSTROPHE = "Мамин'с отчет"
PIPE = "Склад|Охрана"
PLAIN = "Ежедневная рассылка"


def readme_blocks():
    text = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    section = text[text.index("### Monitoring: `/status`"):text.index("### Exit status of an automatic run")]
    return re.findall(r"```\n(.*?)```", section, re.S)


def readme_line(prefix):
    (line,) = [line for block in readme_blocks() for line in block.splitlines() if line.strip().startswith(prefix)]
    return line.strip()


def as_run_here(command, home):
    """The definition's command for this machine: the test is the folder's owner already."""
    assert SUDO in command and README_FOLDER in command, command
    return command.replace(SUDO, "").replace("/usr/bin/TelvarixReportSend", program_path()) \
        .replace(README_FOLDER, str(home.path))


def in_single_quotes(name):
    """The README's rule for a name inside '…' of a shell command."""
    return name.replace("'", "'\\''")


def shell(command, home):
    # TELVARIX_HOME points elsewhere, as after sudo -H: only --folder can find the folder.
    return subprocess.run(["/bin/sh", "-c", command], env=home.environment(dict(NO_DISPLAY, TELVARIX_HOME="/nonexistent")),
                          capture_output=True, timeout=60)


@pytest.fixture
def monitored(home):
    stored(home, [PIPE, APOSTROPHE, PLAIN], [history_line(APOSTROPHE, 0), history_line(PIPE, 2), history_line(PLAIN, 0)])
    return home


def nagios_argument(name):
    """check_command's argument as the README says to write it, then as Nagios reads it back:
    "\\!" is a "!", "$$" a "$"."""
    written = in_single_quotes(name).replace("!", "\\!").replace("$", "$$")
    return written.replace("\\!", "!").replace("$$", "$")


@pytest.mark.parametrize("name, hours, code, summary", [
    (PIPE, "26", 2, "Склад¦Охрана: Нет подключения"),
    (APOSTROPHE, "", 0, APOSTROPHE + ": Успешно"),
    (PLAIN, "26", 2, PLAIN + ": Успешно"),  # its success is years old
    ("", "", 2, "шаблонов 3: в порядке 2, предупреждений 0, критичных 1"),
])
def test_nagios_command_definition(monitored, name, hours, code, summary):
    command_line = readme_line("command_line")[len("command_line"):].strip()
    command = as_run_here(command_line, monitored).replace("$ARG1$", nagios_argument(name)).replace("$ARG2$", hours)
    result = shell(command, monitored)
    state, text, _ = first_line(result.stdout.decode("utf-8").splitlines())
    assert (result.returncode, state) == (code, ["OK", "WARNING", "CRITICAL", "UNKNOWN"][code]), result.stderr
    assert text.startswith(summary), text
    assert ";" not in text


@pytest.mark.parametrize("name, summary", [(PIPE, "Склад¦Охрана: Нет подключения"), (APOSTROPHE, APOSTROPHE + ": Успешно")])
def test_nrpe_command_definition(monitored, name, summary):
    line = readme_line("command[check_telvarix")
    command = line.split("=", 1)[1]
    assert "'/" + PIPE + "'" in command
    command = command.replace("'/" + PIPE + "'", "'/" + in_single_quotes(name) + "'")
    result = shell(as_run_here(command, monitored), monitored)
    assert result.returncode == 2, result.stdout.decode() + result.stderr.decode()  # --max-age 26: years ago
    assert first_line(result.stdout.decode("utf-8").splitlines())[1].startswith(summary)


def zabbix_command(key, params, home):
    """The UserParameter's command with the agent's substitution of $1..$9."""
    command = as_run_here(readme_line("UserParameter=" + key).split(",", 1)[1], home)
    for i in range(9, 0, -1):
        command = command.replace("$%d" % i, params[i - 1] if i <= len(params) else "")
    return command


@pytest.mark.parametrize("params, value", [
    ([PLAIN, "26"], "2"),
    ([PLAIN], "0"),      # no hours: no age limit, not a bad argument
    (["", "26"], "2"),   # every template
    (["Нет такого"], "3"),
])
def test_zabbix_state_item(monitored, params, value):
    result = shell(zabbix_command("telvarix.state[*]", params, monitored), monitored)
    assert result.stdout.decode().strip() == value, result.stderr


def test_zabbix_items_of_their_own_and_json(monitored):
    result = shell(zabbix_command("telvarix.state.sklad", [], monitored), monitored)
    assert result.stdout.decode().strip() == "2"
    result = shell(zabbix_command("telvarix.json[*]", [PLAIN, ""], monitored), monitored)
    answer = json.loads(result.stdout)
    assert answer["status"] == "OK" and answer["maxAgeHours"] is None
    # Wrong folder, or sudo refusing: never a state that passes for the program's.
    broken = zabbix_command("telvarix.state[*]", [PLAIN], monitored).replace(str(monitored.path), "/nonexistent")
    assert shell(broken, monitored).stdout.decode().strip() == "3"
    assert shell("false | " + broken.split(" | ", 1)[1], monitored).stdout.decode().strip() == "3"


def test_icinga2_check_command(monitored):
    (block,) = [b for b in readme_blocks() if 'object CheckCommand "telvarix"' in b]
    command = re.findall(r'"([^"]*)"', re.search(r"command = \[(.*?)\]", block, re.S).group(1))
    assert command[:5] == ["/usr/bin/sudo", "-n", "-H", "-u", "reports"]
    command = [program_path() if a == "/usr/bin/TelvarixReportSend" else str(monitored.path) if a == README_FOLDER else a
               for a in command[5:]]
    assert '"/$telvarix_template$"' in block and '"--max-age" = "$telvarix_max_age$"' in block
    for name, code in [(PIPE, 2), (APOSTROPHE, 0)]:
        # Icinga 2 passes each argument as it is, with no shell; an unset macro leaves its argument out.
        result = subprocess.run(command + ["/" + name], env=monitored.environment(dict(NO_DISPLAY, TELVARIX_HOME="/nonexistent")),
                                capture_output=True, timeout=60)
        assert result.returncode == code, result.stdout.decode()
