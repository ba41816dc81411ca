// Report periods from the two period codes and one clock reading.
#include <QtTest>

#include <ctime>

#include "reports/ReportPeriod.h"

using reports::TRepDate;

namespace {

// Parses in local time with seconds zero; text that does not match the format gives an invalid
// QDateTime.
QDateTime at(const QString& text)
{
    return QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy HH:mm"));
}

// Report names as ComputeReportPeriod and periodPreview compare them.
const QString Events = QStringLiteral("Системные события");
const QString Extended = QStringLiteral("Отработанное время расширенный");
const QString Timesheet = QStringLiteral("Табель Т-13");

} // namespace

class TestReportPeriod : public QObject
{
    Q_OBJECT

private slots:
    void eventPeriod_data();
    void eventPeriod();
    void monthPeriod_data();
    void monthPeriod();
    void fieldsOfOtherReportsStay();
    void calendarDaysAcrossDaylightSaving_data();
    void calendarDaysAcrossDaylightSaving();
    void preview_data();
    void preview();
};

void TestReportPeriod::preview_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("text");
    // Period code "3" is the previous month: 01.02 to 29.02 in the leap year 2024.
    QTest::newRow("events") << Events << "Период: 01.02.2024 0:00:00 – 29.02.2024 0:00:00";
    // Month code "1" is the previous month, shown as month and year.
    QTest::newRow("month") << Timesheet << "Месяц: 02.2024";
    // The extended report also fills a month (RepFormat 1), but its preview shows the range.
    QTest::newRow("extended sends its range") << Extended << "Период: 01.02.2024 0:00:00 – 29.02.2024 0:00:00";
    QTest::newRow("evacuation") << "Эвакуационный отчет"
                                << "Без периода";
    // In other letters the timesheet name matches no period rule here, so it previews like the
    // evacuation report.
    QTest::newRow("no builder") << "табель т-13"
                                << "Без периода";
}

void TestReportPeriod::preview()
{
    QFETCH(QString, report);
    QFETCH(QString, text);
    QCOMPARE(reports::periodPreview(report, QStringLiteral("1"), QStringLiteral("3"), at(QStringLiteral("13.03.2024 14:07"))),
             text);
}

void TestReportPeriod::eventPeriod_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");

    // Wednesday 13.03.2024, every code.
    const QString wed = QStringLiteral("13.03.2024 14:07");
    // Code 0 runs from today's midnight to tomorrow's.
    QTest::newRow("0") << Events << wed << "0"
                       << "13.03.2024 0:00:00"
                       << "14.03.2024 0:00:00";
    // The extended report ends code 0 one second before midnight of the same day instead.
    QTest::newRow("0 extended") << Extended << wed << "0"
                                << "13.03.2024 0:00:00"
                                << "13.03.2024 23:59:59";
    // Code 1 is yesterday, from midnight to midnight.
    QTest::newRow("1") << Events << wed << "1"
                       << "12.03.2024 0:00:00"
                       << "13.03.2024 0:00:00";
    // Code 2 runs from the first of the month to tomorrow's midnight.
    QTest::newRow("2") << Events << wed << "2"
                       << "01.03.2024 0:00:00"
                       << "14.03.2024 0:00:00";
    // Code 3 is the previous month from its first to its last day; the end is that day's midnight,
    // not the next day's.
    QTest::newRow("3") << Events << wed << "3"
                       << "01.02.2024 0:00:00"
                       << "29.02.2024 0:00:00";
    // Code 4 is the previous week, Monday 04.03 to Sunday 10.03.
    QTest::newRow("4") << Events << wed << "4"
                       << "04.03.2024 0:00:00"
                       << "10.03.2024 0:00:00";
    // Code 5 runs from this week's Monday to tomorrow's midnight.
    QTest::newRow("5") << Events << wed << "5"
                       << "11.03.2024 0:00:00"
                       << "14.03.2024 0:00:00";
    QTest::newRow("3 extended") << Extended << wed << "3"
                                << "01.02.2024 0:00:00"
                                << "29.02.2024 0:00:00";
    // Edges of months, years and weeks.
    QTest::newRow("3 in January") << Events << "31.01.2024 09:00"
                                  << "3"
                                  << "01.12.2023 0:00:00"
                                  << "31.12.2023 0:00:00";
    // On Sunday 17.03 code 4 still gives 04.03 to 10.03, so weeks run Monday to Sunday.
    QTest::newRow("4 on Sunday") << Events << "17.03.2024 09:00"
                                 << "4"
                                 << "04.03.2024 0:00:00"
                                 << "10.03.2024 0:00:00";
    // On Sunday code 5 spans the whole week, 11.03 to 18.03.
    QTest::newRow("5 on Sunday") << Events << "17.03.2024 09:00"
                                 << "5"
                                 << "11.03.2024 0:00:00"
                                 << "18.03.2024 0:00:00";
    // On Monday code 5 covers only that day.
    QTest::newRow("5 on Monday") << Events << "11.03.2024 09:00"
                                 << "5"
                                 << "11.03.2024 0:00:00"
                                 << "12.03.2024 0:00:00";
    // From 31 March the previous month still ends on 29.02, without spilling into March.
    QTest::newRow("3 on 31 March") << Events << "31.03.2024 09:00"
                                   << "3"
                                   << "01.02.2024 0:00:00"
                                   << "29.02.2024 0:00:00";
    // Tomorrow crosses into the next year.
    QTest::newRow("0 on New Year's Eve") << Events << "31.12.2024 23:59"
                                         << "0"
                                         << "31.12.2024 0:00:00"
                                         << "01.01.2025 0:00:00";
    // At midnight itself yesterday is 31.12.
    QTest::newRow("1 on 1 January") << Events << "01.01.2025 00:00"
                                    << "1"
                                    << "31.12.2024 0:00:00"
                                    << "01.01.2025 0:00:00";
}

