"""Nothing twice, nothing lost: a run that meets another run of its template, a letter the server may have
taken, a second termination signal, and secrets that must stay out of every text."""
import os
import shutil
import signal
import time

import pytest

from conftest import scramble
from demo_settings import hex_list
from test_mailing import ENTRIES, RECIPIENTS, TEMPLATE, mailing_settings, report_files, the_letter
from test_unattended import ADMIN, history, notices, stderr_lines, with_keys
from testing import Simulator


def wait_for(condition, seconds=60):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "timed out"
        time.sleep(0.2)


def test_second_run_of_a_running_template_sends_nothing_and_a_killed_run_holds_nothing(home):
    with Simulator() as sim:
        home.write_settings(with_keys(mailing_settings(sim, ENTRIES[:1], "0", "pdf"), AdminEmail=ADMIN))
        sim.control({"fault": {"operation": "Render2", "kind": "hang", "seconds": 60, "count": 1}})
        first = home.start("/a", "/" + TEMPLATE)
        try:
            wait_for(lambda: sim.journal("rs2005", "LoadReport2"))
            second = home.run("/a", "/" + TEMPLATE, timeout=60)
        finally:
            first.kill()  # what a crash leaves: no orderly end, no unlocking
            first.communicate()
        assert second.returncode == 12, second.stderr.decode(errors="replace")
        assert stderr_lines(second) == ["Шаблон рассылки уже выполняется: " + TEMPLATE]
        assert sim.mails() == []  # not even a notice: the run that holds the template reports for itself
        (record,) = history(home)
        assert record["exitStatus"] == 12 and record["outcome"] == "not-run"
        third = home.run("/a", "/" + TEMPLATE, timeout=120)
        mails = sim.mails()
    assert third.returncode == 0, third.stderr.decode(errors="replace")
    assert len(mails) == 1
    assert "Шаблон рассылки уже выполняется: " + TEMPLATE in home.log_lines()


@pytest.mark.parametrize("password", ["demo", "example", "e", "security"])
def test_passwords_never_garble_an_address(home, password):
    address = "security@demo.telvarix.example"
    refused = "Адрес не принят SMTP-сервером: %s (550 5.1.1 Recipient address rejected)" % address
    with Simulator() as sim:
        sim.control({"set": {"acs_password": password, "smtp_refuse": [address]}})
        text = mailing_settings(sim, ENTRIES[:1], "0", "pdf")
        text = text.replace(hex_list(RECIPIENTS).decode("ascii"), hex_list([RECIPIENTS[0], address]).decode("ascii"))
        text = text.replace("Pass=%s\n" % scramble(sim["acs_password"]), "Pass=%s\n" % scramble(password), 1)
        home.write_settings(with_keys(text, AdminEmail=ADMIN))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        body = notices(sim)
    assert result.returncode == 8, result.stderr.decode(errors="replace")
    assert refused in stderr_lines(result)
    assert refused in home.log_lines()
    (record,) = history(home)
    assert record["letter"]["refused"][0]["address"] == address
    assert refused in record["error"]
    (notice,) = body
    assert refused in notice and "***" not in "\n".join(notice)


def terminate_while_rendering(home, signals):
    """Runs the template until its render hangs, then sends SIGTERM that many times, half a second apart; gives
    the process, its standard error and the seconds from the first signal to its end."""
    with Simulator(["--fault", "Render2=hang"]) as sim:
        home.write_settings(mailing_settings(sim, ENTRIES[:1], "0", "pdf"))
        process = home.start("/a", "/" + TEMPLATE)
        try:
            wait_for(lambda: sim.journal("rs2005", "LoadReport2"))
            process.send_signal(signal.SIGTERM)
            signalled = time.monotonic()
            for _ in range(signals - 1):
                time.sleep(0.5)  # the first one is being handled
                process.send_signal(signal.SIGTERM)
            _, stderr = process.communicate(timeout=60)
            return process, stderr, time.monotonic() - signalled
        finally:
            process.kill()


def test_second_termination_signal_does_not_cut_the_orderly_end(home):
    # timeout(1) signals the process and then its group: the second signal arrives while the first one's
    # end is under way.
    process, stderr, _ = terminate_while_rendering(home, 2)
    assert process.returncode == 7, stderr.decode(errors="replace")
    assert home.log_lines()[-1] == "Работа прервана сигналом завершения"
    assert history(home)[0]["exitStatus"] == 7
    assert (home.path / "TelvarixReportSend.ini").is_file()
    # The log names employees' reports and addresses: owner-only, like the history.
    assert os.stat(home.log_file()).st_mode & 0o777 == 0o600


def test_existing_log_file_keeps_its_mode(home):
    home.log_file().write_bytes(b"")
    os.chmod(home.log_file(), 0o644)
    home.write_settings("[settings]\nRetryMinutes=0\n")
    result = home.run("/a", "/" + TEMPLATE)
    assert result.returncode == 2, result.stderr.decode(errors="replace")
    assert home.log_lines() and os.stat(home.log_file()).st_mode & 0o777 == 0o644


