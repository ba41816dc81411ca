"""The mailing run of the real program in automatic mode against the simulator and its SMTP sink:
report files in Reports, one letter carrying exactly those files, the dated log file and the exit."""
import email
import email.policy
import hashlib
import re
import socket

import pytest

from conftest import scramble
from demo_settings import hex_list
from testing import Simulator

TEMPLATE = "Ежемесячные отчеты"
RECIPIENTS = ["buh@example.test", "director@example.test"]
# One entry per builder kind, so each request shape goes through the whole path; in the template list's
# (sorted) order, which is the order of the run.
ENTRIES = ["Опоздания за месяц/Бухгалтерия", "Системные события/Все события", "Эвакуационный отчет/Внутри"]
FORMATS = {"pdf": "PDF", "csv": "CSV"}
STAMPED = re.compile(r"^\d\d\.\d\d\.\d{4} \d\d\.\d\d\.\d\d_(.+)$")


def mailing_settings(sim, entries, action, extension, smtp_port=None, destination=""):
    port = smtp_port or sim["smtp_tls_port"]
    return ("[settings]\n"
            "ServerURL=%s\nLogin=%s\nPass=%s\nCACertFile=%s\n"
            "SMTPServerURL=localhost\nSMTPPort=%d\nSSL=1\nNoAuth=0\nSMTPLogin=%s\nSMTPPass=%s\n"
            "TimeInName=0\nReportDirDest=%s\n"
            "[Subscribes]\n%s={3F2504E0-4F89-41D3-9A0C-0305E82C3301}\n"
            "[Emails]\n%s=%s\n"
            "[Reports]\n%s=%s\n"
            "[SaveReportFormat]\n%s=%s\n"
            "[ReportExtention]\n%s=%s\n"
            "[ReportMonth]\n%s=1\n"
            "[ReportTimeForEvent]\n%s=1\n"
            % (sim["acs_address"], sim["acs_login"], scramble(sim["acs_password"]), sim["ca_cert"],
               port, sim["smtp_login"], scramble(sim["smtp_password"]), destination,
               TEMPLATE, TEMPLATE, hex_list(RECIPIENTS).decode("ascii"), TEMPLATE, hex_list(entries).decode("ascii"),
               TEMPLATE, action, TEMPLATE, extension, TEMPLATE, TEMPLATE))


def sha256(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def report_files(home):
    """Name without its time stamp -> (path, SHA-256); every name must carry the stamp."""
    found = {}
    for path in sorted((home.path / "Reports").iterdir()):
        match = STAMPED.match(path.name)
        assert match, "unexpected file in Reports: %r" % path.name
        found[match.group(1)] = (path, sha256(path.read_bytes()))
    return found


def the_letter(sim):
    mails = sim.mails()
    assert len(mails) == 1, mails
    with open(mails[0], "rb") as f:
        return email.message_from_binary_file(f, policy=email.policy.default)


def attachments(letter):
    """(file name, SHA-256 of the decoded bytes) of every attachment, sorted; a file attached twice shows."""
    return sorted((part.get_filename(), sha256(part.get_payload(decode=True))) for part in letter.iter_attachments())


def as_attached(files):
    return sorted((path.name, digest) for path, digest in files.values())


def expected_name(entry, extension):
    report, preset = entry.split("/", 1)
    return "%s_%s.%s" % (report, preset, extension)


def assert_crlf_cp1251(home):
    raw = home.log_file().read_bytes()
    assert b"\n" not in raw.replace(b"\r\n", b""), "a line of the log file does not end in CR LF"
    assert "Создан отчет: ".encode("cp1251") in raw


@pytest.mark.parametrize("action,extension", [("2", "csv"), ("0", "pdf")])
def test_template_is_rendered_saved_and_mailed_in_one_letter(home, tmp_path_factory, action, extension):
    destination = tmp_path_factory.mktemp("copies")
    with Simulator() as sim:
        home.write_settings(mailing_settings(sim, ENTRIES, action, extension, destination=str(destination)))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        letter = the_letter(sim)
        renders = sim.journal("rs2005", "Render2")
        data = sim.journal("smtp", "DATA")
    assert result.returncode == 0, result.stderr.decode(errors="replace")

    files = report_files(home)
    assert sorted(files) == sorted(expected_name(e, extension) for e in ENTRIES)
    made = [r["render"]["sha256"] for r in renders if r["http_status"] == 200]
    assert [r["params"][0] for r in renders if r["http_status"] == 200] == [["Format", FORMATS[extension]]] * 3
    assert sorted(made) == sorted(digest for _, digest in files.values())  # the bytes as rendered, whole

    assert attachments(letter) == as_attached(files)
    assert letter["Subject"] == "Автоматическая отправка отчетов Telvarix. Эвакуационный отчет_Внутри"
    assert data[0]["params"][1] == ["rcpt_tos", RECIPIENTS]

    assert_crlf_cp1251(home)
    lines = home.log_lines()
    created = [line for line in lines if line.startswith("Создан отчет: ")]
    assert created == ["Создан отчет: " + str(files[expected_name(e, extension)][0]) for e in ENTRIES]
    joined = ", ".join(RECIPIENTS)
    assert lines.index(joined) < lines.index("Отчеты успешно отправленны получателям: " + joined)
    assert not [line for line in lines if line.startswith("Ошибка")]

    copies = sorted(p.name for p in destination.iterdir())
    if action == "2":
        assert copies == sorted(path.name for path, _ in files.values())
        for path, digest in files.values():
            assert sha256((destination / path.name).read_bytes()) == digest
            assert "Отчет: %s скопирован в %s" % (path, destination) in lines
    else:
        assert copies == []
        assert not [line for line in lines if " скопирован в " in line]


# A connection dropped once is retried on a fresh one by the transport: drop the retry as well, with the
# unattended waiting for the server off.
@pytest.mark.parametrize("fault", ["fault:1", "drop:2"])
def test_failing_report_exits_8_and_the_others_are_mailed(home, fault):
    with Simulator(["--fault", "Render2=" + fault]) as sim:
        home.write_settings(mailing_settings(sim, ENTRIES, "2", "pdf").replace("[settings]\n", "[settings]\nRetryMinutes=0\n"))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        letter = the_letter(sim)
    assert result.returncode == 8, result.stderr.decode(errors="replace")

    files = report_files(home)  # also: no temporary file of the failed render left behind
    assert sorted(files) == sorted(expected_name(e, "pdf") for e in ENTRIES[1:])
    assert attachments(letter) == as_attached(files)

    lines = home.log_lines()
    assert "Ошибка загрузки отчета с RS /Telvarix/Опоздания за месяц/Бухгалтерия" in lines
    assert len([line for line in lines if line.startswith("Создан отчет: ")]) == 2
    assert "Отчеты успешно отправленны получателям: " + ", ".join(RECIPIENTS) in lines
    assert "Обработка завершена" in lines
    assert not [line for line in lines if line.startswith("Повторная попытка: ")]


def test_letter_that_cannot_be_sent_exits_8_and_keeps_the_files(home):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        refused = s.getsockname()[1]
    with Simulator() as sim:
        text = mailing_settings(sim, ENTRIES[:2], "2", "pdf", smtp_port=refused)
        home.write_settings(text.replace("[settings]\n", "[settings]\nRetryMinutes=0\n"))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        assert sim.mails() == []
    assert result.returncode == 8, result.stderr.decode(errors="replace")
    assert len(report_files(home)) == 2
    lines = home.log_lines()
    assert "Ошибка отправки отчетов получателям: " + ", ".join(RECIPIENTS) in lines
    assert not [line for line in lines if line.startswith("Отчеты успешно")]
