// "/status" over a crafted run history: the states and exit statuses, the first line and its
// performance data, the JSON read back, and the reading from the end (rotated file, torn line,
// chunk boundaries, the cheap look at a line against the whole decoding).
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "reports/RunHistory.h"
#include "reports/RunStatus.h"
#include "tests/support/TestSupport.h"

using namespace Qt::StringLiterals;

namespace {

// Name of the current history file. The rotated copy that the reader also consults is this name
// with ".1" appended, as the tests below write it.
const QString HistoryName = u"TelvarixReportSend.history.jsonl"_s;
// Fixed clock for every query, 17.12.2026 08:00:00. Each age and threshold in the expected texts
// is measured from here.
const QDateTime Now(QDate(2026, 12, 17), QTime(8, 0, 0));

// Builds a time on the same calendar as Now. For example, at(1, 3) is 16.12.2026 03:00:00 and
// at(0, 2, 50) is 17.12.2026 02:50:00.
QDateTime at(int daysBack, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 12, 17).addDays(-daysBack), QTime(hour, minute, 0));
}

// Baseline run record that the other builders alter. It lasts 65 s, holds two made entries and two
// files totalling 3000 bytes, and mails one letter that both recipients accepted. A record with an
// exit status counts as started by the task; one without counts as a window run.
reports::RunRecord run(const QString& name, const QDateTime& start, const QString& outcome, std::optional<int> exitStatus)
{
    reports::RunRecord r;
    r.templateName = name;
    r.start = start;
    r.end = start.addSecs(65);
    // Automatic means the record carries an exit status, so passing std::nullopt yields a window
    // run with startedBy "window".
    r.automatic = exitStatus.has_value();
    r.exitStatus = exitStatus;
    r.startedBy = r.automatic ? u"task"_s : u"window"_s;
    r.outcome = outcome;
    r.entriesTotal = 2;
    r.entriesMade = 2;
    r.files = {{u"a.pdf"_s, 1000}, {u"b.pdf"_s, 2000}};
    r.letterTried = true;
    r.recipients = {u"buh@example.test"_s, u"boss@example.test"_s};
    r.letterSent = true;
    r.letterCount = 1;
    r.letterAccepted = r.recipients;
    return r;
}

reports::RunRecord success(const QString& name, const QDateTime& start)
{
    return run(name, start, u"success"_s, 0);
}

reports::RunRecord partial(const QString& name, const QDateTime& start)
{
    reports::RunRecord r = run(name, start, u"failed"_s, 8);
    r.entriesMade = 1;
    r.files = {{u"a.pdf"_s, 1000}};
    r.failedEntries = {{reports::RunFailure::Kind::Entry, u"Ошибка загрузки отчета с RS /Telvarix/Табель"_s, u"HTTP 500"_s}};
    r.letterAccepted = {u"buh@example.test"_s};
    r.letterRefused = {{u"boss@example.test"_s, u"550 5.1.1 no such user"_s}};
    return r;
}

// Run that could not connect: outcome "not-run", exit status 2, nothing made, no recipients and no
// letter tried, with an error text.
reports::RunRecord noConnection(const QString& name, const QDateTime& start)
{
    reports::RunRecord r = run(name, start, u"not-run"_s, 2);
    r.entriesMade = 0;
    r.files.clear();
    r.letterTried = false;
    r.letterSent = false;
    r.letterCount = 0;
    r.letterAccepted.clear();
    r.recipients.clear();
    r.error = u"Нет подключения к серверу TLX или RS"_s;
    return r;
}

// Interruption built from the no-connection record: exit status 7, outcome "interrupted" and no
// error text.
reports::RunRecord interrupted(const QString& name, const QDateTime& start)
{
    reports::RunRecord r = noConnection(name, start);
    r.exitStatus = 7;
    r.outcome = u"interrupted"_s;
    r.error.clear();
    return r;
}

// Every entry failed: no report was made, so nothing was saved or mailed.
reports::RunRecord nothingMade(const QString& name, const QDateTime& start)
{
    // Starts from a success and then undoes every made report and the letter, keeping exit status
    // 8 and two entry failures.
    reports::RunRecord r = run(name, start, u"failed"_s, 8);
    r.entriesMade = 0;
    r.files.clear();
    r.failedEntries = {{reports::RunFailure::Kind::Entry, u"Ошибка загрузки отчета с RS /Telvarix/Табель"_s, u"HTTP 500"_s},
                       {reports::RunFailure::Kind::Entry, u"Ошибка загрузки отчета с RS /Telvarix/Охрана"_s, u"HTTP 500"_s}};
    r.letterTried = false;
    r.letterSent = false;
    r.letterAccepted.clear();
    return r;
}

// The reports were made, and the server refused the letter's only recipient.
reports::RunRecord onlyRecipientRefused(const QString& name, const QDateTime& start)
{
    // Only one recipient, and the server refused it. The letter was tried, but letterSent is false
    // and nothing was accepted.
    reports::RunRecord r = run(name, start, u"failed"_s, 8);
    r.recipients = {u"boss@example.test"_s};
    r.letterSent = false;
    r.letterCount = 1;
    r.letterAccepted.clear();
    r.letterRefused = {{u"boss@example.test"_s, u"550 5.1.1 no such user"_s}};
    return r;
}

// A start that found the template running: it exits 12 and records that, seconds after the run began.
reports::RunRecord refusedStart(const QString& name, const QDateTime& start)
{
    reports::RunRecord r = noConnection(name, start);
    // End equals start, so this record has zero duration. Exit status 12 with its own error text.
    r.end = start;
    r.exitStatus = 12;
    r.error = u"Шаблон уже выполняется"_s;
    return r;
}

// Joins the records' JSON lines into one history file body. Each toJsonLine result is expected to
// end its own line, since the records are concatenated with nothing in between.
QByteArray lines(const QList<reports::RunRecord>& records)
{
    QByteArray out;
    for (const reports::RunRecord& r : records)
        out += reports::RunHistory::toJsonLine(r);
    return out;
}

