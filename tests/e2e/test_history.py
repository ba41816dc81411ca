"""The automatic run's history record and its failure notice, with the real program against the
simulator and its SMTP sink."""
import email
import email.policy
import json
import os
import signal
import socket
import time

from test_mailing import ENTRIES, RECIPIENTS, TEMPLATE, mailing_settings
from testing import Simulator

ADMIN = "admin@example.test"
NOTICE_SUBJECT = "Ошибка автоматической отправки отчетов Telvarix: " + TEMPLATE


def refused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def settings(sim, admin=None, refused=False):
    text = mailing_settings(sim, ENTRIES[:1], "0", "pdf")
    if refused:
        text = text.replace("ServerURL=%s\n" % sim["acs_address"], "ServerURL=127.0.0.1:%d\nRetryMinutes=0\n" % refused_port())
    if admin:
        text = text.replace("[settings]\n", "[settings]\nAdminEmail=%s\n" % admin)
    return text


def letters(sim):
    result = []
    for path in sim.mails():
        with open(path, "rb") as f:
            result.append(email.message_from_binary_file(f, policy=email.policy.default))
    return result


def history(home):
    lines = (home.path / "TelvarixReportSend.history.jsonl").read_bytes().decode("utf-8").split("\n")
    assert lines[-1] == ""
    return [json.loads(line) for line in lines[:-1]]


def test_refused_server_sends_one_notice_to_the_admin(home):
    with Simulator() as sim:
        home.write_settings(settings(sim, admin=ADMIN, refused=True))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        mails = letters(sim)
        data = sim.journal("smtp", "DATA")
    assert result.returncode == 2, result.stderr.decode(errors="replace")
    assert len(mails) == 1
    notice = mails[0]
    assert notice["Subject"] == NOTICE_SUBJECT
    assert data[0]["params"][1] == ["rcpt_tos", [ADMIN]]
    assert list(notice.iter_attachments()) == []
    body = notice.get_body(("plain",)).get_content().splitlines()
    assert "Нет подключения к серверу TLX или RS" in body
    assert "Режим автоматического запуска" in body
    # The log file was written before, and is what the body repeats.
    log = home.log_lines()
    assert "Нет подключения к серверу TLX или RS" in log
    assert body[:len(log)] == log

    (record,) = history(home)
    assert record["mode"] == "automatic"
    assert record["exitStatus"] == 2
    assert record["template"] == TEMPLATE
    assert record["outcome"] == "not-run"


def test_refused_server_without_admin_sends_nothing(home):
    with Simulator() as sim:
        home.write_settings(settings(sim, refused=True))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        assert sim.mails() == []
    assert result.returncode == 2, result.stderr.decode(errors="replace")
    assert history(home)[0]["exitStatus"] == 2


def test_clean_run_sends_no_notice_and_records_the_run(home):
    with Simulator() as sim:
        home.write_settings(settings(sim, admin=ADMIN))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        mails = letters(sim)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    assert result.stderr == b""  # a run without failures writes nothing there
    assert [m["Subject"] for m in mails] == ["Автоматическая отправка отчетов Telvarix. " + ENTRIES[0].replace("/", "_")]

    (record,) = history(home)
    assert record["exitStatus"] == 0
    assert record["outcome"] == "success"
    assert record["entries"] == {"total": 1, "made": 1, "failed": []}
    (made,) = record["files"]
    assert made["size"] == (home.path / "Reports" / made["name"]).stat().st_size
    assert record["letter"]["recipients"] == RECIPIENTS
    assert record["letter"]["sent"] is True
    assert record["letter"]["reply"].startswith("250"), record["letter"]  # the reply to the letter, not to QUIT
    assert record["start"] <= record["end"]


def test_failing_entry_notice_names_its_cause(home):
    with Simulator(["--fault", "Render2=fault:1"]) as sim:
        text = mailing_settings(sim, ENTRIES[:2], "0", "pdf").replace("[settings]\n", "[settings]\nAdminEmail=%s\n" % ADMIN)
        home.write_settings(text)
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        mails = letters(sim)
    assert result.returncode == 8, result.stderr.decode(errors="replace")
    notices = [m for m in mails if m["Subject"] == NOTICE_SUBJECT]
    assert len(notices) == 1 and len(mails) == 2
    failed = "Ошибка загрузки отчета с RS /Telvarix/" + ENTRIES[0]
    body = notices[0].get_body(("plain",)).get_content().splitlines()
    assert failed in body
    assert [line for line in body if line.startswith(failed + ": ")]  # with the cause after it

    (record,) = history(home)
    assert record["exitStatus"] == 8
    assert record["entries"]["made"] == 1
    assert [f["line"] for f in record["entries"]["failed"]] == [failed]
    assert record["entries"]["failed"][0]["cause"]


