"""A template's own subject, text and blind copies with the real program in automatic mode, read from
the settings file and sent to the simulator's SMTP sink."""
import datetime
import email
import email.policy

from demo_settings import hex_list
from test_mailing import RECIPIENTS, TEMPLATE, mailing_settings
from testing import Simulator

MONTHS = ["январь", "февраль", "март", "апрель", "май", "июнь", "июль", "август", "сентябрь", "октябрь",
          "ноябрь", "декабрь"]


def previous_month_words(today):
    first = today.replace(day=1) - datetime.timedelta(days=1)
    return "за %s %d" % (MONTHS[first.month - 1], first.year)


def read_mails(sim):
    """The raw messages, read while the simulator's folder is still there."""
    result = []
    for path in sim.mails():
        with open(path, "rb") as f:
            result.append(f.read())
    return result


def own_letter(subject=None, text=None, mode=None):
    sections = ""
    if subject is not None:
        sections += "[LetterSubject]\n%s=%s\n" % (TEMPLATE, subject)
    if text is not None:
        sections += "[LetterText]\n%s=%s\n" % (TEMPLATE, hex_list(text.split("\n")).decode("ascii"))
    if mode is not None:
        sections += "[RecipientsMode]\n%s=%s\n" % (TEMPLATE, mode)
    return sections


def test_subject_and_text_name_the_period(home):
    with Simulator() as sim:
        home.write_settings(mailing_settings(sim, ["Табель Т-13/Табель"], "0", "pdf")
                            + own_letter("Табель {ПЕРИОД}", "Добрый день.\n\n{отчеты}"))
        today = datetime.date.today()
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        raws = read_mails(sim)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    assert len(raws) == 1
    letter = email.message_from_bytes(raws[0], policy=email.policy.default)
    if datetime.date.today() != today:
        return  # the run crossed midnight: the period is the next day's
    assert letter["Subject"] == "Табель " + previous_month_words(today)
    assert letter["To"] == ", ".join(RECIPIENTS)
    parts = list(letter.iter_parts())
    assert parts[0].get_content_type() == "text/plain"
    text = parts[0].get_content().replace("\r\n", "\n")
    assert text.rstrip("\n") == "Добрый день.\n\nТабель Т-13/Табель " + previous_month_words(today)
    assert parts[1].get_filename().endswith(".pdf")


def test_blind_copies_name_nobody(home):
    recipients = RECIPIENTS + ["third@example.test"]
    with Simulator() as sim:
        sim.control({"set": {"smtp_refuse": [recipients[1]]}})
        settings = mailing_settings(sim, ["Опоздания за месяц/Бухгалтерия"], "0", "pdf")
        settings = settings.replace(hex_list(RECIPIENTS).decode("ascii"), hex_list(recipients).decode("ascii"))
        home.write_settings(settings + own_letter(mode="1"))
        result = home.run("/a", "/" + TEMPLATE, timeout=120)
        raws = read_mails(sim)
        data = sim.journal("smtp", "DATA")
    # The refused address fails the run as in the other mode; the others get the letter.
    assert result.returncode == 8, result.stderr.decode(errors="replace")
    assert data[0]["params"][1] == ["rcpt_tos", [recipients[0], recipients[2]]]
    assert len(raws) == 1
    raw = raws[0]
    for address in recipients:
        assert address.encode() not in raw
    letter = email.message_from_bytes(raw, policy=email.policy.default)
    assert str(letter["To"]) == "undisclosed-recipients:;"
    assert letter["Subject"].startswith("Автоматическая отправка отчетов Telvarix. ")
