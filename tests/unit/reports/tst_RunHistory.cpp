// The run history file: whole lines under concurrent appends, rotation, an unwritable file, the
// record's content and the last-run texts.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "reports/MailingRun.h"
#include "reports/RunHistory.h"
#include "tests/support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int RecordsEach = 200;

reports::RunRecord sampleRecord(const QString& templateName)
{
    reports::RunRecord r;
    r.start = QDateTime(QDate(2026, 12, 16), QTime(3, 0, 5));
    r.end = r.start.addSecs(42);
    r.templateName = templateName;
    r.automatic = true;
    r.exitStatus = 8;
    r.outcome = u"failed"_s;
    r.entriesTotal = 5;
    r.entriesMade = 4;
    r.failedEntries.append({reports::RunFailure::Kind::Entry, u"Ошибка загрузки отчета с RS /Telvarix/Табель Т-13/Все"_s,
                            u"HTTP 500: сервер недоступен"_s});
    r.files.append({u"16.12.2026 03.00.07_Рабочий график_Все.pdf"_s, 12345});
    r.letterTried = true;
    r.recipients = QStringList{u"buh@example.test"_s, u"director@example.test"_s};
    r.letterSent = true;
    r.copiesDone = 4;
    r.copiesFailed = 1;
    return r;
}

// One writer process: numbered records whose long cause makes a torn write easy to see.
int runWriter(const QString& path, const QString& id)
{
    const reports::RunHistory history(path);
    reports::RunRecord r = sampleRecord(u"writer "_s + id);
    for (int j = 0; j < RecordsEach; ++j) {
        r.entriesTotal = j;
        r.failedEntries.first().cause = QString(2000, QChar(u'я'));
        history.append(r);
    }
    return 0;
}

} // namespace

class TestRunHistory : public QObject
{
    Q_OBJECT

private slots:
    void twoProcessesAppendWholeLines();
    void rotatesPastTheLimit();
    void unwritableFileRaisesWithItsCause();
    void recordCarriesTheRun();
    void outcomeFillsTheRecord();
    void lastRunsTakesTheNewestPerTemplate();
    void fileSizeFromAnotherTool_data();
    void fileSizeFromAnotherTool();
    void appendAfterATornLineStartsANewLine();
    void recordsHowTheRunStarted();
    void lastRunText_data();
    void lastRunText();
};

void TestRunHistory::twoProcessesAppendWholeLines()
{
    testsupport::ProgramFolder folder;
    const QString path = folder.file(u"TelvarixReportSend.history.jsonl"_s);
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < 2; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QCoreApplication::applicationFilePath(), {u"--writer"_s, path, QString::number(i)});
        QVERIFY(p->waitForStarted());
        writers.push_back(std::move(p));
    }
    for (const auto& p : writers) {
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(bytes.endsWith('\n'));
    const QList<QByteArray> lines = bytes.chopped(1).split('\n');
    QCOMPARE(lines.size(), 2 * RecordsEach);
    QList<int> next(2, 0);
    for (const QByteArray& line : lines) {
        const std::optional<reports::RunRecord> r = reports::RunHistory::fromJsonLine(line);
        QVERIFY2(r, line.left(200).constData());
        const int writer = r->templateName.back().digitValue();
        QVERIFY(writer == 0 || writer == 1);
        QCOMPARE(r->entriesTotal, next[writer]++); // each writer's records whole and in its order
        QCOMPARE(r->failedEntries.first().cause.size(), 2000);
    }
    QCOMPARE(next, QList<int>({RecordsEach, RecordsEach}));
}

