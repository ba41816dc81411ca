// The history line and the notice's causes an unattended run leaves, whatever way it ended.
#include <QTest>

#include "automatic/RunEnd.h"
#include "reports/MailingRun.h"

using namespace Qt::StringLiterals;
using automatic::AutoExit;

namespace {

// Replaces the one secret the rows carry, so each assertion can tell whether a text went through
// the masker handed to the code under test.
QString masked(const QString& text)
{
    QString out = text;
    return out.replace(u"s3cret"_s, u"***"_s);
}

} // namespace

class TestRunEnd : public QObject
{
    Q_OBJECT

private slots:
    void historyRecord_data();
    void historyRecord();
    void noticeCauses();
};

void TestRunEnd::historyRecord_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("returned"); // the template's run returned an outcome
    // Set for the watchdog row only, which alone expects an interrupted outcome.
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("escaped");
    QTest::addColumn<QStringList>("failures");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("entriesTotal");
    QTest::addColumn<QString>("error");

    // No outcome and no run under way: not-run, no entries, and the first failure, masked, becomes
    // the record's error.
    QTest::newRow("no connection") << int(AutoExit::NoConnection) << false << false << QString()
                                   << QStringList{u"Нет подключения к серверу TLX или RS: отказано, пароль s3cret"_s}
                                   << u"not-run"_s << 0 << u"Нет подключения к серверу TLX или RS: отказано, пароль ***"_s;
    // The watchdog struck while the run was active: interrupted, and entriesTotal comes from
    // runEntries (3), since no outcome was returned.
    QTest::newRow("watchdog during the run")
        << int(AutoExit::Watchdog) << false << true << QString()
        << QStringList{u"Неизвестная ошибка: Render2 отчета А/Б не завершился за 10 мин"_s} << u"interrupted"_s << 3
        << u"Неизвестная ошибка: Render2 отчета А/Б не завершился за 10 мин"_s;
    // An escaped error: the record's error is the masked escaped text, not the failure line built
    // from it.
    QTest::newRow("escaped error") << int(AutoExit::EscapedError) << false << false << u"boom s3cret"_s
                                   << QStringList{u"Произошла ошибка в ходе выполнения действия: boom"_s} << u"error"_s << 0
                                   << u"boom ***"_s;
    // A returned outcome supplies entriesTotal (2, not runEntries' 3) and leaves the error empty.
    QTest::newRow("clean run") << int(AutoExit::Completed) << true << false << QString() << QStringList() << u"success"_s << 2
                               << QString();
    // A failed entry stays out of the record's error; it goes to failedEntries, with its cause
    // masked.
    QTest::newRow("failed entry keeps its own cause") << int(AutoExit::RunFailed) << true << false << QString()
                                                      << QStringList{u"Ошибка отчета: s3cret"_s} << u"failed"_s << 2 << QString();
}

void TestRunEnd::historyRecord()
{
    QFETCH(int, status);
    QFETCH(bool, returned);
    QFETCH(bool, active);
    QFETCH(QString, escaped);
    QFETCH(QStringList, failures);
    QFETCH(QString, outcome);
    QFETCH(int, entriesTotal);
    QFETCH(QString, error);

    automatic::RunEnd end;
    end.templateName = u"Ежедневная"_s;
    end.started = QDateTime(QDate(2026, 12, 17), QTime(3, 0));
    end.status = AutoExit(status);
    end.runActive = active;
    // Kept unlike the outcome's entriesTotal of 2, so each row shows which of the two the record
    // took.
    end.runEntries = 3;
    end.error = escaped;
    end.failures = failures;
    if (returned) {
        auto run = std::make_shared<reports::RunOutcome>();
        run->reachedEnd = true;
        run->entriesTotal = 2;
        if (end.status == AutoExit::RunFailed) {
            run->failures = 1;
            run->failureList.append({reports::RunFailure::Kind::Entry, u"Ошибка отчета"_s, u"s3cret"_s, u"А/Б"_s});
        }
        end.outcome = run;
    }

    const reports::RunRecord record = automatic::historyRecord(end, u"task"_s, masked);
    QCOMPARE(record.outcome, outcome);
    // An absent exit status reads as -1 and cannot equal any row's status.
    QCOMPARE(record.exitStatus.value_or(-1), status);
    QCOMPARE(record.entriesTotal, entriesTotal);
    QCOMPARE(record.error, error);
    QVERIFY(record.automatic);
    QCOMPARE(record.startedBy, u"task"_s);
    QCOMPARE(record.templateName, u"Ежедневная"_s);
    QCOMPARE(record.start, end.started);
    QVERIFY(record.end.isValid());
    // Every failed entry's cause must have passed through the masker.
    for (const reports::RunFailure& f : record.failedEntries)
        QVERIFY2(!f.cause.contains(u"s3cret"_s), qPrintable(f.cause));
    QCOMPARE(record.failedEntries.size(), end.status == AutoExit::RunFailed ? 1 : 0);
}

void TestRunEnd::noticeCauses()
{
    // Causes come in order: the outcome's failures, each as its text and masked cause joined by a
    // colon, or its text alone when it has no cause; then the error; then those standard-error
    // failures not already listed, so the first of end.failures is dropped as a duplicate.
    automatic::RunEnd end;
    auto run = std::make_shared<reports::RunOutcome>();
    run->failureList.append({reports::RunFailure::Kind::Entry, u"Ошибка отчета"_s, u"ответ s3cret"_s, u"А/Б"_s});
    run->failureList.append(
        {reports::RunFailure::Kind::Letter, u"Ошибка отправки Email на адреса a@example.test"_s, QString(), {}});
    end.outcome = run;
    end.error = u"сбой"_s;
    // Standard error was told the step's failure too: it is not repeated.
    end.failures = {u"Ошибка отчета: ответ ***"_s, u"Неизвестная ошибка: запуск не завершился за 10 мин"_s};
    QCOMPARE(automatic::noticeCauses(end, masked),
             (QStringList{u"Ошибка отчета: ответ ***"_s, u"Ошибка отправки Email на адреса a@example.test"_s, u"сбой"_s,
                          u"Неизвестная ошибка: запуск не завершился за 10 мин"_s}));
}

QTEST_GUILESS_MAIN(TestRunEnd)
#include "tst_RunEnd.moc"