void TestReportPeriod::eventPeriod()
{
    QFETCH(QString, report);
    QFETCH(QString, now);
    QFETCH(QString, code);
    QFETCH(QString, start);
    QFETCH(QString, end);
    TRepDate period;
    // The month code "0" plays no part in an event report's range.
    reports::ComputeReportPeriod(period, report, QStringLiteral("0"), code, at(now));
    QCOMPARE(period.StartTime, start);
    QCOMPARE(period.EndTime, end);
}

void TestReportPeriod::monthPeriod_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("year");
    QTest::addColumn<int>("repFormat");

    QTest::newRow("current") << Timesheet << "13.03.2024 14:07"
                             << "0"
                             << "3"
                             << "2024" << 0;
    QTest::newRow("previous") << Timesheet << "13.03.2024 14:07"
                              << "1"
                              << "2"
                              << "2024" << 0;
    QTest::newRow("previous in January") << Timesheet << "31.01.2024 09:00"
                                         << "1"
                                         << "12"
                                         << "2023" << 0;
    // Month is sent without a leading zero: "3" in the rows above, "10" here.
    QTest::newRow("October, two digits") << Timesheet << "15.10.2026 09:00"
                                         << "0"
                                         << "10"
                                         << "2026" << 0;
    // The extended report fills Month and Year as well as its range, with RepFormat 1.
    QTest::newRow("extended takes both") << Extended << "13.03.2024 14:07"
                                         << "1"
                                         << "2"
                                         << "2024" << 1;
}

void TestReportPeriod::monthPeriod()
{
    QFETCH(QString, report);
    QFETCH(QString, now);
    QFETCH(QString, code);
    QFETCH(QString, month);
    QFETCH(QString, year);
    QFETCH(int, repFormat);
    TRepDate period;
    // Period code "1" plays no part in the month fields of the timesheet.
    reports::ComputeReportPeriod(period, report, code, QStringLiteral("1"), at(now));
    QCOMPARE(period.Month, month);
    QCOMPARE(period.Yars, year);
    QCOMPARE(int(period.RepFormat), repFormat);
}