void TestRunHistory::rotatesPastTheLimit()
{
    testsupport::ProgramFolder folder;
    const QString path = folder.file(u"TelvarixReportSend.history.jsonl"_s);
    const reports::RunHistory history(path);
    const QByteArray line = reports::RunHistory::toJsonLine(sampleRecord(u"Отчеты"_s));

    // Just under the limit with one more line: no rotation.
    const QByteArray filler = line.repeated(int(reports::RunHistory::DefaultRotateBytes / line.size()) - 1);
    folder.write(u"TelvarixReportSend.history.jsonl"_s, filler);
    folder.write(u"TelvarixReportSend.history.jsonl.1"_s, "old\n");
    history.append(sampleRecord(u"Отчеты"_s));
    QCOMPARE(QFileInfo(path).size(), filler.size() + line.size());
    QVERIFY(QFileInfo(path).size() <= reports::RunHistory::DefaultRotateBytes);
    QCOMPARE(folder.read(u"TelvarixReportSend.history.jsonl.1"_s), QByteArray("old\n"));

    // The next line would pass it: the file moves to ".1" (replacing the older one) and starts anew.
    history.append(sampleRecord(u"Отчеты"_s));
    const QByteArray before = filler + line;
    QCOMPARE(folder.read(u"TelvarixReportSend.history.jsonl.1"_s), before);
    QCOMPARE(folder.read(u"TelvarixReportSend.history.jsonl"_s), line);
    QVERIFY(!QFileInfo::exists(path + u".2"_s));
}

void TestRunHistory::unwritableFileRaisesWithItsCause()
{
    testsupport::ProgramFolder folder;
    const QString path = folder.file(u"TelvarixReportSend.history.jsonl"_s);
    QVERIFY(QDir().mkpath(path));
    const reports::RunHistory history(path);
    try {
        history.append(sampleRecord(u"Отчеты"_s));
        QFAIL("a folder in the file's place was written to");
    } catch (const reports::HistoryError& e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.startsWith(QDir::toNativeSeparators(path) + u": "_s), qPrintable(message));
        QVERIFY(message.size() > path.size() + 2); // the file system's reason follows
    }
    QVERIFY(QFileInfo(path).isDir());
}

void TestRunHistory::recordCarriesTheRun()
{
    const reports::RunRecord r = sampleRecord(u"Отчеты"_s);
    const QByteArray line = reports::RunHistory::toJsonLine(r);
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1);
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    const QRegularExpression withOffset(u"^2026-12-16T03:00:05([+-]\\d\\d:\\d\\d|Z)$"_s);
    QVERIFY2(withOffset.match(o[u"start"_s].toString()).hasMatch(), qPrintable(o[u"start"_s].toString()));
    QCOMPARE(o[u"template"_s].toString(), u"Отчеты"_s);
    QCOMPARE(o[u"mode"_s].toString(), u"automatic"_s);
    QCOMPARE(o[u"exitStatus"_s].toInt(), 8);
    const QJsonObject entries = o[u"entries"_s].toObject();
    QCOMPARE(entries[u"total"_s].toInt(), 5);
    QCOMPARE(entries[u"made"_s].toInt(), 4);
    QCOMPARE(entries[u"failed"_s].toArray().at(0)[u"cause"_s].toString(), u"HTTP 500: сервер недоступен"_s);
    QCOMPARE(o[u"files"_s].toArray().at(0)[u"size"_s].toInt(), 12345);
    QCOMPARE(o[u"letter"_s][u"recipients"_s].toArray().size(), 2);
    QVERIFY(o[u"letter"_s][u"reply"_s].isNull());
    QCOMPARE(o[u"copies"_s][u"failed"_s].toInt(), 1);

    const std::optional<reports::RunRecord> back = reports::RunHistory::fromJsonLine(line);
    QVERIFY(back);
    QCOMPARE(back->start, r.start);
    QCOMPARE(back->exitStatus, r.exitStatus);
    QCOMPARE(back->failedEntries.first().line, r.failedEntries.first().line);
    QCOMPARE(back->files.first().name, r.files.first().name);
    QCOMPARE(back->copiesDone, 4);
    // Records written before letters had sizes read as they always did: with none.
    QVERIFY(!o[u"letter"_s].toObject().contains(u"sizes"_s));
    QVERIFY(back->letterSizes.isEmpty());

    // A partly refused letter and a file left out: both named, and told in the tooltip.
    reports::RunRecord partly = r;
    partly.failedEntries.clear();
    partly.letterCount = 2;
    partly.letterSizes = {198765, 40321};
    partly.letterAccepted = QStringList{u"buh@example.test"_s};
    partly.letterRefused = {{u"director@example.test"_s, u"550 5.1.1 Recipient address rejected"_s}};
    partly.letterOversized = {{u"Системные события_Все.pdf"_s, 6000000}};
    const QByteArray partlyLine = reports::RunHistory::toJsonLine(partly);
    const QJsonObject letter = QJsonDocument::fromJson(partlyLine).object()[u"letter"_s].toObject();
    QCOMPARE(letter[u"letters"_s].toInt(), 2);
    QCOMPARE(letter[u"sizes"_s].toArray(), (QJsonArray{198765, 40321}));
    QCOMPARE(letter[u"accepted"_s].toArray(), QJsonArray{u"buh@example.test"_s});
    QCOMPARE(letter[u"refused"_s].toArray().at(0)[u"address"_s].toString(), u"director@example.test"_s);
    QCOMPARE(letter[u"refused"_s].toArray().at(0)[u"reply"_s].toString(), u"550 5.1.1 Recipient address rejected"_s);
    QCOMPARE(letter[u"oversized"_s].toArray().at(0)[u"size"_s].toInteger(), 6000000);
    const std::optional<reports::RunRecord> partlyBack = reports::RunHistory::fromJsonLine(partlyLine);
    QVERIFY(partlyBack);
    QCOMPARE(partlyBack->letterRefused, partly.letterRefused);
    QCOMPARE(partlyBack->letterSizes, partly.letterSizes);
    QCOMPARE(partlyBack->letterOversized.first().name, u"Системные события_Все.pdf"_s);
    QVERIFY2(reports::lastRunText(*partlyBack)
                 .endsWith(u"адреса не приняты: director@example.test, не отправлено файлов: 1, не скопировано: 1"_s),
             qPrintable(reports::lastRunText(*partlyBack)));

    // An interactive run has no exit status.
    reports::RunRecord interactive = r;
    interactive.automatic = false;
    interactive.exitStatus.reset();
    const QJsonObject io = QJsonDocument::fromJson(reports::RunHistory::toJsonLine(interactive)).object();
    QCOMPARE(io[u"mode"_s].toString(), u"interactive"_s);
    QVERIFY(!io.contains(u"exitStatus"_s));
}

