// The watchdog's cause as standard error, the history and the notice tell it.
#include <QTest>

#include "automatic/Watchdog.h"

using namespace Qt::StringLiterals;

class TestWatchdog : public QObject
{
    Q_OBJECT

private slots:
    void cause_data();
    void cause();
};

// The interval arrives in milliseconds and is told in minutes when whole (600000 is 10 мин),
// otherwise in seconds (90000 is 90 с); with nothing waited on, the run itself is named.
void TestWatchdog::cause_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<QString>("waitingOn");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("expected");

    QTest::newRow("before any step") << 600000 << QString() << QString() << u"запуск не завершился за 10 мин"_s;
    QTest::newRow("a server call") << 600000 << u"Render2 отчета Продажи/Месяц"_s << u"не завершился"_s
                                   << u"Render2 отчета Продажи/Месяц не завершился за 10 мин"_s;
    QTest::newRow("the letter") << 1800000 << u"Отправка письма на адреса a@example.test"_s << u"не завершилась"_s
                                << u"Отправка письма на адреса a@example.test не завершилась за 30 мин"_s;
    // A test's short watchdog is told in seconds.
    QTest::newRow("not whole minutes") << 90000 << QString() << QString() << u"запуск не завершился за 90 с"_s;
}

void TestWatchdog::cause()
{
    QFETCH(int, intervalMs);
    QFETCH(QString, waitingOn);
    QFETCH(QString, verb);
    QFETCH(QString, expected);
    // The cause is waitingOn, the verb, then the interval; the verb comes from the caller so each
    // subject can agree with its own verb form.
    QCOMPARE(automatic::watchdogCause(intervalMs, waitingOn, verb), expected);
}

QTEST_GUILESS_MAIN(TestWatchdog)
#include "tst_Watchdog.moc"
