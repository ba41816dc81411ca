// The period in words for every code of both period tables, and the placeholders of a template's
// own letter.
#include <QtTest>

#include <ctime>

#include "reports/PeriodWords.h"
#include "reports/ReportPeriod.h"
#include "reports/TemplateLetter.h"

using namespace Qt::StringLiterals;

namespace {

// Checks that reports::reportSpan and periodWords name the right days for every month code of the
// timesheet and every event code of event-style reports, and that the parameters
// ComputeReportPeriod fills in cover the same days. A template's own letter is checked too: how
// placeholders expand in subject and text, which are reported as unknown, and when composeLetter
// takes the template's own subject over the default one. The time zone is set before any test, so
// runs on the last Sundays of March and October fall on real clock changes.
const QString Timesheet = u"Табель Т-13"_s;
const QString Events = u"Системные события"_s;
const QString Extended = u"Отработанное время расширенный"_s;

} // namespace

class TestPeriodWords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void words_data();
    void words();
    void placeholders_data();
    void placeholders();
    void ownSubjectWinsOnlyWhenItSaysSomething_data();
    void ownSubjectWinsOnlyWhenItSaysSomething();
};

void TestPeriodWords::initTestCase()
{
    // A zone that changes to and from summer time, so the last Sundays of March and October are real changes.
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C time functions read the TZ just put into the environment.
    tzset();
}

void TestPeriodWords::words_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("monthCode");
    QTest::addColumn<QString>("eventCode");
    QTest::addColumn<QString>("words");
    // Runs default to 10:00; the rows near midnight or a clock change give their own time.
    const auto at = [](int y, int m, int d, int h = 10, int min = 0) { return QDateTime(QDate(y, m, d), QTime(h, min)); };
    const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
    // Month table.
    row("month 0, 31st") << at(2026, 12, 31) << Timesheet << u"0"_s << u"0"_s << u"за декабрь 2026"_s;
    row("month 1, run on the 1st") << at(2026, 12, 1) << Timesheet << u"1"_s << u"0"_s << u"за ноябрь 2026"_s;
    // Five minutes past midnight on 1 January, code 1 still names the month before, across the
    // year end.
    row("month 1, 1 January") << at(2027, 1, 1, 0, 5) << Timesheet << u"1"_s << u"3"_s << u"за декабрь 2026"_s;
    row("month 0, 1 January") << at(2027, 1, 1) << Timesheet << u"0"_s << u"1"_s << u"за январь 2027"_s;
    // Going back from 31 March lands on February 2024, a leap month, without running past its end.
    row("month 1, 31 March") << at(2024, 3, 31) << Timesheet << u"1"_s << u"0"_s << u"за февраль 2024"_s;
    // Event table; an end at the next day's 0:00 is the day before.
    row("event 0") << at(2026, 12, 16) << Events << u"1"_s << u"0"_s << u"за 16.12.2026"_s;
    row("event 0, 31 December") << at(2026, 12, 31, 23, 59) << Events << u"1"_s << u"0"_s << u"за 31.12.2026"_s;
    row("event 0, extended to 23:59:59") << at(2026, 12, 16) << Extended << u"1"_s << u"0"_s << u"за 16.12.2026"_s;
    row("event 1, 1 January") << at(2027, 1, 1, 0, 30) << Events << u"0"_s << u"1"_s << u"за 31.12.2026"_s;
    // Half an hour past midnight after the spring change, code 1 still names the day before.
    row("event 1, after the March change") << at(2026, 3, 30, 0, 30) << Events << u"0"_s << u"1"_s << u"за 29.03.2026"_s;
    row("event 2, running") << at(2026, 12, 17) << Events << u"0"_s << u"2"_s << u"за 01.12.2026–17.12.2026"_s;
    row("event 2, on the 1st") << at(2026, 12, 1) << Events << u"0"_s << u"2"_s << u"за 01.12.2026"_s;
    // On the month's last day code 2 covers the whole month and is named as a month, not as two
    // dates.
    row("event 2, on the 31st: whole month") << at(2026, 10, 31) << Extended << u"0"_s << u"2"_s << u"за октябрь 2026"_s;
    row("event 3, 1 January") << at(2027, 1, 1) << Events << u"0"_s << u"3"_s << u"за декабрь 2026"_s;
    row("event 3, 31 March, leap February") << at(2024, 3, 31) << Extended << u"0"_s << u"3"_s << u"за февраль 2024"_s;
    row("event 4, Monday") << at(2026, 12, 14) << Events << u"0"_s << u"4"_s << u"за неделю 07.12.2026–13.12.2026"_s;
    row("event 4, Sunday") << at(2026, 12, 20) << Events << u"0"_s << u"4"_s << u"за неделю 07.12.2026–13.12.2026"_s;
    // Code 4 names the whole week before the one the run falls in: Sunday 29 March belongs to the
    // week from 23 March.
    row("event 4, last Sunday of March") << at(2026, 3, 29, 4, 0) << Events << u"0"_s << u"4"_s
                                         << u"за неделю 16.03.2026–22.03.2026"_s;
    row("event 4, over a year end") << at(2027, 1, 4) << Events << u"0"_s << u"4"_s << u"за неделю 28.12.2026–03.01.2027"_s;
    row("event 5, Monday") << at(2026, 12, 14) << Events << u"0"_s << u"5"_s << u"за 14.12.2026"_s;
    // Code 5 covers the week so far: on Monday only that day, on Sunday the whole week, named as a
    // week.
    row("event 5, Sunday: the whole week") << at(2026, 12, 20) << Events << u"0"_s << u"5"_s
                                           << u"за неделю 14.12.2026–20.12.2026"_s;
    row("event 5, last Sunday of October") << at(2026, 10, 25, 2, 30) << Extended << u"0"_s << u"5"_s
                                           << u"за неделю 19.10.2026–25.10.2026"_s;
    row("event 5, Wednesday") << at(2026, 12, 16) << Events << u"0"_s << u"5"_s << u"за 14.12.2026–16.12.2026"_s;
    // Reports that take no period.
    row("evacuation") << at(2026, 12, 16) << u"Эвакуационный отчет"_s << u"1"_s << u"1"_s << QString();
    row("unknown event code") << at(2026, 12, 16) << Events << u"1"_s << u"9"_s << QString();
}