// Everything one query produces: the collected report, the query that made it, the text lines, and
// the JSON read back into an object.
struct Answer
{
    reports::StatusReport report;
    reports::StatusQuery query;
    QStringList text;
    QJsonObject json;
};

// Runs one /status query against the folder's history and renders it as text and JSON. An empty
// only asks about every stored template, maxAge nullopt means no --max-age, and lastRuns caps the
// list of recent runs of a single template.
Answer ask(const testsupport::ProgramFolder& folder, const QStringList& stored, const QString& only = QString(),
           std::optional<double> maxAge = std::nullopt, const QStringList& running = {}, int lastRuns = 10)
{
    Answer a;
    a.query.storedTemplates = stored;
    a.query.onlyTemplate = only;
    a.query.maxAgeHours = maxAge;
    a.query.lastRuns = lastRuns;
    a.query.now = Now;
    // The running list is captured by value, so the predicate stays valid after ask returns. A
    // template counts as in progress exactly when its name is in that list.
    a.query.inProgress = [running](const QString& name) { return running.contains(name); };
    a.report = reports::collectStatus(folder.file(HistoryName), a.query);
    a.text = reports::statusLines(a.report, a.query);
    QJsonParseError error{};
    const QByteArray json = reports::statusJson(a.report, a.query);
    a.json = QJsonDocument::fromJson(json, &error).object();
    // The JSON must be exactly one line ending in a newline. A breach only warns, so the test's
    // own comparisons still run and show what went wrong.
    if (error.error != QJsonParseError::NoError || !json.endsWith('\n') || json.count('\n') != 1)
        qWarning("not one JSON line: %s", json.constData());
    return a;
}

} // namespace

// Test cases for the status report. Each slot builds its own ProgramFolder, so no history leaks
// between cases.
class TestRunStatus : public QObject
{
    Q_OBJECT

private slots:
    void states_data();
    void states();
    void firstLineAndPerformanceData();
    void everyTemplateAtOnce();
    void jsonReadsBack();
    void lastRunsOfOneTemplate();
    void unreadableHistory();
    void linesAcrossChunksNewestFirst();
    void cheapLookAgreesWithDecoding_data();
    void cheapLookAgreesWithDecoding();
    void resultWords_data();
    void resultWords();
    void garbageIsNoHistory_data();
    void garbageIsNoHistory();
    void refusedStartIsListedNotJudged();
    void noSemicolonInTheFirstLine();
    void unseenPathIsNoMissingOne();
};

