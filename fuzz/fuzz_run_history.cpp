// Arbitrary bytes as the run history, which other tools may append to or truncate: every line read
// as a record, the whole file read as the window reads it, and a record that was read written and
// read again must give the same line. A crash, a sanitizer report or a changed line (trap) is a finding.
#include <cstddef>
#include <cstdint>

#include <QFile>
#include <QTemporaryDir>

#include "reports/RunHistory.h"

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
    for (const reports::RunRecord& record : reports::RunHistory(historyPath()).lastRuns())
        reports::lastRunText(record);
    return 0;
}