void TestPeriodWords::words()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, report);
    QFETCH(QString, monthCode);
    QFETCH(QString, eventCode);
    QFETCH(QString, words);
    // The span depends only on the date of the run; ComputeReportPeriod below gets the full date
    // and time.
    const reports::PeriodSpan span = reports::reportSpan(report, monthCode, eventCode, now.date());
    QCOMPARE(reports::periodWords(span), words);
    // A null span has no parameters to compare.
    if (span.isNull())
        return;

    // The words name the days the report's own parameters cover.
    reports::TRepDate sent;
    reports::ComputeReportPeriod(sent, report, monthCode, eventCode, now);
    // For the timesheet Month and Yars hold the month and year numbers, and the span must run from
    // the month's first to its last day.
    if (report == Timesheet) {
        QCOMPARE(sent.Month, QString::number(span.first.month()));
        QCOMPARE(sent.Yars, QString::number(span.first.year()));
        QCOMPARE(span.last, QDate(span.first.year(), span.first.month(), span.first.daysInMonth()));
        return;
    }
    // The start is always the first day's 0:00:00 in letterDate form.
    QCOMPARE(sent.StartTime, reports::letterDate(span.first) + u" 0:00:00"_s);
    // An end is accepted as the next day's 0:00:00 or the last day's 23:59:59.
    QStringList acceptedEnds{reports::letterDate(span.last.addDays(1)) + u" 0:00:00"_s,
                             reports::letterDate(span.last) + u" 23:59:59"_s};
    if (eventCode == u"3" || eventCode == u"4")
        acceptedEnds << reports::letterDate(span.last) + u" 0:00:00"_s; // these ends are the last day's 0:00
    QVERIFY2(acceptedEnds.contains(sent.EndTime), qPrintable(sent.EndTime));
}