// Every kind of last run, as monitoring must tell them apart: each case's state (its exit status) and a phrase of its reason.
void TestRunStatus::states_data()
{
    // Rotated and current are raw contents of the ".1" file and the current file. An empty value
    // leaves that file absent.
    QTest::addColumn<QByteArray>("rotated");
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QString>("only");
    QTest::addColumn<double>("maxAge"); // 0: none
    QTest::addColumn<QStringList>("running");
    // Expected overall state as its exit status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN, as
    // states() checks against the JSON exitStatus.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason");

    const QString a = u"Ежедневная"_s;
    // The last run decides. An older partial run followed by a newer success reports the success.
    QTest::newRow("success") << QByteArray() << lines({partial(a, at(1, 3)), success(a, at(0, 3))}) << a << 24.0 << QStringList()
                             << 0 << u"Успешно 17.12.2026 03:00:00"_s;
    // The last success, on 16.12 at 03:01:05, is within 48 h, so the age rule adds nothing and the
    // partial run's warning stands.
    QTest::newRow("partial (8)") << QByteArray() << lines({success(a, at(1, 3)), partial(a, at(0, 3))}) << a << 48.0
                                 << QStringList() << 1 << u"С ошибками 17.12.2026 03:00:00, код 8"_s;
    QTest::newRow("failure (2)") << QByteArray() << lines({success(a, at(1, 3)), noConnection(a, at(0, 3))}) << a << 0.0
                                 << QStringList() << 2 << u"Нет подключения 17.12.2026 03:00:00, код 2"_s;
    // Only another template ran. Without --max-age a never-run template is still OK.
    QTest::newRow("no run") << QByteArray() << lines({success(u"Другой"_s, at(0, 3))}) << a << 0.0 << QStringList() << 0
                            << u"не запускался"_s;
    // No history at all, but with --max-age a template that never ran is critical.
    QTest::newRow("no run, --max-age") << QByteArray() << QByteArray() << a << 24.0 << QStringList() << 2 << u"не запускался"_s;
    // The success ended 15.12 at 03:01:05 and the query is at 17.12 08:00:00, which is 2 days 4 h
    // 58 min later and beyond 24 h. The hours are shown whole, as "4 ч".
    QTest::newRow("too old") << QByteArray() << lines({success(a, at(2, 3))}) << a << 24.0 << QStringList() << 2
                             << u"последний успешный запуск 2 сут 4 ч назад, дольше 24 ч"_s;
    QTest::newRow("old, no --max-age") << QByteArray() << lines({success(a, at(2, 3))}) << a << 0.0 << QStringList() << 0
                                       << u"Успешно 15.12.2026 03:00:00"_s;
    // With --max-age, a history holding only partial runs has no whole success to measure an age
    // from, so the state is critical.
    QTest::newRow("never whole, --max-age") << QByteArray() << lines({partial(a, at(0, 3))}) << a << 24.0 << QStringList() << 2
                                            << u"успешных запусков в истории нет"_s;
    QTest::newRow("interrupted (7)") << QByteArray() << lines({success(a, at(1, 3)), interrupted(a, at(0, 3))}) << a << 0.0
                                     << QStringList() << 2 << u"Прервано 17.12.2026 03:00:00, код 7"_s;
    // The predicate reports the template as running, and the summary says so with state OK.
    QTest::newRow("in progress (held lock)")
        << QByteArray() << lines({success(a, at(1, 3))}) << a << 36.0 << QStringList{a} << 0 << u"выполняется сейчас"_s;
    // A record cut off mid-write at the file's end is skipped, and the complete line before it
    // still decides.
    QTest::newRow("torn last line (kill -9)")
        << QByteArray() << lines({success(a, at(0, 3))}) + R"({"copies":{"done":0,"failed":0},"end":"2026-12-17T04:0)" << a
        << 24.0 << QStringList() << 0 << u"Успешно 17.12.2026 03:00:00"_s;
    // A torn line in the middle of the file is passed over, and the newer record after it is still
    // found.
    QTest::newRow("torn line, then a run") << QByteArray()
                                           << lines({success(a, at(1, 3))}) + "{\"copies\":{\"do\n" +
                                                  lines({noConnection(a, at(0, 3))})
                                           << a << 0.0 << QStringList() << 2 << u"Нет подключения 17.12.2026"_s;
    // The asked template appears only in the rotated file, and its success there is found even
    // though the current file holds only another template's failure.
    QTest::newRow("rotated .1") << lines({success(a, at(0, 2)), success(u"Другой"_s, at(0, 2))})
                                << lines({noConnection(u"Другой"_s, at(0, 3))}) << a << 24.0 << QStringList() << 0
                                << u"Успешно 17.12.2026 02:00:00"_s;
    // The success sits in .1, but the newer partial run in the current file is the last run,
    // giving a warning.
    QTest::newRow("success only in .1") << lines({success(a, at(0, 1))}) << lines({partial(a, at(0, 3))}) << a << 24.0
                                        << QStringList() << 1 << u"С ошибками"_s;
    // A name that is in the history but not among the stored templates is unknown, state 3.
    QTest::newRow("unknown template") << QByteArray() << lines({success(u"Удаленный"_s, at(0, 3))}) << u"Удаленный"_s << 0.0
                                      << QStringList() << 3 << u"нет шаблона «Удаленный»"_s;
    // Names are compared with case. The reason points to the stored name that differs only by
    // letter case.
    QTest::newRow("letter case") << QByteArray() << lines({success(a, at(0, 3))}) << u"ежедневная"_s << 0.0 << QStringList() << 3
                                 << u"есть шаблон «Ежедневная»: имена шаблонов различают регистр"_s;
    // Exit status 8 as for a partial run, but nothing was made or sent, so the state is critical
    // rather than a warning.
    QTest::newRow("every entry failed (8)") << QByteArray() << lines({success(a, at(1, 3)), nothingMade(a, at(0, 3))}) << a << 0.0
                                            << QStringList() << 2
                                            << u"С ошибками 17.12.2026 03:00:00, код 8, ничего не отправлено"_s;
    // The letter was tried but its only recipient refused it, so nothing went and the state is
    // critical.
    QTest::newRow("the only recipient refused (8)")
        << QByteArray() << lines({success(a, at(1, 3)), onlyRecipientRefused(a, at(0, 3))}) << a << 0.0 << QStringList() << 2
        << u"ничего не отправлено"_s;
    // The refused start at 03:00:04 is the newest line, but it does not replace the 03:00 success
    // as the last run. The summary reports that success and adds that the template is running.
    QTest::newRow("a refused start during a run")
        << QByteArray() << lines({success(a, at(1, 3)), success(a, at(0, 3)), refusedStart(a, at(0, 3).addSecs(4))}) << a << 26.0
        << QStringList{a} << 0 << u"Успешно 17.12.2026 03:00:00, выполняется сейчас"_s;
    // A history holding only refused starts reads as never run.
    QTest::newRow("refused starts only") << QByteArray() << lines({refusedStart(a, at(0, 3))}) << a << 0.0 << QStringList() << 0
                                         << u"не запускался"_s;
    // The run's own failure record comes after the refused start in the file, written when the run
    // ended, and it decides the state.
    QTest::newRow("a refused start, then the run's failure")
        << QByteArray() << lines({success(a, at(1, 3)), refusedStart(a, at(0, 3).addSecs(4)), noConnection(a, at(0, 3))}) << a
        << 0.0 << QStringList() << 2 << u"Нет подключения 17.12.2026 03:00:00, код 2"_s;
    // A window run has no exit status. Its partial result still gives a warning, and its time of
    // 14:00 is the one reported.
    reports::RunRecord window = partial(a, at(0, 14));
    window.automatic = false;
    window.exitStatus.reset();
    window.startedBy = u"window"_s;
    QTest::newRow("window run failed") << QByteArray() << lines({success(a, at(0, 3)), window}) << a << 24.0 << QStringList() << 1
                                       << u"С ошибками 17.12.2026 14:00:00"_s;
    // The same window run with no letter sent turns critical, with "ничего не отправлено" added.
    window.letterSent = false;
    window.letterAccepted.clear();
    window.letterRefused.clear();
    QTest::newRow("window run, no letter went")
        << QByteArray() << lines({success(a, at(0, 3)), window}) << a << 24.0 << QStringList() << 2
        << u"С ошибками 17.12.2026 14:00:00, ничего не отправлено"_s;
}

// Data-driven check of every states_data row. It compares the overall state, the reason phrase,
// the first line's prefix, the JSON status and exit status, and the running flag of the first
// template.
void TestRunStatus::states()
{
    QFETCH(QByteArray, rotated);
    QFETCH(QByteArray, current);
    QFETCH(QString, only);
    QFETCH(double, maxAge);
    QFETCH(QStringList, running);
    QFETCH(int, state);
    QFETCH(QString, reason);

    testsupport::ProgramFolder folder;
    // Files are written only for non-empty columns, so the rows with no history really have no
    // file to open.
    if (!rotated.isEmpty())
        folder.write(HistoryName + u".1"_s, rotated);
    if (!current.isEmpty())
        folder.write(HistoryName, current);
    // A maxAge of 0 in the data means no --max-age. Both test templates are always stored.
    const Answer a =
        ask(folder, {u"Ежедневная"_s, u"Другой"_s}, only, maxAge > 0 ? std::optional(maxAge) : std::nullopt, running);
    QCOMPARE(int(a.report.state), state);
    QVERIFY2(a.report.summary.contains(reason), qPrintable(a.report.summary));
    const QString first = a.text.constFirst();
    QVERIFY2(first.startsWith(u"TELVARIX "_s + reports::monitorStateName(a.report.state) + u" - "_s), qPrintable(first));
    QCOMPARE(a.json.value(u"exitStatus"_s).toInt(), state);
    QCOMPARE(a.json.value(u"status"_s).toString(), reports::monitorStateName(a.report.state));
    QCOMPARE(a.json.value(u"templates"_s).toArray().at(0).toObject().value(u"running"_s).toBool(), !running.isEmpty());
}

