// Arbitrary bytes as the run history, which other tools may append to or truncate: every line read
// as a record, the whole file read as the window reads it, and a record that was read written and
// read again must give the same line. "/status" reads the file from its end, looking at most lines
// without decoding them: it must find the same last run of every template as the window's reading
// from the start. A crash, a sanitizer report or a changed line or run (trap) is a finding.
#include <cstddef>
#include <cstdint>

#include <QFile>
#include <QTemporaryDir>

#include "reports/RunHistory.h"
#include "reports/RunStatus.h"

namespace {

const QString& historyPath()
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("history.jsonl"));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    for (const QByteArray& line : bytes.split('\n')) {
        const std::optional<reports::RunRecord> record = reports::RunHistory::fromJsonLine(line);
        if (!record)
            continue;
        const QByteArray written = reports::RunHistory::toJsonLine(*record);
        const std::optional<reports::RunRecord> again = reports::RunHistory::fromJsonLine(written);
        if (!again || reports::RunHistory::toJsonLine(*again) != written)
            __builtin_trap();
        reports::lastRunText(*record);
    }

    QFile file(historyPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        __builtin_trap(); // the fuzzer's scratch folder failed, not the reader
    file.close();
    const QHash<QString, reports::RunRecord> last = reports::RunHistory(historyPath()).lastRuns();
    for (const reports::RunRecord& record : last)
        reports::lastRunText(record);

    reports::StatusQuery query;
    query.storedTemplates = last.keys();
    if (!last.contains(QStringLiteral("never ran")))
        query.storedTemplates << QStringLiteral("never ran");
    query.now = QDateTime(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC);
    query.maxAgeHours = 24;
    const reports::StatusReport report = reports::collectStatus(historyPath(), query);
    if (report.templates.size() != query.storedTemplates.size())
        __builtin_trap();
    for (const reports::TemplateStatus& t : report.templates) {
        const auto found = last.constFind(t.name);
        if ((found == last.cend()) != !t.lastRun)
            __builtin_trap();
        if (t.lastRun && reports::RunHistory::toJsonLine(*t.lastRun) != reports::RunHistory::toJsonLine(*found))
            __builtin_trap();
    }
    reports::statusLines(report, query);
    reports::statusJson(report, query);
    return 0;
}