void TestRunHistory::outcomeFillsTheRecord()
{
    testsupport::ProgramFolder folder;
    folder.write(u"a.pdf"_s, QByteArray(321, 'x'));
    reports::RunOutcome outcome;
    outcome.reachedEnd = true;
    outcome.entriesTotal = 3;
    outcome.files = QStringList{folder.file(u"a.pdf"_s), folder.file(u"gone.pdf"_s)};
    outcome.failureList = {{reports::RunFailure::Kind::Entry, u"entry line"_s, u"cause"_s},
                           {reports::RunFailure::Kind::Letter, u"letter line"_s, u"no recipient"_s},
                           {reports::RunFailure::Kind::Copy, u"copy line"_s, QString()}};
    outcome.failures = 3;
    outcome.letterTried = true;
    outcome.recipients = QStringList{u"a@example.test"_s};
    outcome.letters = 2;
    outcome.letterSizes = {654321, 12345};
    outcome.copiesDone = 1;

    reports::RunRecord r;
    reports::fillFromOutcome(r, outcome);
    QCOMPARE(r.outcome, u"failed"_s);
    QCOMPARE(r.entriesTotal, 3);
    QCOMPARE(r.entriesMade, 2);
    QCOMPARE(r.failedEntries.size(), 1);
    QCOMPARE(r.failedEntries.first().cause, u"cause"_s);
    QCOMPARE(r.files.size(), 2);
    QCOMPARE(r.files.at(0).name, u"a.pdf"_s);
    QCOMPARE(r.files.at(0).size, 321);
    QCOMPARE(r.files.at(1).size, -1);
    QVERIFY(r.letterTried);
    QVERIFY(!r.letterSent);
    QCOMPARE(r.letterCount, 2);
    QCOMPARE(r.letterSizes, outcome.letterSizes);
    QCOMPARE(r.copiesDone, 1);
    QCOMPARE(r.copiesFailed, 1);
    // The letter's and the copy's failures keep their causes in the record too.
    QCOMPARE(r.error, u"letter line: no recipient; copy line"_s);

    reports::RunOutcome clean;
    clean.reachedEnd = true;
    reports::fillFromOutcome(r, clean);
    QCOMPARE(r.outcome, u"success"_s);
    QVERIFY(r.failedEntries.isEmpty());
    QCOMPARE(r.copiesFailed, 0);
    QVERIFY(r.error.isEmpty());
}