// Exact first lines, with their Nagios-style performance data, for a success, a partial run and no
// run.
void TestRunStatus::firstLineAndPerformanceData()
{
    testsupport::ProgramFolder folder;
    folder.write(HistoryName, lines({success(u"Ежедневная"_s, at(0, 3))}));
    Answer a = ask(folder, {u"Ежедневная"_s}, u"Ежедневная"_s, 24.0);
    // Ended 03:01:05, asked at 08:00:00.
    QCOMPARE(a.text.constFirst(), u"TELVARIX OK - Ежедневная: Успешно 17.12.2026 03:00:00 | age=17935s;;86400;0 "
                                  "duration=65s;;;0 bytes=3000B;;;0"_s);

    // A refused address: the letter went, but not whole; bytes count what went.
    folder.write(HistoryName, lines({partial(u"Ежедневная"_s, at(0, 3))}));
    a = ask(folder, {u"Ежедневная"_s}, u"Ежедневная"_s);
    // Without --max-age no age figure appears here. Only the 1000 bytes of a.pdf count, since the
    // partial run made that file alone.
    QCOMPARE(a.text.constFirst(), u"TELVARIX WARNING - Ежедневная: С ошибками 17.12.2026 03:00:00, код 8 | "
                                  "duration=65s;;;0 bytes=1000B;;;0"_s);
    // Tab-separated row of the template under a header row of the same column count. The refused
    // address carries its server reply in parentheses.
    const QStringList row = a.text.at(2).split(u'\t');
    QCOMPARE(a.text.at(1).split(u'\t').size(), row.size());
    QCOMPARE(row,
             (QStringList{u"Ежедневная"_s, u"WARNING"_s, u"17.12.2026 03:00:00"_s, u"задание"_s, u"С ошибками"_s, u"8"_s, u"1"_s,
                          u"buh@example.test"_s, u"boss@example.test (550 5.1.1 no such user)"_s, u"не было"_s, u"—"_s}));

    // No run at all.
    folder.write(HistoryName, QByteArray());
    // An empty history with a 1.5 h --max-age gives a critical first line that has no performance
    // data.
    a = ask(folder, {u"Ежедневная"_s}, u"Ежедневная"_s, 1.5);
    QCOMPARE(a.text.constFirst(), u"TELVARIX CRITICAL - Ежедневная: не запускался"_s);

    // A "|" of a name or a reply never starts the performance data early.
    reports::RunRecord piped = partial(u"A|B"_s, at(0, 3));
    piped.letterRefused = {{u"x@example.test"_s, u"550 a|b"_s}};
    folder.write(HistoryName, lines({piped}));
    a = ask(folder, {u"A|B"_s}, u"A|B"_s);
    for (const QString& line : a.text)
        QCOMPARE(line.count(u'|'), line == a.text.constFirst() ? 1 : 0);
}

// Overall state and summary across all stored templates. Ежедневная is OK, Табель is a warning
// from its 04:00 partial run, Эвакуация is too old, and Новый never ran, so there are two critical
// and the overall state is critical.
void TestRunStatus::everyTemplateAtOnce()
{
    testsupport::ProgramFolder folder;
    folder.write(HistoryName,
                 lines({success(u"Ежедневная"_s, at(0, 3)), success(u"Табель"_s, at(0, 1)), partial(u"Табель"_s, at(0, 4)),
                        success(u"Эвакуация"_s, at(3, 3)), success(u"Удаленный"_s, at(0, 5))}));
    const QStringList stored{u"Ежедневная"_s, u"Табель"_s, u"Эвакуация"_s, u"Новый"_s};
    Answer a = ask(folder, stored, QString(), 24.0);
    QCOMPARE(a.report.state, reports::MonitorState::Critical);
    QCOMPARE(a.report.summary, u"шаблонов 4: в порядке 1, предупреждений 1, критичных 2. "
                               "Табель: С ошибками 17.12.2026 04:00:00, код 8. "
                               "Эвакуация: Успешно 14.12.2026 03:00:00, последний успешный запуск 3 сут 4 ч назад, дольше 24 ч. "
                               "Новый: не запускался"_s);
    // Each label is quoted and prefixed with its template's name. Табель's age, 25135 s, counts
    // from its 01:00 success ending at 01:01:05, not from the 04:00 partial run. Эвакуация's age
    // is 3 × 86400 + 17935 = 277135 s. Новый has no figures.
    QVERIFY(a.text.constFirst().endsWith(u" | 'Ежедневная age'=17935s;;86400;0 'Ежедневная duration'=65s;;;0 "
                                         "'Ежедневная bytes'=3000B;;;0 'Табель age'=25135s;;86400;0 'Табель duration'=65s;;;0 "
                                         "'Табель bytes'=1000B;;;0 'Эвакуация age'=277135s;;86400;0 "
                                         "'Эвакуация duration'=65s;;;0 'Эвакуация bytes'=3000B;;;0"_s));
    // A header and one row per stored template, in the settings file's order; a template no longer
    // stored is not shown.
    QCOMPARE(a.text.size(), 2 + stored.size());
    // Row i + 2 belongs to stored template i. The first two lines are the summary line and the
    // header.
    for (qsizetype i = 0; i < stored.size(); ++i)
        QCOMPARE(a.text.at(2 + i).section(u'\t', 0, 0), stored.at(i));
    QVERIFY(!a.text.join(u'\n').contains(u"Удаленный"_s));
    QCOMPARE(a.json.value(u"templates"_s).toArray().size(), stored.size());

    // Without --max-age the old success is fine, and the never-run template too.
    a = ask(folder, stored);
    QCOMPARE(a.report.state, reports::MonitorState::Warning);

    // No templates stored.
    a = ask(folder, {});
    QCOMPARE(a.text, QStringList{u"TELVARIX OK - шаблонов нет"_s});
}

