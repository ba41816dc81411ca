"""An unattended night: a server that restarts is waited for, a letter is never sent twice, every failure
keeps its cause to the end (standard error, the history, the notice), and Reports and the logs do not fill
the disk."""
import email
import email.policy
import errno
import json
import os
import socket
import subprocess
import time

import pytest

from test_mailing import ENTRIES, RECIPIENTS, TEMPLATE, mailing_settings, report_files
from demo_settings import hex_list
from testing import Simulator

ADMIN = "admin@example.test"
NOTICE_SUBJECT = "Ошибка автоматической отправки отчетов Telvarix: " + TEMPLATE
RETRY_LINE = "Повторное подключение к %s через %d с (попытка %d)"


def no_space_reasons():
    """A full disk in the program's words: Qt's, in English or as its Russian translation gives it, or the
    system's own (glibc's, in the program's Russian locale) where Qt had none."""
    import locale
    saved = locale.setlocale(locale.LC_MESSAGES)
    try:
        locale.setlocale(locale.LC_MESSAGES, "ru_RU.UTF-8")
        return ("No space left on device", "Нет свободного места на устройстве", os.strerror(errno.ENOSPC))
    finally:
        locale.setlocale(locale.LC_MESSAGES, saved)


NO_SPACE = no_space_reasons()


def with_keys(text, **keys):
    added = "".join("%s=%s\n" % item for item in keys.items())
    return text.replace("[settings]\n", "[settings]\n" + added, 1)


def refused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def history(home):
    return [json.loads(line) for line in (home.path / "TelvarixReportSend.history.jsonl").read_text("utf-8").splitlines()]


def notices(sim):
    found = []
    for path in sim.mails():
        with open(path, "rb") as f:
            letter = email.message_from_binary_file(f, policy=email.policy.default)
        if letter["Subject"] == NOTICE_SUBJECT:
            found.append(letter.get_body(("plain",)).get_content().splitlines())
    return found


def stderr_lines(result):
    return [line.removeprefix("TelvarixReportSend: ") for line in result.stderr.decode("utf-8").splitlines()]


def retry_lines(lines):
    """The retry lines without their causes, which are libcurl's words."""
    return [line.split("): ", 1)[0] + (")" if "): " in line else "")
            for line in lines if line.startswith(("Повторное подключение", "Повторная попытка"))]


# --- waiting for servers ---------------------------------------------------------------------------

def test_server_refused_for_20_seconds_is_waited_for(home):
    with Simulator() as sim:
        home.write_settings(mailing_settings(sim, ENTRIES[:1], "1", "pdf"))
        sim.control({"refuse": {"server": "acs", "seconds": 20}})
        result = home.run("/a", "/" + TEMPLATE, timeout=150)
        server = sim["acs_address"]
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    lines = home.log_lines()
    assert retry_lines(lines) == [RETRY_LINE % (server, 15, 2), RETRY_LINE % (server, 30, 3)]
    # Each names why it waits: the connection's failure.
    assert all(line.startswith(RETRY_LINE % (server, 15, 2) + ": ") or line.startswith(RETRY_LINE % (server, 30, 3) + ": ")
               for line in lines if line.startswith("Повторное подключение"))
    # Attempts that were followed by another are no failures: no box line, nothing on standard error.
    assert "Ошибка подключения к серверу TLX" not in lines
    assert result.stderr == b""
    assert len(report_files(home)) == 1


def test_server_that_stays_down_is_reported_once(home):
    with Simulator() as sim:
        server = "127.0.0.1:%d" % refused_port()
        text = mailing_settings(sim, ENTRIES[:1], "1", "pdf").replace(sim["acs_address"], server)
        home.write_settings(with_keys(text, RetryMinutes=1))
        started = time.monotonic()
        result = home.run("/a", "/" + TEMPLATE, timeout=150)
    assert result.returncode == 2
    assert time.monotonic() - started < 60 + 15  # the next wait would end past RetryMinutes
    lines = home.log_lines()
    assert retry_lines(lines) == [RETRY_LINE % (server, 15, 2), RETRY_LINE % (server, 30, 3)]
    assert lines.count("Ошибка подключения к серверу TLX") == 1
    last_wait = max(i for i, line in enumerate(lines) if line.startswith(RETRY_LINE % (server, 30, 3)))
    assert lines.index("Ошибка подключения к серверу TLX") > last_wait