def stand_in(folder, soname, kind):
    """A library of that name that cannot serve: not a library at all, or one lacking every entry point."""
    folder.mkdir(exist_ok=True)
    if kind == "not a library":
        (folder / soname).write_bytes(b"")
    else:
        shutil.copyfile("/usr/lib/x86_64-linux-gnu/libz.so.1", folder / soname)
    return {"LD_LIBRARY_PATH": str(folder)}


@pytest.mark.parametrize("kind", ["not a library", "entry points missing"])
def test_unusable_libcurl_is_an_ordinary_failure(home, tmp_path_factory, kind):
    with Simulator() as sim:
        home.write_settings(with_keys(mailing_settings(sim, ENTRIES[:1], "0", "pdf"), AdminEmail=ADMIN, RetryMinutes=0))
        result = home.run("/a", "/" + TEMPLATE, timeout=120,
                          env=stand_in(tmp_path_factory.mktemp("lib"), "libcurl.so.4", kind))
    stderr = stderr_lines(result)
    assert result.returncode == 2, stderr
    assert any(line.startswith("Ошибка подключения к серверу TLX: libcurl.so.4 ") for line in stderr), stderr
    # The notice could not go either; it says so instead of ending the process.
    assert any(line.startswith("Ошибка отправки Email на адреса %s: " % ADMIN) for line in stderr), stderr
    assert "Нет подключения к серверу TLX или RS" in home.log_lines()
    assert history(home)[0]["exitStatus"] == 2


def test_unusable_libzip_fails_the_packed_letter_only(home, tmp_path_factory):
    with Simulator(["--set", "big_render_mb=0.6"]) as sim:
        sim.control({"set": {"smtp_size": 50000000}})
        home.write_settings(with_keys(mailing_settings(sim, ENTRIES, "0", "csv"), MaxLetterMB=1))
        result = home.run("/a", "/" + TEMPLATE, timeout=180,
                          env=stand_in(tmp_path_factory.mktemp("lib"), "libzip.so.4", "not a library"))
    stderr = stderr_lines(result)
    assert result.returncode == 8, stderr
    (failed,) = [line for line in stderr if line.startswith("Ошибка отправки отчетов получателям: ")]
    assert "libzip.so.4 could not be loaded" in failed
    assert len(report_files(home)) == 3


def test_letter_the_server_took_without_answering_is_unconfirmed_not_refused(home):
    with Simulator() as sim:
        home.write_settings(with_keys(mailing_settings(sim, ENTRIES[:1], "0", "pdf"), AdminEmail=ADMIN))
        sim.control({"fault": {"operation": "smtp:DATA", "kind": "drop", "count": 1}})
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        mails = sim.mails()
        body = notices(sim)
    assert result.returncode == 8
    assert len(mails) == 2  # the letter, once, and the notice
    line = "Ошибка отправки отчетов получателям: " + ", ".join(RECIPIENTS)
    assert line in home.log_lines()
    (failed,) = [l for l in stderr_lines(result) if l.startswith(line + ": ")]
    assert failed.startswith(line + ": Доставка не подтверждена: SMTP-сервер принял текст письма, но не ответил.")
    assert "журналу SMTP-сервера" in failed and "отклонил" not in failed
    (record,) = history(home)
    assert record["letter"]["unconfirmed"] is True and record["letter"]["sent"] is False
    assert failed in body[0]


def test_size_question_failing_once_still_packs_the_letter(home):
    # The server enforces the 1,000,000 bytes it announces; only the size question met it overloaded.
    with Simulator(["--set", "big_render_mb=0.6"]) as sim:
        sim.control({"set": {"smtp_size": 1000000}})
        sim.control({"fault": {"operation": "smtp:EHLO", "kind": "busy", "count": 1}})
        home.write_settings(mailing_settings(sim, ENTRIES, "0", "csv"))
        result = home.run("/a", "/" + TEMPLATE, timeout=180)
        letter = the_letter(sim)
        busy = [e for e in sim.journal("smtp", "EHLO") if e.get("injected") == "busy"]
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    assert len(busy) == 1
    (part,) = list(letter.iter_attachments())
    assert part.get_filename().endswith(".zip")
    assert "Письмо больше допустимого размера (1.0 МБ): отчеты упакованы в архив " + part.get_filename() in home.log_lines()
    # The refusal that led to packing was no failure: nothing in the log or on standard error says so.
    assert not [line for line in home.log_lines() if line.startswith("Ошибка отправки")]
    assert result.stderr == b""
    assert history(home)[0]["letter"]["archive"] == part.get_filename()


def test_end_that_stalls_after_a_signal_is_cut_short(home):
    # The dated log is a pipe nobody reads: writing it blocks the orderly end for good.
    os.mkfifo(home.log_file())
    process, _, took = terminate_while_rendering(home, 1)
    assert process.returncode == 7
    assert 10 <= took < 30
