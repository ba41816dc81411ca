"""/status of the real program after real automatic runs against the simulator: the monitoring first line,
the exit statuses 0 to 3, --max-age, --last, --json, no display and nothing written."""
import json
import re
import time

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

    # A run whose report failed: partly failed, a warning, the last success still counted.
    automatic_run(home, ["--fault", "Render2=fault:1"], 8)
    code, lines = status(home, "/" + TEMPLATE, "--max-age", "24")
    assert (code, first_line(lines)[0]) == (1, "WARNING"), lines
    assert "С ошибками" in first_line(lines)[1] and ", код 8" in first_line(lines)[1]

    # No connection: critical, everywhere.
    automatic_run(home, [], 2, refused=True)
    code, lines = status(home, "/" + TEMPLATE)
    assert (code, first_line(lines)[0]) == (2, "CRITICAL"), lines
    assert "Нет подключения" in first_line(lines)[1]
    code, lines = status(home)
    assert code == 2
    assert first_line(lines)[1].startswith("шаблонов 2: в порядке 1, предупреждений 0, критичных 1; " + TEMPLATE + ": Нет подключения")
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
    (home.path / "TelvarixReportSend.history.jsonl").mkdir()
    code, lines = status(home)
    assert code == 3
    assert lines == ["TELVARIX UNKNOWN - история запусков не читается: %s: это папка, а не файл"
                     % (home.path / "TelvarixReportSend.history.jsonl")]


def test_status_creates_no_program_folder(home):
    missing = home.path / "nowhere"
    result = home.run("/status", env=dict(NO_DISPLAY, TELVARIX_HOME=str(missing)), timeout=30)
    assert result.returncode == 0, result.stdout.decode() + result.stderr.decode()
    assert result.stdout.decode("utf-8") == "TELVARIX OK - шаблонов нет\n"
    assert not missing.exists()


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
