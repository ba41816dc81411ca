"""The mail sink: STARTTLS with AUTH, implicit TLS, plain, a refused login, a message above 32 MiB."""

import email
import smtplib
import ssl

import pytest

from testing import Simulator


@pytest.fixture(scope="module")
def auth_sim():
    with Simulator(["--smtp-auth", "mailer@telvarix.example:Secret-SMTP:1"]) as s:
        yield s


def _message(to="boss@telvarix.example"):
    msg = email.message.EmailMessage()
    msg["From"] = "mailer@telvarix.example"
    msg["To"] = to
    msg["Subject"] = "Автоматическая отправка отчетов Telvarix. Табель Т-13_Табель"
    msg.set_content("")
    return msg


def test_starttls_with_auth(auth_sim):
    ctx = ssl.create_default_context(cafile=auth_sim["ca_cert"])
    with smtplib.SMTP("127.0.0.1", auth_sim["smtp_starttls_port"], timeout=10) as c:
        c.starttls(context=ctx)
        c.login(auth_sim["smtp_login"], auth_sim["smtp_password"])
        c.send_message(_message())
    files = auth_sim.mails()
    assert len(files) == 1
    with open(files[0], "rb") as f:
        stored = email.message_from_bytes(f.read(), policy=email.policy.default)
    assert stored["Subject"] == "Автоматическая отправка отчетов Telvarix. Табель Т-13_Табель"
    entry = auth_sim.journal("smtp", "DATA")[-1]
    assert entry["auth_user"] == "mailer@telvarix.example" and entry["tls"] and entry["listener"] == "starttls"
    assert entry["params"] == [["mail_from", "mailer@telvarix.example"], ["rcpt_tos", ["boss@telvarix.example"]]]


def test_login_refused_and_required(auth_sim):
    ctx = ssl.create_default_context(cafile=auth_sim["ca_cert"])
    with smtplib.SMTP_SSL("127.0.0.1", auth_sim["smtp_tls_port"], context=ctx, timeout=10) as c:
        with pytest.raises(smtplib.SMTPAuthenticationError):
            c.login(auth_sim["smtp_login"], "wrong")
        with pytest.raises(smtplib.SMTPSenderRefused):
            c.send_message(_message())
    assert auth_sim.journal("smtp", "AUTH")[-1]["fault"] == "rejected"
    with open(auth_sim["journal"], encoding="utf-8") as f:
        assert auth_sim["smtp_password"] not in f.read()


def test_implicit_tls_and_large_message(auth_sim):
    ctx = ssl.create_default_context(cafile=auth_sim["ca_cert"])
    before = len(auth_sim.mails())
    with smtplib.SMTP_SSL("localhost", auth_sim["smtp_tls_port"], context=ctx, timeout=60) as c:
        c.login(auth_sim["smtp_login"], auth_sim["smtp_password"])
        # Long lines keep the transfer quick; the size is what counts.
        line = b"x" * 998 + b"\r\n"
        body = b"From: a@x.example\r\nTo: b@x.example\r\nSubject: big\r\n\r\n" + line * (34 * 1024 * 1024 // 1000)
        c.sendmail("a@x.example", ["b@x.example"], body)
    assert len(auth_sim.mails()) == before + 1
    assert auth_sim.journal("smtp", "DATA")[-1]["size"] > 33 * 1024 * 1024


def test_plain_without_auth_by_default(sim):
    with smtplib.SMTP("127.0.0.1", sim["smtp_plain_port"], timeout=10) as c:
        c.ehlo()
        assert not c.has_extn("auth")  # no login in the clear
        c.send_message(_message(to="a@x.example, b@x.example"))
    assert sim.journal("smtp", "DATA")[-1]["params"][1] == ["rcpt_tos", ["a@x.example", "b@x.example"]]


@pytest.mark.parametrize("operation,stored", [("smtp:MAIL", 0), ("smtp:DATA", 1)])
def test_dropped_connection_before_and_after_the_letter(sim, operation, stored):
    sim.control({"reset": True, "fault": {"operation": operation, "kind": "drop", "count": 1}})
    before = len(sim.mails())
    with pytest.raises(smtplib.SMTPServerDisconnected):
        with smtplib.SMTP("127.0.0.1", sim["smtp_plain_port"], timeout=10) as c:
            c.send_message(_message())
    assert len(sim.mails()) - before == stored  # after DATA the sink has the letter the client never saw confirmed
    with smtplib.SMTP("127.0.0.1", sim["smtp_plain_port"], timeout=10) as c:
        c.send_message(_message())  # the fault was for one connection only
    assert len(sim.mails()) - before == stored + 1


def test_refused_recipient_and_announced_size(sim):
    sim.control({"set": {"smtp_refuse": ["Left@x.example"], "smtp_size": 4000000}})
    try:
        with smtplib.SMTP("127.0.0.1", sim["smtp_plain_port"], timeout=10) as c:
            c.ehlo()
            assert c.esmtp_features["size"] == "4000000"
            refused = c.send_message(_message(to="a@x.example, left@x.example"))
            assert refused == {"left@x.example": (550, b"5.1.1 Recipient address rejected")}
            with pytest.raises(smtplib.SMTPSenderRefused):  # SIZE= over the limit
                c.sendmail("a@x.example", ["a@x.example"], b"Subject: big\r\n\r\n" + b"x" * 4000001)
    finally:
        sim.control({"reset": True})
    assert sim.journal("smtp", "DATA")[-1]["params"][1] == ["rcpt_tos", ["a@x.example"]]
    assert sim.journal("smtp", "RCPT")[-1]["params"] == [["address", "left@x.example"]]