@pytest.mark.parametrize("case", ["retry off", "refused access-control logon", "refused reporting logon"])
def test_what_waiting_cannot_mend_fails_at_once(home, case):
    with Simulator() as sim:
        text = with_keys(mailing_settings(sim, ENTRIES[:1], "1", "pdf"), AdminEmail=ADMIN)
        if case == "retry off":
            text = with_keys(text.replace(sim["acs_address"], "127.0.0.1:%d" % refused_port()), RetryMinutes=0)
        elif case == "refused access-control logon":
            sim.control({"set": {"acs_password": "another"}})
        else:
            sim.control({"fault": {"operation": "GetReportingServicesUrl", "kind": "wrong_password"}})
        home.write_settings(text)
        started = time.monotonic()
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        body = notices(sim)
    assert result.returncode == 2
    assert time.monotonic() - started < 15
    lines = home.log_lines()
    assert retry_lines(lines) == []
    box = "Ошибка подключения к серверу RS" if case == "refused reporting logon" else "Ошибка подключения к серверу TLX"
    assert lines.count(box) == 1
    # The notice carries the connection's cause, as standard error does.
    (failed,) = [line for line in stderr_lines(result) if line.startswith(box + ": ")]
    assert failed in body[0]
    assert history(home)[0]["error"]


def test_render_dropped_once_is_retried_and_a_fault_is_not(home):
    # The transport itself tries a dropped call once more on a fresh connection: drop that one too.
    with Simulator(["--fault", "Render2=drop:2"]) as sim:
        home.write_settings(mailing_settings(sim, ENTRIES[:2], "1", "pdf"))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        renders = sim.journal("rs2005", "Render2")
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    assert retry_lines(home.log_lines()) == ["Повторная попытка: " + ENTRIES[0]]
    assert len(report_files(home)) == 2
    assert [r["injected"] for r in renders] == ["drop", "drop", None, None]


# --- the letter --------------------------------------------------------------------------------------

def test_letter_dropped_before_mail_from_is_sent_once(home):
    with Simulator() as sim:
        home.write_settings(mailing_settings(sim, ENTRIES[:1], "0", "pdf"))
        sim.control({"fault": {"operation": "smtp:MAIL", "kind": "drop", "count": 1}})
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        mails = sim.mails()
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    assert len(mails) == 1
    lines = home.log_lines()
    assert retry_lines(lines) == [RETRY_LINE % ("localhost", 15, 2)]
    assert "Ошибка отправки Email на адреса " + ", ".join(RECIPIENTS) not in lines
    assert "Отчеты успешно отправленны получателям: " + ", ".join(RECIPIENTS) in lines


def test_letter_dropped_after_data_is_never_sent_again(home):
    with Simulator() as sim:
        home.write_settings(mailing_settings(sim, ENTRIES[:1], "0", "pdf"))
        sim.control({"fault": {"operation": "smtp:DATA", "kind": "drop", "count": 1}})
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        mails = sim.mails()
    assert result.returncode == 8
    assert len(mails) == 1  # the server had it: a second letter would be a duplicate
    lines = home.log_lines()
    assert retry_lines(lines) == []
    assert "Ошибка отправки отчетов получателям: " + ", ".join(RECIPIENTS) in lines


def test_mail_action_without_recipients_fails(home):
    with Simulator() as sim:
        text = mailing_settings(sim, ENTRIES[:1], "2", "pdf")
        text = text.replace("[Emails]\n%s=%s\n" % (TEMPLATE, hex_list(RECIPIENTS).decode("ascii")), "")
        home.write_settings(with_keys(text, AdminEmail=ADMIN))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        body = notices(sim)
        mails = sim.mails()
    assert result.returncode == 8
    lines = home.log_lines()
    assert lines.index("Нет адресов для отправки отчетов") > max(i for i, l in enumerate(lines) if l.startswith("Создан отчет: "))
    assert len(mails) == 1  # the notice only
    (record,) = history(home)
    assert record["exitStatus"] == 8 and record["outcome"] == "failed"
    assert record["error"].startswith("Нет адресов для отправки отчетов: ")
    assert record["error"] in body[0]


# --- causes to the end --------------------------------------------------------------------------------