// Field by field check of the JSON for one template with a partial last run and an older success.
void TestRunStatus::jsonReadsBack()
{
    testsupport::ProgramFolder folder;
    reports::RunRecord last = partial(u"Табель"_s, at(0, 3));
    last.startedBy.clear(); // an older record: how it was started is not known
    folder.write(HistoryName, lines({success(u"Табель"_s, at(1, 3)), last}));
    // Asks for up to 5 recent runs, but only 2 exist, so the runs array holds 2.
    const Answer a = ask(folder, {u"Табель"_s}, u"Табель"_s, 48.0, {}, 5);
    const QJsonObject& o = a.json;
    QCOMPARE(o.value(u"status"_s).toString(), u"WARNING"_s);
    QCOMPARE(o.value(u"exitStatus"_s).toInt(), 1);
    QCOMPARE(o.value(u"summary"_s).toString(), a.report.summary);
    // Problem is null because the history was readable.
    QVERIFY(o.value(u"problem"_s).isNull());
    QCOMPARE(QDateTime::fromString(o.value(u"checkedAt"_s).toString(), Qt::ISODate), Now);
    QCOMPARE(o.value(u"maxAgeHours"_s).toDouble(), 48.0);
    QCOMPARE(o.value(u"history"_s).toString(), QDir::toNativeSeparators(folder.file(HistoryName)));
    QCOMPARE(o.value(u"performanceData"_s).toString(), reports::performanceData(a.report, a.query));
    const QJsonObject t = o.value(u"templates"_s).toArray().at(0).toObject();
    QCOMPARE(t.value(u"name"_s).toString(), u"Табель"_s);
    QCOMPARE(t.value(u"stored"_s).toBool(), true);
    QCOMPARE(t.value(u"status"_s).toString(), u"WARNING"_s);
    QCOMPARE(t.value(u"running"_s).toBool(), false);
    // The success at 16.12 03:00 ended at 03:01:05, one day and 17935 s before the query.
    QCOMPARE(t.value(u"secondsSinceSuccess"_s).toDouble(), 86400.0 + 17935);
    const QJsonObject run = t.value(u"lastRun"_s).toObject();
    QCOMPARE(QDateTime::fromString(run.value(u"start"_s).toString(), Qt::ISODate), at(0, 3));
    QCOMPARE(run.value(u"durationSeconds"_s).toDouble(), 65.0);
    QVERIFY(run.value(u"startedBy"_s).isNull());
    // Mode follows the presence of an exit status, so it is "automatic" even though startedBy was
    // cleared.
    QCOMPARE(run.value(u"mode"_s).toString(), u"automatic"_s);
    QCOMPARE(run.value(u"outcome"_s).toString(), u"failed"_s);
    QCOMPARE(run.value(u"result"_s).toString(), u"with-errors"_s);
    QCOMPARE(run.value(u"resultText"_s).toString(), u"С ошибками"_s);
    QCOMPARE(run.value(u"exitStatus"_s).toInt(), 8);
    QCOMPARE(run.value(u"wholeSuccess"_s).toBool(), false);
    QCOMPARE(run.value(u"entries"_s).toObject().value(u"made"_s).toInt(), 1);
    QCOMPARE(run.value(u"letterDue"_s).toBool(), true);
    QCOMPARE(run.value(u"letterSent"_s).toBool(), true);
    QCOMPARE(run.value(u"letters"_s).toInt(), 1);
    QCOMPARE(run.value(u"accepted"_s).toArray(), QJsonArray{u"buh@example.test"_s});
    QCOMPARE(run.value(u"refused"_s).toArray().at(0).toObject().value(u"reply"_s).toString(), u"550 5.1.1 no such user"_s);
    // Only the made file, a.pdf at 1000 bytes, counts as mailed.
    QCOMPARE(run.value(u"bytesMailed"_s).toDouble(), 1000.0);
    QVERIFY(run.value(u"error"_s).isNull());
    const QJsonObject good = t.value(u"lastSuccess"_s).toObject();
    QCOMPARE(good.value(u"startedBy"_s).toString(), u"task"_s);
    QCOMPARE(good.value(u"wholeSuccess"_s).toBool(), true);
    QCOMPARE(t.value(u"runs"_s).toArray().size(), 2);

    // Every template: no "runs".
    const Answer all = ask(folder, {u"Табель"_s});
    QVERIFY(!all.json.value(u"templates"_s).toArray().at(0).toObject().contains(u"runs"_s));
}

// Newest-first list of recent runs for one template, reaching into the rotated file. Days 30 to 16
// sit in ".1" and days 15 to 0 in the current file, with partial runs on odd days for А. Б's runs
// are interleaved and must be left out.
void TestRunStatus::lastRunsOfOneTemplate()
{
    testsupport::ProgramFolder folder;
    QList<reports::RunRecord> older;
    QList<reports::RunRecord> newer;
    for (int day = 30; day > 15; --day)
        older << success(u"А"_s, at(day, 3)) << success(u"Б"_s, at(day, 4));
    for (int day = 15; day >= 0; --day)
        newer << (day % 2 ? partial(u"А"_s, at(day, 3)) : success(u"А"_s, at(day, 3))) << success(u"Б"_s, at(day, 4));
    folder.write(HistoryName + u".1"_s, lines(older));
    folder.write(HistoryName, lines(newer));
    Answer a = ask(folder, {u"А"_s, u"Б"_s}, u"А"_s);
    // With the default limit of 10, the newest ten runs of А are days 0 to 9 at 03:00, in that
    // order.
    QCOMPARE(a.report.templates.constFirst().runs.size(), 10);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(a.report.templates.constFirst().runs.at(i).start, at(i, 3));
    const qsizetype header = a.text.indexOf(u"Последние запуски: 10"_s);
    QVERIFY(header > 0);
    // The header is followed by one more line and then ten run rows, which end the output.
    QCOMPARE(a.text.size(), header + 2 + 10);
    // Day 0 is even, so its run is a success: automatic, exit 0, one letter.
    QVERIFY(a.text.at(header + 2).startsWith(u"17.12.2026 03:00:00\tзадание\tУспешно\t0\t1\t"_s));
    // Day 1 is odd, so its run is partial: 65 s and 1000 bytes.
    QVERIFY(a.text.at(header + 3).contains(u"\t65\t1000\t—"_s));

    // Across the rotated file.
    a = ask(folder, {u"А"_s}, u"А"_s, std::nullopt, {}, 20);
    QCOMPARE(a.report.templates.constFirst().runs.size(), 20);
    QCOMPARE(a.report.templates.constFirst().runs.last().start, at(19, 3));
    // A limit of 0 lists no runs but still finds the last run.
    a = ask(folder, {u"А"_s}, u"А"_s, std::nullopt, {}, 0);
    QVERIFY(a.report.templates.constFirst().runs.isEmpty());
    QVERIFY(a.report.templates.constFirst().lastRun);
}