// One record serves a whole run: what a report does not assign stays from the report before.
void TestReportPeriod::fieldsOfOtherReportsStay()
{
    TRepDate period;
    const QDateTime now = at(QStringLiteral("13.03.2024 14:07"));
    // An event report fills only StartTime and EndTime, so Month keeps its empty start value.
    reports::ComputeReportPeriod(period, Events, QStringLiteral("0"), QStringLiteral("1"), now);
    QVERIFY(period.Month.isEmpty());
    // The timesheet fills Month and RepFormat 0, and leaves the range from the call before.
    reports::ComputeReportPeriod(period, Timesheet, QStringLiteral("1"), QStringLiteral("0"), now);
    QCOMPARE(period.StartTime, QStringLiteral("12.03.2024 0:00:00"));
    QCOMPARE(period.EndTime, QStringLiteral("13.03.2024 0:00:00"));
    QCOMPARE(period.Month, QStringLiteral("2"));
    QCOMPARE(int(period.RepFormat), 0);

    // The extended report sets RepFormat 1, which the loop below must find unchanged.
    reports::ComputeReportPeriod(period, Extended, QStringLiteral("0"), QStringLiteral("2"), now);
    QCOMPARE(int(period.RepFormat), 1);
    const TRepDate before = period;
    // Names without a period rule leave every checked field exactly as the extended report left
    // it.
    for (const QString& name : {QStringLiteral("Эвакуационный отчет"), QStringLiteral("табель т-13"), QStringLiteral("Другой")}) {
        reports::ComputeReportPeriod(period, name, QStringLiteral("1"), QStringLiteral("4"), now);
        QCOMPARE(period.StartTime, before.StartTime);
        QCOMPARE(period.Month, before.Month);
        QCOMPARE(int(period.RepFormat), 1);
    }
}

// Yesterday and tomorrow are calendar days; +-24 hours would land on the wrong date on the days
// the clocks change.
void TestReportPeriod::calendarDaysAcrossDaylightSaving_data()
{
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    // 31.03.2024 has 23 hours in Berlin, 27.10.2024 has 25.
    QTest::newRow("spring, tomorrow") << "30.03.2024 23:30"
                                      << "0"
                                      << "30.03.2024 0:00:00"
                                      << "31.03.2024 0:00:00";
    // Taking 24 hours from 01.04 00:30 CEST gives 30.03 23:30 CET, the wrong day; the expected
    // yesterday is 31.03.
    QTest::newRow("spring, yesterday") << "01.04.2024 00:30"
                                       << "1"
                                       << "31.03.2024 0:00:00"
                                       << "01.04.2024 0:00:00";
    // Adding 24 hours to 27.10 00:30 CEST gives 27.10 23:30 CET, still today; the expected
    // tomorrow is 28.10.
    QTest::newRow("autumn, tomorrow") << "27.10.2024 00:30"
                                      << "0"
                                      << "27.10.2024 0:00:00"
                                      << "28.10.2024 0:00:00";
    // Taking 24 hours from 27.10 23:30 CET gives 27.10 00:30 CEST, the same day; the expected
    // yesterday is 26.10.
    QTest::newRow("autumn, yesterday") << "27.10.2024 23:30"
                                       << "1"
                                       << "26.10.2024 0:00:00"
                                       << "27.10.2024 0:00:00";
}

void TestReportPeriod::calendarDaysAcrossDaylightSaving()
{
    QFETCH(QString, now);
    QFETCH(QString, code);
    QFETCH(QString, start);
    QFETCH(QString, end);
#ifdef Q_OS_WIN
    // Without TZ naming Berlin, the rows could not reach the days the clocks change.
    QSKIP("Windows takes its time zone from the system; TZ cannot name Berlin's");
#endif
    // Saved so the process's zone can be put back; a null result means TZ was unset.
    const QByteArray previousTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    // at() parses in local time, so it must run while Berlin is in force, between the two tzset
    // calls.
    const QDateTime when = at(now);
    TRepDate period;
    reports::ComputeReportPeriod(period, Events, QStringLiteral("0"), code, when);
    // The offset is read before the zone is restored, and the restore comes before any check, so a
    // failing row does not leave TZ changed for later rows.
    const int offsetHours = when.offsetFromUtc() / 3600;
    // isNull tells an unset TZ from an empty one, and each is restored as it was.
    if (previousTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previousTz);
    ::tzset();
    // An offset of 1 or 2 hours shows Berlin was in force; under another zone the dates would pass
    // or fail for the wrong reason.
    QVERIFY2(offsetHours == 1 || offsetHours == 2, "the Berlin zone must be in force for this row");
    QCOMPARE(period.StartTime, start);
    QCOMPARE(period.EndTime, end);
}

QTEST_GUILESS_MAIN(TestReportPeriod)
#include "tst_ReportPeriod.moc"
