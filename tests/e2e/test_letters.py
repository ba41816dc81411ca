"""The night's letter with the real program in automatic mode: a refused address, a server's size
limit and failed entries, against the simulator's SMTP sink."""
import email
import email.policy
import io
import json
import os
import zipfile

from test_mailing import ENTRIES, RECIPIENTS, TEMPLATE, mailing_settings, report_files, sha256
from testing import Simulator

REJECTED = " (550 5.1.1 Recipient address rejected)"


def letters(sim):
    result = []
    for path in sim.mails():
        with open(path, "rb") as f:
            result.append(email.message_from_binary_file(f, policy=email.policy.default))
    return result


def last_record(home):
    lines = (home.path / "TelvarixReportSend.history.jsonl").read_text(encoding="utf-8").splitlines()
    return json.loads(lines[-1])


def body_of(letter):
    part = letter.get_body(("plain",))
    return part.get_content() if part is not None else ""


def test_refused_address_does_not_stop_the_letter(home):
    with Simulator() as sim:
        sim.control({"set": {"smtp_refuse": [RECIPIENTS[1]]}})
        home.write_settings(mailing_settings(sim, ENTRIES[:1], "0", "pdf"))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        mails = letters(sim)
        data = sim.journal("smtp", "DATA")
    stderr = result.stderr.decode(errors="replace")
    assert result.returncode == 8, stderr
    assert len(mails) == 1 and data[0]["params"][1] == ["rcpt_tos", [RECIPIENTS[0]]]
    lines = home.log_lines()
    refused_line = "Адрес не принят SMTP-сервером: " + RECIPIENTS[1] + REJECTED
    at = lines.index(", ".join(RECIPIENTS))
    assert lines[at + 1:at + 3] == ["Отчеты успешно отправленны получателям: " + RECIPIENTS[0], refused_line]
    assert "TelvarixReportSend: " + refused_line in stderr
    letter = last_record(home)["letter"]
    assert letter["sent"] is True
    assert letter["accepted"] == [RECIPIENTS[0]]
    assert letter["refused"] == [{"address": RECIPIENTS[1], "reply": "550 5.1.1 Recipient address rejected"}]
    assert last_record(home)["outcome"] == "failed" and last_record(home)["exitStatus"] == 8


def test_max_letter_mb_below_the_announced_size_packs_the_reports(home):
    with Simulator(["--set", "big_render_mb=0.6"]) as sim:
        sim.control({"set": {"smtp_size": 50000000}})
        home.write_settings(mailing_settings(sim, ENTRIES, "0", "csv").replace("[settings]\n", "[settings]\nMaxLetterMB=1\n"))
        result = home.run("/a", "/" + TEMPLATE, timeout=180)
        mails = letters(sim)
        received = [os.path.getsize(path) for path in sim.mails()]
        # The check then names the packed letter, which a record of files alone cannot size.
        check = home.run("/check", "/" + TEMPLATE, timeout=120, env={"DISPLAY": None, "WAYLAND_DISPLAY": None})
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    (size,) = last_record(home)["letter"]["sizes"]
    assert received[0] <= size <= received[0] + 2000, (received, size)
    size_line = "ОК\tSMTP: размер письма: письмо до 1.0 МБ (MaxLetterMB), самое большое письмо последнего запуска около %.1f МБ"
    assert size_line % (size / 1e6) in check.stdout.decode("utf-8").splitlines(), check.stdout.decode("utf-8")
    files = report_files(home)
    assert len(files) == 3
    assert len(mails) == 1
    (part,) = list(mails[0].iter_attachments())
    name = part.get_filename()
    assert name.startswith(TEMPLATE + "_") and name.endswith(".zip")
    lines = home.log_lines()
    assert "Письмо больше допустимого размера (1.0 МБ): отчеты упакованы в архив " + name in lines
    with zipfile.ZipFile(io.BytesIO(part.get_payload(decode=True))) as archive:
        members = {info.filename: sha256(archive.read(info)) for info in archive.infolist()}
        assert all(info.flag_bits & 0x800 and info.compress_type == zipfile.ZIP_DEFLATED for info in archive.infolist())
    assert members == {path.name: digest for path, digest in files.values()}
    # Only the reports stay in the folder: the archive was temporary.
    assert sorted(p.name for p in (home.path / "Reports").iterdir()) == sorted(members)
    assert last_record(home)["letter"]["archive"] == name


def test_every_entry_failing_sends_no_letter(home):
    with Simulator(["--fault", "Render2=fault"]) as sim:
        home.write_settings(mailing_settings(sim, ENTRIES[:2], "0", "pdf"))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        mails = letters(sim)
    assert result.returncode == 8
    assert mails == []
    assert "Нет отчетов для отправки: письмо не отправлено" in home.log_lines()


def test_one_entry_failing_is_named_in_the_body(home):
    with Simulator(["--fault", "Render2=fault:1"]) as sim:
        home.write_settings(mailing_settings(sim, ENTRIES[:2], "0", "pdf"))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        mails = letters(sim)
    assert result.returncode == 8
    assert len(mails) == 1
    assert len(list(mails[0].iter_attachments())) == 1
    body = body_of(mails[0]).splitlines()
    assert body[0] == "Не удалось подготовить отчеты:"
    failed = ENTRIES[0] + " — Ошибка загрузки отчета с RS /Telvarix/" + ENTRIES[0] + ": "
    assert len(body) == 2 and body[1].startswith(failed) and len(body[1]) > len(failed), body