void TestRunHistory::lastRunsTakesTheNewestPerTemplate()
{
    testsupport::ProgramFolder folder;
    const QString path = folder.file(u"TelvarixReportSend.history.jsonl"_s);
    reports::RunRecord a = sampleRecord(u"А"_s);
    reports::RunRecord b = sampleRecord(u"Б"_s);
    a.entriesTotal = 1;
    b.entriesTotal = 1;
    folder.write(u"TelvarixReportSend.history.jsonl.1"_s,
                 reports::RunHistory::toJsonLine(a) + reports::RunHistory::toJsonLine(b));
    a.entriesTotal = 2;
    folder.write(u"TelvarixReportSend.history.jsonl"_s, reports::RunHistory::toJsonLine(a) + "{torn li\n");
    const QHash<QString, reports::RunRecord> last = reports::RunHistory(path).lastRuns();
    QCOMPARE(last.size(), 2);
    QCOMPARE(last.value(u"А"_s).entriesTotal, 2);
    QCOMPARE(last.value(u"Б"_s).entriesTotal, 1);
    QVERIFY(reports::RunHistory(folder.file(u"missing.jsonl"_s)).lastRuns().isEmpty());
}

// A line torn by a killed writer or a full disk does not swallow the next record.
void TestRunHistory::appendAfterATornLineStartsANewLine()
{
    testsupport::ProgramFolder folder;
    const QString path = folder.file(u"TelvarixReportSend.history.jsonl"_s);
    const QByteArray whole = reports::RunHistory::toJsonLine(sampleRecord(u"А"_s));
    folder.write(u"TelvarixReportSend.history.jsonl"_s, whole + whole.left(40));
    reports::RunHistory(path).append(sampleRecord(u"Б"_s));
    const QByteArray line = reports::RunHistory::toJsonLine(sampleRecord(u"Б"_s));
    QCOMPARE(folder.read(u"TelvarixReportSend.history.jsonl"_s), whole + whole.left(40) + '\n' + line);
    QCOMPARE(reports::RunHistory(path).lastRuns().size(), 2);
    // A whole last line gets nothing before the next one.
    reports::RunHistory(path).append(sampleRecord(u"Б"_s));
    QCOMPARE(folder.read(u"TelvarixReportSend.history.jsonl"_s), whole + whole.left(40) + '\n' + line + line);
}