def test_notice_to_a_silent_server_gives_up_and_says_why(home):
    # Accepts connections (the kernel's backlog) and never says a word.
    with socket.socket() as silent, Simulator() as sim:
        silent.bind(("127.0.0.1", 0))
        silent.listen(5)
        text = settings(sim, admin=ADMIN, refused=True).replace(
            "SMTPPort=%d\n" % sim["smtp_tls_port"], "SMTPPort=%d\n" % silent.getsockname()[1])
        home.write_settings(text.replace("SSL=1\n", "SSL=0\n"))
        started = time.monotonic()
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        elapsed = time.monotonic() - started
    assert result.returncode == 2  # unchanged by the notice
    assert elapsed < 45, elapsed  # start-up and connecting, then at most 30 s for the notice
    stderr = result.stderr.decode("utf-8", errors="replace")
    assert "Ошибка отправки Email на адреса " + ADMIN + ": " in stderr
    assert "Нет подключения к серверу TLX или RS" in home.log_lines()


def test_signal_during_the_notice_cuts_it_and_the_run_ends_as_it_ended(home):
    # The notice goes to a server that accepts and never says a word; the signal comes while it waits.
    with socket.socket() as silent, Simulator() as sim:
        silent.bind(("127.0.0.1", 0))
        silent.listen(5)
        silent.settimeout(90)
        text = settings(sim, admin=ADMIN, refused=True).replace(
            "SMTPPort=%d\n" % sim["smtp_tls_port"], "SMTPPort=%d\n" % silent.getsockname()[1])
        home.write_settings(text.replace("SSL=1\n", "SSL=0\n"))
        process = home.start("/a", "/" + TEMPLATE)
        try:
            connection, _ = silent.accept()  # the notice's: the run itself sends no letter
            with connection:
                time.sleep(1)
                process.send_signal(signal.SIGTERM)
                _, stderr = process.communicate(timeout=60)
        finally:
            process.kill()
    stderr = stderr.decode("utf-8", errors="replace")
    assert process.returncode == 2, stderr  # the run's, not the signal's
    assert "Ошибка отправки Email на адреса " + ADMIN + ": Отправка прервана" in stderr
    (record,) = history(home)
    assert (record["exitStatus"], record.get("notice")) == (2, "cut")
    # The close sequence ran: it wrote the keys the file lacked.
    ini = (home.path / "TelvarixReportSend.ini").read_bytes().decode("cp1251")
    assert "HotKey=123\r\n" in ini


def test_unwritable_history_keeps_the_exit_status_and_says_why(home):
    (home.path / "TelvarixReportSend.history.jsonl").mkdir()
    with Simulator() as sim:
        home.write_settings(settings(sim))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        assert len(sim.mails()) == 1
    assert result.returncode == 0
    assert str(home.path / "TelvarixReportSend.history.jsonl") + ": " in result.stderr.decode("utf-8", errors="replace")
    assert "Обработка завершена" in home.log_lines()


def mode(path):
    return path.stat().st_mode & 0o777


def test_program_folder_reports_and_history_are_made_owner_only(home):
    # A fresh per-user folder under the usual umask: what the program makes is its owner's alone.
    # Nothing listens at the default address, and with no settings file the run waits for the
    # server; a termination signal ends it, and it still writes its files.
    folder = home.path / "new" / "home"
    previous = os.umask(0o022)
    try:
        process = home.start("/a", "/Отчеты", env={"TELVARIX_HOME": str(folder)})
    finally:
        os.umask(previous)
    try:
        deadline = time.monotonic() + 30
        while not (folder / "Reports").is_dir() and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.2)
        time.sleep(3)  # into the first wait for the server
        process.send_signal(signal.SIGTERM)
        _, stderr = process.communicate(timeout=60)
    finally:
        process.kill()
    assert process.returncode == 7, stderr.decode(errors="replace")
    assert (mode(home.path / "new"), mode(folder), mode(folder / "Reports")) == (0o700, 0o700, 0o700)
    assert mode(folder / "TelvarixReportSend.history.jsonl") == 0o600
    assert mode(folder / "TelvarixReportSend.ini") == 0o600


def test_existing_folders_keep_their_mode(home):
    # An administrator who shares Reports on purpose keeps it shared.
    (home.path / "Reports").mkdir(mode=0o755)
    os.chmod(home.path / "Reports", 0o755)
    os.chmod(home.path, 0o755)
    home.write_settings("[settings]\nRetryMinutes=0\n")
    result = home.run("/a", "/Отчеты")
    assert result.returncode == 2, result.stderr.decode(errors="replace")
    assert (mode(home.path), mode(home.path / "Reports")) == (0o755, 0o755)
    assert mode(home.path / "TelvarixReportSend.history.jsonl") == 0o600