void TestPeriodWords::placeholders_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("subject");
    QTest::addColumn<QString>("expanded");
    QTest::addColumn<QStringList>("unknown");
    QTest::newRow("period") << u"Табель {период}"_s << true << u"Табель за ноябрь 2026"_s << QStringList();
    // Placeholder names match in any letter case.
    QTest::newRow("letter case") << u"{ПЕРИОД}, {Начало}–{КОНЕЦ}"_s << true << u"за ноябрь 2026, 01.11.2026–30.11.2026"_s
                                 << QStringList();
    // {дата} is the run's date and {шаблон} the template's name.
    QTest::newRow("date and template") << u"{дата} {шаблон}"_s << true << u"01.12.2026 Табели"_s << QStringList();
    // Each report gets its own period words and the evacuation report none; in a subject they are
    // joined by ", ", in a text by CRLF.
    QTest::newRow("reports in the subject") << u"{отчеты}"_s << true
                                            << u"Табель Т-13/Табель за ноябрь 2026, Системные события/Все события за "
                                               "30.11.2026, Эвакуационный отчет/Внутри"_s
                                            << QStringList();
    QTest::newRow("reports in the text") << u"Отчеты:\n{отчеты}"_s << false
                                         << u"Отчеты:\nТабель Т-13/Табель за ноябрь 2026\r\nСистемные события/Все "
                                            "события за 30.11.2026\r\nЭвакуационный отчет/Внутри"_s
                                         << QStringList();
    // Unknown placeholders are dropped from the text, leaving their spaces, and listed as typed;
    // an empty "{}" counts as unknown.
    QTest::newRow("unknown left out") << u"Табель {перод} {период}{}"_s << true << u"Табель  за ноябрь 2026"_s
                                      << QStringList{u"{перод}"_s, u"{}"_s};
    // A brace with no closing one on the same line is left as typed and not reported.
    QTest::newRow("braces that are no placeholder") << u"a { b\n} c {"_s << false << u"a { b\n} c {"_s << QStringList();
}

void TestPeriodWords::placeholders()
{
    QFETCH(QString, typed);
    QFETCH(bool, subject);
    QFETCH(QString, expanded);
    QFETCH(QStringList, unknown);
    // Month period "1", event period "1": the timesheet covers November, the events the day before.
    const reports::LetterFacts facts = reports::plannedFacts(
        u"Табели"_s, {u"Табель Т-13/Табель"_s, u"Системные события/Все события"_s, u"Эвакуационный отчет/Внутри"_s}, u"1"_s,
        u"1"_s, QDateTime(QDate(2026, 12, 1), QTime(2, 0)));
    QCOMPARE(reports::expandPlaceholders(typed, facts, subject ? reports::LetterField::Subject : reports::LetterField::Text),
             expanded);
    QCOMPARE(reports::unknownPlaceholders(typed), unknown);
}

void TestPeriodWords::ownSubjectWinsOnlyWhenItSaysSomething_data()
{
    QTest::addColumn<QString>("own");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("ownSubject");
    QTest::newRow("none") << QString() << u"Автоматическая отправка отчетов Telvarix. Табель Т-13_Табель"_s << false;
    QTest::newRow("own") << u"  Табель {период} "_s << u"Табель за ноябрь 2026"_s << true;
    // A subject that holds only an unknown placeholder expands to nothing, so the default subject
    // is used.
    QTest::newRow("only an unknown placeholder")
        << u"{тема}"_s << u"Автоматическая отправка отчетов Telvarix. Табель Т-13_Табель"_s << false;
}

void TestPeriodWords::ownSubjectWinsOnlyWhenItSaysSomething()
{
    QFETCH(QString, own);
    QFETCH(QString, subject);
    QFETCH(bool, ownSubject);
    const reports::LetterFacts facts =
        reports::plannedFacts(u"Т"_s, {u"Табель Т-13/Табель"_s}, u"1"_s, u"0"_s, QDateTime(QDate(2026, 12, 1), QTime(2, 0)));
    // The own subject is trimmed and expanded; the text's bare line ends become CRLF.
    const reports::LetterContent letter = reports::composeLetter({own, u"Строка 1\nСтрока 2"_s, true},
                                                                 reports::defaultSubject(u"Табель Т-13"_s, u"Табель"_s), facts);
    QCOMPARE(letter.subject, subject);
    QCOMPARE(letter.form.ownSubject, ownSubject);
    // The third field of the template's letter comes back as blindCopies in the letter's form.
    QVERIFY(letter.form.blindCopies);
    QCOMPARE(letter.text, u"Строка 1\r\nСтрока 2"_s);
}

QTEST_APPLESS_MAIN(TestPeriodWords)
#include "tst_PeriodWords.moc"