void TestRunHistory::recordsHowTheRunStarted()
{
    reports::RunRecord r = sampleRecord(u"А"_s);
    QVERIFY(!QJsonDocument::fromJson(reports::RunHistory::toJsonLine(r)).object().contains(u"startedBy"_s));
    for (const QString& by : {u"task"_s, u"shell"_s, u"window"_s}) {
        r.startedBy = by;
        const QByteArray line = reports::RunHistory::toJsonLine(r);
        QCOMPARE(QJsonDocument::fromJson(line).object()[u"startedBy"_s].toString(), by);
        QCOMPARE(reports::RunHistory::fromJsonLine(line)->startedBy, by);
    }
    QVERIFY(reports::RunHistory::fromJsonLine(R"({"start":"2026-12-16T03:00:00+03:00","template":"t","startedBy":"cron"})")
                ->startedBy.isEmpty());

    // A run that a task's systemd unit started, in cgroup v2 and v1 form; anything else is the shell.
    QVERIFY(reports::cgroupIsTask("0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                  "telvarixreportsend-0123456789abcdef0123456789abcdef.service\n"));
    QVERIFY(reports::cgroupIsTask("12:pids:/user.slice\n1:name=systemd:/user.slice/user-1000.slice/user@1000.service/"
                                  "telvarixreportsend-0123456789abcdef0123456789abcdef.service\n"));
    QVERIFY(!reports::cgroupIsTask("0::/user.slice/user-1000.slice/session-3.scope\n"));
    QVERIFY(!reports::cgroupIsTask("0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                                   "app-org.gnome.Terminal.slice/vte-spawn-1.scope\n"));
    QVERIFY(!reports::cgroupIsTask("0::/system.slice/telvarixreportsend-x.service\n"));
    QVERIFY(!reports::cgroupIsTask(""));
#ifdef Q_OS_LINUX
    QCOMPARE(reports::automaticRunStarter(), u"shell"_s); // a test is no task
#endif
}

// Another tool may write any number as a file's size; one no file can have reads as unknown (-1)
// rather than as a wrapped or undefined value.
void TestRunHistory::fileSizeFromAnotherTool_data()
{
    QTest::addColumn<QByteArray>("size");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("whole") << QByteArray("1024") << qint64(1024);
    QTest::newRow("fraction") << QByteArray("9.5") << qint64(9);
    QTest::newRow("beyond 64 bits") << QByteArray("9.5e18") << qint64(-1);
    QTest::newRow("huge") << QByteArray("1e300") << qint64(-1);
    QTest::newRow("negative huge") << QByteArray("-1e300") << qint64(-1);
    QTest::newRow("text") << QByteArray("\"big\"") << qint64(-1);
}

void TestRunHistory::fileSizeFromAnotherTool()
{
    QFETCH(QByteArray, size);
    QFETCH(qint64, expected);
    const std::optional<reports::RunRecord> r = reports::RunHistory::fromJsonLine(
        R"({"start":"2026-12-16T03:00:00+03:00","template":"t","files":[{"name":"a.pdf","size":)" + size + "}]}");
    QVERIFY(r);
    QCOMPARE(r->files.size(), 1);
    QCOMPARE(r->files.first().size, expected);
}

void TestRunHistory::lastRunText_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("failedEntries");
    QTest::addColumn<int>("letter");     // 0 none, 1 sent, 2 failed
    QTest::addColumn<int>("exitStatus"); // -1 interactive
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("expected");
    const QString when = u"Последний запуск: 16.12.2026 3:00:05 — "_s;
    QTest::newRow("clean, mailed") << 5 << 0 << 1 << 0 << u"success"_s << when + u"успешно, 5 отчетов, письмо отправлено"_s;
    QTest::newRow("one failed") << 5 << 1 << 1 << 8 << u"failed"_s << when + u"с ошибками: 1 из 5 отчетов не создан"_s;
    QTest::newRow("one report, no letter") << 1 << 0 << 0 << -1 << u"success"_s << when + u"успешно, 1 отчет"_s;
    QTest::newRow("three reports") << 3 << 0 << 0 << -1 << u"success"_s << when + u"успешно, 3 отчета"_s;
    QTest::newRow("two of 21") << 21 << 2 << 0 << -1 << u"failed"_s << when + u"с ошибками: 2 из 21 отчета не созданы"_s;
    QTest::newRow("letter failed") << 2 << 0 << 2 << 8 << u"failed"_s << when + u"с ошибками: письмо не отправлено"_s;
    QTest::newRow("no connection") << 0 << 0 << 0 << 2 << u"not-run"_s << when + u"с ошибками: код завершения 2"_s;
}

void TestRunHistory::lastRunText()
{
    QFETCH(int, total);
    QFETCH(int, failedEntries);
    QFETCH(int, letter);
    QFETCH(int, exitStatus);
    QFETCH(QString, outcome);
    QFETCH(QString, expected);
    reports::RunRecord r;
    r.start = QDateTime(QDate(2026, 12, 16), QTime(3, 0, 5));
    r.templateName = u"Отчеты"_s;
    r.outcome = outcome;
    r.entriesTotal = total;
    r.entriesMade = total - failedEntries;
    for (int i = 0; i < failedEntries; ++i)
        r.failedEntries.append({reports::RunFailure::Kind::Entry, u"line"_s, QString()});
    r.letterTried = letter != 0;
    r.letterSent = letter == 1;
    if (exitStatus >= 0)
        r.exitStatus = exitStatus;
    QCOMPARE(reports::lastRunText(r), expected);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == u"--writer"_s)
        return runWriter(args.at(2), args.at(3));
    TestRunHistory test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_RunHistory.moc"