// A folder at the history's path is unreadable history. The result is UNKNOWN with exit status 3,
// a single line naming the path, and an empty templates array, whether one or all templates are
// asked about.
void TestRunStatus::unreadableHistory()
{
    testsupport::ProgramFolder folder;
    QVERIFY(QDir(folder.path()).mkdir(HistoryName));
    for (const QString& only : {QString(), u"А"_s}) {
        const Answer a = ask(folder, {u"А"_s}, only);
        QCOMPARE(a.report.state, reports::MonitorState::Unknown);
        QCOMPARE(a.text, QStringList{u"TELVARIX UNKNOWN - история запусков не читается: "_s +
                                     QDir::toNativeSeparators(folder.file(HistoryName)) + u": это папка, а не файл"_s});
        QCOMPARE(a.json.value(u"exitStatus"_s).toInt(), 3);
        QCOMPARE(a.json.value(u"problem"_s).toString(), a.report.problem);
        QVERIFY(a.json.value(u"templates"_s).toArray().isEmpty());
    }
    // Even with no template to ask about.
    QCOMPARE(ask(folder, {}).report.state, reports::MonitorState::Unknown);

    // A missing history is no runs, not an unknown.
    testsupport::ProgramFolder fresh;
    QCOMPARE(ask(fresh, {u"А"_s}).report.state, reports::MonitorState::Ok);
    QVERIFY(!QFileInfo::exists(fresh.file(HistoryName)));

    // Unknown report built from an argument error message. Its first line is just the message
    // after the UNKNOWN prefix.
    const reports::StatusReport bad = reports::unknownReport(u"--max-age: нет значения"_s);
    QCOMPARE(reports::statusFirstLine(bad, {}), u"TELVARIX UNKNOWN - --max-age: нет значения"_s);
}

// Lines that straddle the 1 MiB chunks, a file without a last line end, and a file with one line only:
// read from the end, they are the lines of the file in reverse.
void TestRunStatus::linesAcrossChunksNewestFirst()
{
    // Lines from 0 to 996 bytes long, totalling just over 3 MiB, so many lines straddle chunk
    // boundaries. Expected is built by prepending, so it lists the lines in reverse.
    testsupport::ProgramFolder folder;
    QByteArrayList expected;
    QByteArray current;
    for (int i = 0; current.size() < 3 * 1024 * 1024 + 1000; ++i) {
        QByteArray line = QByteArray::number(i) + ' ' + QByteArray(i % 997, 'x');
        current += line + '\n';
        expected.prepend(line);
    }
    // The final line has no newline and must still come first.
    current += "last, without its end";
    expected.prepend("last, without its end");
    folder.write(HistoryName, current);
    // The rotated file is read after the current one. Its empty line yields nothing, so only
    // "only" is appended.
    folder.write(HistoryName + u".1"_s, "only\n\n");
    expected << "only";
    QByteArrayList got;
    reports::HistoryTail(folder.file(HistoryName)).scanBackward([&got](QByteArrayView line) {
        got << line.toByteArray();
        return true;
    });
    QCOMPARE(got.size(), expected.size());
    QVERIFY(got == expected);

    // Stopping early reads no further.
    int seen = 0;
    // The callback returns true for the first two lines and false for the third. Returning false
    // ends the scan, so exactly 3 lines are seen.
    reports::HistoryTail(folder.file(HistoryName)).scanBackward([&seen](QByteArrayView) { return ++seen < 3; });
    QCOMPARE(seen, 3);
}

// Lines on which the cheap look is compared with full decoding: program output, odd spacing and
// key order, nested or quoted look-alike keys, escapes, duplicate keys, and several malformed or
// incomplete forms.
void TestRunStatus::cheapLookAgreesWithDecoding_data()
{
    QTest::addColumn<QByteArray>("line");
    // A name holding a quote, a backslash and a slash exercises escaping in the written line.
    const reports::RunRecord r = partial(u"Шаблон \"в кавычках\" \\ и /"_s, at(0, 3));
    QTest::newRow("written by the program") << reports::RunHistory::toJsonLine(r).trimmed();
    QTest::newRow("success") << reports::RunHistory::toJsonLine(success(u"А"_s, at(0, 3))).trimmed();
    QTest::newRow("blanks") << QByteArray(
        R"( { "start" : "2026-12-17T03:00:00+03:00" , "template" : "А" , "outcome" : "success" } )");
    QTest::newRow("template first") << QByteArray(R"({"template":"А","start":"2026-12-17T03:00:00+03:00","outcome":"failed"})");
    // Only the top-level "template" key names the record. The nested objects and the array element
    // must not be taken for it.
    QTest::newRow("nested key named template") << QByteArray(
        R"({"letter":{"template":"Б","x":["template",{"template":"В"}]},"start":"2026-12-17T03:00:00+03:00","template":"А"})");
    QTest::newRow("key inside a string") << QByteArray(
        R"({"error":"\"template\":\"Б\"","start":"2026-12-17T03:00:00+03:00","template":"А"})");
    // The escaped name decodes to "А" followed by a newline, and the escaped outcome decodes to
    // "success". The cheap look may decline these, but must not answer otherwise.
    QTest::newRow("escaped value") << QByteArray(
        R"({"start":"2026-12-17T03:00:00+03:00","template":"\u0410\n","outcome":"succ\u0065ss"})");
    QTest::newRow("escaped key") << QByteArray(
        R"({"start":"2026-12-17T03:00:00+03:00","templ\u0061te":"А","outcome":"success"})");
    // Whichever duplicate the decoding keeps, the cheap look must match it or decline.
    QTest::newRow("duplicate keys") << QByteArray(
        R"({"start":"2026-12-17T03:00:00+03:00","template":"А","template":"Б","outcome":"failed","outcome":"success"})");
    QTest::newRow("no outcome") << QByteArray(R"({"start":"2026-12-17T03:00:00+03:00","template":"А"})");
    QTest::newRow("number as template") << QByteArray(R"({"start":"2026-12-17T03:00:00+03:00","template":5})");
    QTest::newRow("torn") << QByteArray(R"({"start":"2026-12-17T03:00:00+03:00","template":"А","outcome":"succ)");
    QTest::newRow("garbage after") << QByteArray(R"({"start":"2026-12-17T03:00:00+03:00","template":"А"} x)");
    QTest::newRow("array") << QByteArray(R"(["template","А"])");
    QTest::newRow("empty object") << QByteArray("{}");
}