def test_full_disk_gives_the_systems_reason_and_the_next_entry_is_made(home):
    reports = home.path / "Reports"
    reports.mkdir()
    mount = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", str(reports)], capture_output=True)
    if mount.returncode != 0:
        pytest.skip("a 4 MiB tmpfs cannot be mounted here: " + mount.stderr.decode(errors="replace").strip())
    try:
        with Simulator(["--fault", "Render2=big:1"]) as sim:
            home.write_settings(mailing_settings(sim, ENTRIES[:2], "1", "pdf"))
            result = home.run("/a", "/" + TEMPLATE, timeout=120)
        made = sorted(p.name for p in reports.iterdir())
    finally:
        subprocess.run(["umount", str(reports)], check=True)
    assert result.returncode == 8
    failed = [line for line in stderr_lines(result) if line.startswith("Ошибка сохранения файла отчета ")]
    assert len(failed) == 1 and any(reason in failed[0] for reason in NO_SPACE), failed
    assert "Unknown error" not in failed[0]
    (record,) = history(home)
    (entry,) = record["entries"]["failed"]
    assert any(reason in entry["cause"] for reason in NO_SPACE), entry
    # The failed render's temporary file went, so the next entry had room.
    assert len(made) == 1 and made[0].endswith("_" + ENTRIES[1].replace("/", "_") + ".pdf"), made


def test_hung_render_names_its_entry_when_the_watchdog_fires(home):
    with Simulator(["--fault", "Render2=hang"]) as sim:
        home.write_settings(with_keys(mailing_settings(sim, ENTRIES[:1], "0", "pdf"), AdminEmail=ADMIN, WatchdogMinutes=1))
        result = home.run("/a", "/" + TEMPLATE, timeout=150)
        body = notices(sim)
    assert result.returncode == 4
    assert "Неизвестная ошибка" in home.log_lines()
    expected = "Неизвестная ошибка: Render2 отчета %s не завершился за 1 мин" % ENTRIES[0]
    assert expected in stderr_lines(result)
    assert expected in body[0]
    (record,) = history(home)
    assert record["error"] == expected
    assert record["entries"]["total"] == 1  # the template's, though the run never returned


# --- keeping the disk ----------------------------------------------------------------------------------

def test_old_reports_and_logs_go_and_nothing_else(home, tmp_path_factory):
    destination = tmp_path_factory.mktemp("destination")
    reports = home.path / "Reports"
    reports.mkdir()
    old = time.time() - 40 * 86400
    own_old = ["01.11.2026 03.00.07_" + ENTRIES[0].replace("/", "_") + ".pdf", ENTRIES[0].replace("/", "_") + ".pdf"]
    # Look-alikes the program did not write, or not as they are now: a stamp without the names, a report of no
    # template here, a plain name placed by hand, and a report of the program's that was changed since.
    kept = ["01.11.2026 03.00.07.pdf", "01.12.2026 10.00.00_Чужой отчет_Пресет.html", "Табель Т-13_Табель.pdf",
            "02.11.2026 03.00.07_" + ENTRIES[0].replace("/", "_") + ".pdf"]
    for name in own_old + kept:
        (reports / name).write_bytes(b"x")
        os.utime(reports / name, (old, old))
    (reports / kept[-1]).write_bytes(b"xx")
    os.utime(reports / kept[-1], (old, old))
    # The history of the run that wrote them, an hour after they were written.
    ended = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(old + 3600))
    (home.path / "TelvarixReportSend.history.jsonl").write_text(json.dumps({
        "start": ended, "end": ended, "template": TEMPLATE, "mode": "automatic", "outcome": "success",
        "files": [{"name": name, "size": 1} for name in own_old + kept[-1:]]}, ensure_ascii=False) + "\n", "utf-8")
    old_letters = reports / ".letters-AbC123"
    old_letters.mkdir()
    (old_letters / "0.zip").write_bytes(b"x")  # a killed run's packed copy
    (destination / own_old[0]).write_bytes(b"x")
    os.utime(destination / own_old[0], (old, old))
    (home.path / "01_11_2026_Log.txt").write_bytes(b"x")
    os.utime(home.path / "01_11_2026_Log.txt", (old, old))
    with Simulator() as sim:
        text = mailing_settings(sim, ENTRIES[:1], "1", "pdf", destination=str(destination))
        home.write_settings(with_keys(text, KeepReportsDays=30, KeepLogsDays=30))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    left = sorted(p.name for p in reports.iterdir())
    assert [n for n in left if n in own_old] == []
    assert [n for n in kept if n in left] == kept
    assert len(left) == len(kept) + 1  # and tonight's report; the killed run's folder went
    assert (destination / own_old[0]).exists()
    assert not (home.path / "01_11_2026_Log.txt").exists()
    assert home.log_lines().count("Удалены старые отчеты: 2") == 1
    assert home.log_lines().count("Удалены старые журналы: 1") == 1