// The look without decoding may say "cannot tell", never something the decoding contradicts.
void TestRunStatus::cheapLookAgreesWithDecoding()
{
    // The check runs one way only. A name from templateOf must equal the decoded one whenever both
    // exist. maySucceed must be true for every decoded success, but may also be true for lines
    // that are not successes.
    QFETCH(QByteArray, line);
    const std::optional<reports::RunRecord> decoded = reports::RunHistory::fromJsonLine(line);
    const std::optional<QString> name = reports::HistoryTail::templateOf(line);
    if (decoded && name)
        QCOMPARE(*name, decoded->templateName);
    if (decoded && decoded->outcome == u"success")
        QVERIFY(reports::HistoryTail::maySucceed(line));
}

// The row number selects a record variant in resultWords. The expected word and whole-success flag
// go with it.
void TestRunStatus::resultWords_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("whole");
    QTest::newRow("success") << 0 << u"Успешно"_s << true;
    QTest::newRow("partial") << 1 << u"С ошибками"_s << false;
    QTest::newRow("no connection") << 2 << u"Нет подключения"_s << false;
    QTest::newRow("interrupted") << 3 << u"Прервано"_s << false;
    QTest::newRow("window, closed") << 4 << u"Прервано"_s << false;
    QTest::newRow("RS logon missing") << 5 << u"Нет подключения"_s << false;
    QTest::newRow("success, but an address refused") << 6 << u"Успешно"_s << false;
    QTest::newRow("no letter due") << 7 << u"Успешно"_s << true;
}

// Starts from a success. Row 0 and any unlisted row keep it unchanged.
void TestRunStatus::resultWords()
{
    QFETCH(int, row);
    QFETCH(QString, word);
    QFETCH(bool, whole);
    reports::RunRecord r = success(u"А"_s, at(0, 3));
    switch (row) {
    case 1:
        r = partial(u"А"_s, at(0, 3));
        break;
    case 2:
        r = noConnection(u"А"_s, at(0, 3));
        break;
    case 3:
        r = interrupted(u"А"_s, at(0, 3));
        break;
    case 4:
        // A window run (no exit status) ending as "interrupted" also gets the word "Прервано".
        r = run(u"А"_s, at(0, 3), u"interrupted"_s, std::nullopt);
        break;
    case 5:
        // A failed window run whose error concerns the RS logon data is reported as "Нет
        // подключения".
        r = run(u"А"_s, at(0, 3), u"failed"_s, std::nullopt);
        r.error = u"Ошибка данных для подключения к RS"_s;
        break;
    case 6:
        // One refused address keeps the word "Успешно" but makes the run not a whole success.
        r.letterRefused = {{u"x@example.test"_s, u"550"_s}};
        break;
    case 7:
        // When no letter was tried, a success is still whole.
        r.letterTried = false;
        break;
    default:
        break;
    }
    QCOMPARE(reports::runResultWord(reports::runResultOf(r)), word);
    QCOMPARE(reports::isWholeSuccess(r), whole);
}

// A history that is there but holds no record is no history of "never ran"; skipped lines are counted.
void TestRunStatus::garbageIsNoHistory_data()
{
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("skipped");
    const QString a = u"Ежедневная"_s;
    // "{\"start\":1}" is valid JSON but not a run record, so it counts as one of the three skipped
    // lines.
    QTest::newRow("garbage") << QByteArray("not json\n{\"start\":1}\n\x01\x02\n") << QStringList{a} << 3 << 3;
    QTest::newRow("garbage, no templates") << QByteArray("<html>\n") << QStringList() << 3 << 1;
    QTest::newRow("another program's JSON") << QByteArray(R"({"template":"Ежедневная","outcome":"success"})") << QStringList{a}
                                            << 3 << 1;
    // A torn line after a valid record does not make the history unknown. It is only counted.
    QTest::newRow("a torn line after a record") << lines({success(a, at(0, 3))}) + "{\"copies\":{" << QStringList{a} << 0 << 1;
    QTest::newRow("garbage before a record") << "junk\n" + lines({success(a, at(0, 3))}) << QStringList{a, u"Новый"_s} << 0 << 1;
    // Empty lines are neither records nor unreadable lines.
    QTest::newRow("empty lines only") << QByteArray("\n\n") << QStringList{a} << 0 << 0;
}

void TestRunStatus::garbageIsNoHistory()
{
    QFETCH(QByteArray, current);
    QFETCH(QStringList, stored);
    QFETCH(int, state);
    QFETCH(int, skipped);
    testsupport::ProgramFolder folder;
    folder.write(HistoryName, current);
    // Each case is asked for all templates and for the first stored one. With no stored templates,
    // only the all-templates query is made.
    for (const QString& only : stored.isEmpty() ? QStringList{QString()} : QStringList{QString(), stored.constFirst()}) {
        const Answer a = ask(folder, stored, only);
        QCOMPARE(int(a.report.state), state);
        // With no readable record, the summary names the path and the skip count. Otherwise the
        // count appears in the JSON, and as a text line only when it is non-zero.
        if (state == 3 && skipped > 0) {
            QCOMPARE(a.report.summary, u"история запусков не читается: "_s + QDir::toNativeSeparators(folder.file(HistoryName)) +
                                           u": ни одной читаемой записи, нечитаемых строк: "_s + QString::number(skipped));
        } else {
            QCOMPARE(a.json.value(u"unreadableLines"_s).toInt(), skipped);
            QCOMPARE(a.text.contains(u"Нечитаемых строк истории пропущено: "_s + QString::number(skipped)), skipped > 0);
        }
    }
}

// A start refused as the template was running stays in the list of runs, and nothing else comes from it.
void TestRunStatus::refusedStartIsListedNotJudged()
{
    // A history of two successes followed by a refused start four seconds into the second, asked
    // while the template runs.
    testsupport::ProgramFolder folder;
    const QString a = u"Ежедневная"_s;
    folder.write(HistoryName, lines({success(a, at(1, 3)), success(a, at(0, 3)), refusedStart(a, at(0, 3).addSecs(4))}));
    const Answer answer = ask(folder, {a}, a, 26.0, {a}, 3);
    const QJsonObject t = answer.json.value(u"templates"_s).toArray().at(0).toObject();
    QCOMPARE(t.value(u"status"_s).toString(), u"OK"_s);
    QCOMPARE(QDateTime::fromString(t.value(u"lastRun"_s).toObject().value(u"start"_s).toString(), Qt::ISODate), at(0, 3));
    const QJsonArray runs = t.value(u"runs"_s).toArray();
    QCOMPARE(runs.size(), 3);
    // Runs are newest first, so the refused start heads the list with exit status 12 and its own
    // result.
    QCOMPARE(runs.at(0).toObject().value(u"exitStatus"_s).toInt(), 12);
    QCOMPARE(runs.at(0).toObject().value(u"result"_s).toString(), u"refused-start"_s);
    QCOMPARE(runs.at(0).toObject().value(u"resultText"_s).toString(), u"Пропущен: уже выполнялся"_s);
    const qsizetype header = answer.text.indexOf(u"Последние запуски: 3"_s);
    QVERIFY(header > 0);
    // Columns 2 and 3 of the newest run row hold its result text and exit status.
    QCOMPARE(answer.text.at(header + 2).section(u'\t', 2, 3), u"Пропущен: уже выполнялся\t12"_s);
    QCOMPARE(answer.text.at(2).section(u'\t', 4, 5), u"Успешно\t0"_s); // the template's row: its last run

    // The history's own readers skip it too: a run started by hand holds the template, and the task's
    // start at 03:00 is refused. The task page's "Итог" then has no run of that task to show.
    folder.write(HistoryName, lines({success(a, at(0, 2, 50)), refusedStart(a, at(0, 3).addSecs(1))}));
    const reports::RunHistory history(folder.file(HistoryName));
    // RunHistory's last run skips the refused start and stays the 02:50 run.
    QCOMPARE(history.lastRuns().value(a).start, at(0, 2, 50));
    // No run is reported for the 03:00 start, because the refused start is not counted as one.
    QVERIFY(!history.runStartedAt(a, at(0, 3)).has_value());
    // The refused start is still one of the two records returned by runs().
    QCOMPARE(history.runs().size(), 2);
}

// Nagios writes a ";" of the summary as ":": the first line has none before its performance data.
void TestRunStatus::noSemicolonInTheFirstLine()
{
    // A ';' in a template name, together with a second template so the all-templates line has
    // several entries.
    testsupport::ProgramFolder folder;
    reports::RunRecord odd = partial(u"Склад;Охрана"_s, at(0, 3));
    folder.write(HistoryName, lines({odd, noConnection(u"Табель"_s, at(0, 4))}));
    for (const QString& only : {QString(), u"Склад;Охрана"_s}) {
        const Answer a = ask(folder, {u"Склад;Охрана"_s, u"Табель"_s}, only);
        // The summary is the first line up to the performance-data separator. In it the name's ';'
        // must have become ','.
        const QString summary = a.text.constFirst().section(u" | "_s, 0, 0);
        QVERIFY2(!summary.contains(u';'), qPrintable(summary));
        QVERIFY2(summary.contains(u"Склад,Охрана"_s), qPrintable(summary));
        // In the performance data ";" only separates a value from its thresholds.
        if (only.isEmpty())
            QVERIFY2(a.text.constFirst().contains(u" 'Склад_Охрана duration'=65s;;;0 "_s), qPrintable(a.text.constFirst()));
    }
}

// A file or folder /status may not look at is not taken for a missing one.
void TestRunStatus::unseenPathIsNoMissingOne()
{
    testsupport::ProgramFolder folder;
    QCOMPARE(reports::lookAt(folder.file(u"none"_s)).exists, false);
    QVERIFY(reports::lookAt(folder.file(u"none"_s)).denied.isEmpty());
    QVERIFY(reports::lookAt(folder.file(u"none/deeper"_s)).denied.isEmpty());
    folder.write(u"file"_s, "x");
    QVERIFY(reports::lookAt(folder.file(u"file"_s)).exists);
    QVERIFY(!reports::lookAt(folder.file(u"file"_s)).isFolder);
    // A path through a file: not there, as the system says for it.
    QVERIFY(!reports::lookAt(folder.file(u"file/inside"_s)).exists);
    QVERIFY(reports::lookAt(folder.path()).isFolder);
#ifdef Q_OS_UNIX
    // A name too long for the system cannot be looked at: its reason is given, not "missing". (The
    // e2e suite runs a real case of it: a folder the monitoring user may not enter.)
    const QString tooLong = folder.file(QString(5000, u'x'));
    // A name 5000 characters long cannot be examined. It gets a non-empty denial reason and is not
    // reported as existing.
    QVERIFY(!reports::lookAt(tooLong).denied.isEmpty());
    QVERIFY(!reports::lookAt(tooLong).exists);
#endif
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestRunStatus)
#include "tst_RunStatus.moc"
