/*
 * Keeps a history of mailing runs as a JSON Lines file, one compact object per run.
 * fillFromOutcome copies a finished run's outcome into a RunRecord, and toJsonLine and
 * fromJsonLine turn that record into one line and back. append adds the line under a lock file and
 * rotates the file to a ".1" copy when it would grow past the limit. forEachRecord reads the ".1"
 * copy and then the current file, so records arrive oldest first; lastRuns and runStartedAt are
 * queries built on that walk. countForm and lastRunText build the Russian summary of a template's
 * last run.
 */
#include "reports/RunHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QRegularExpression>

#include "reports/Causes.h"
#include "reports/MailingRun.h"
#include "settings/ProgramFolder.h"

namespace reports {
namespace {

// Local time with its UTC offset written out, so records stay comparable across time zones and
// daylight-saving changes.
QString isoWithOffset(const QDateTime& t)
{
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

QJsonObject failureJson(const RunFailure& f)
{
    // Only the line and cause are kept; the kind is lost, and fromJsonLine reads every failure
    // back as an entry failure.
    return QJsonObject{{QStringLiteral("line"), f.line}, {QStringLiteral("cause"), f.cause}};
}

QString reportsNominative(int n)
{
    // Example: 21 gives "21 отчет", 3 gives "3 отчета", 11 gives "11 отчетов".
    return QString::number(n) + u' ' + countForm(n, QStringLiteral("отчет"), QStringLiteral("отчета"), QStringLiteral("отчетов"));
}

QString cause(const QFile& file)
{
    return QDir::toNativeSeparators(file.fileName()) + QStringLiteral(": ") + file.errorString();
}

// Another tool may write any number here; one no file can have reads as unknown.
qint64 fileSize(const QJsonValue& value)
{
    const double size = value.toDouble(-1);
    return size >= 0 && size < 9.0e18 ? qint64(size) : -1;
}

} // namespace

QString countForm(int n, const QString& one, const QString& few, const QString& many)
{
    // The last two digits choose the Russian form: 11 to 14 take many, otherwise the last digit
    // decides, with 1 taking one and 2 to 4 taking few. Example: 21 one, 23 few, 112 many, 25
    // many; a negative n always gives many.
    const int tens = n % 100;
    const int units = n % 10;
    if (tens >= 11 && tens <= 14)
        return many;
    if (units == 1)
        return one;
    if (units >= 2 && units <= 4)
        return few;
    return many;
}

bool isRefusedStart(const RunRecord& r)
{
    constexpr int ExitAlreadyRunning = 12; // AutoExit::AlreadyRunning
    return r.exitStatus == ExitAlreadyRunning;
}

QString outcomeText(const RunOutcome& outcome)
{
    // Interruption wins over failure: an interrupted run that also failed is still recorded as
    // "interrupted".
    if (outcome.interrupted)
        return QStringLiteral("interrupted");
    return outcome.failed() ? QStringLiteral("failed") : QStringLiteral("success");
}

void fillFromOutcome(RunRecord& record, const RunOutcome& outcome)
{
    record.outcome = outcomeText(outcome);
    record.entriesTotal = outcome.entriesTotal;
    // entriesMade counts the files the run made, not its entries.
    record.entriesMade = int(outcome.files.size());
    // Lists and counters are cleared first, so filling a record that already holds a run replaces
    // that run rather than adding to it.
    record.failedEntries.clear();
    record.copiesFailed = 0;
    QStringList otherFailures;
    for (const RunFailure& f : outcome.failureList) {
        if (f.kind == RunFailure::Kind::Entry)
            record.failedEntries.append(f);
        else if (f.kind == RunFailure::Kind::Copy)
            ++record.copiesFailed;
        // Every failure that is not an entry failure, copy failures included, also goes into the
        // joined error text.
        if (f.kind != RunFailure::Kind::Entry)
            otherFailures << withCause(f.line, f.cause);
    }
    // The letter's and the copies' failures have no list of their own: their causes go here.
    record.error = outcome.connectionData ? otherFailures.join(QStringLiteral("; ")) : outcome.lastFailure;
    record.files.clear();
    for (const QString& path : outcome.files) {
        const QFileInfo info(path);
        // A file gone by now gets size -1, which writtenReports skips, so retention never removes
        // a file on the strength of that record.
        record.files.append({info.fileName(), info.exists() ? info.size() : -1});
    }
    record.letterTried = outcome.letterTried;
    record.recipients = outcome.recipients;
    record.letterSent = outcome.letterSent;
    record.letterReply = outcome.letterReply;
    record.letterUnconfirmed = outcome.letterUnconfirmed;
    record.letterAccepted = outcome.accepted;
    record.letterRefused.clear();
    for (const mail::RefusedAddress& r : outcome.refused)
        record.letterRefused.append({r.address, r.reply});
    record.letterOversized = outcome.oversized;
    record.letterCount = outcome.letters;
    record.letterSizes = outcome.letterSizes;
    record.letterArchive = outcome.archive;
    record.copiesDone = outcome.copiesDone;
}

RunHistory::RunHistory(QString path, qint64 rotateBytes)
    : m_path(std::move(path))
    , m_rotateBytes(rotateBytes)
{
}

// The fixed fields are always written; exitStatus, startedBy, error and notice appear only when
// set, and letter is null when no letter was tried. Compact output holds no newline, so the
// trailing one makes each record exactly one line.
QByteArray RunHistory::toJsonLine(const RunRecord& r)
{
    QJsonArray failed;
    for (const RunFailure& f : r.failedEntries)
        failed.append(failureJson(f));
    QJsonArray files;
    for (const MadeFile& f : r.files)
        files.append(QJsonObject{{QStringLiteral("name"), f.name}, {QStringLiteral("size"), f.size}});
    QJsonObject o{
        {QStringLiteral("start"), isoWithOffset(r.start)},
        {QStringLiteral("end"), isoWithOffset(r.end)},
        {QStringLiteral("template"), r.templateName},
        {QStringLiteral("mode"), r.automatic ? QStringLiteral("automatic") : QStringLiteral("interactive")},
        {QStringLiteral("outcome"), r.outcome},
        {QStringLiteral("entries"), QJsonObject{{QStringLiteral("total"), r.entriesTotal},
                                                {QStringLiteral("made"), r.entriesMade},
                                                {QStringLiteral("failed"), failed}}},
        {QStringLiteral("files"), files},
        {QStringLiteral("copies"),
         QJsonObject{{QStringLiteral("done"), r.copiesDone}, {QStringLiteral("failed"), r.copiesFailed}}},
    };
    if (r.exitStatus)
        o.insert(QStringLiteral("exitStatus"), *r.exitStatus);
    if (!r.startedBy.isEmpty())
        o.insert(QStringLiteral("startedBy"), r.startedBy);
    if (!r.error.isEmpty())
        o.insert(QStringLiteral("error"), r.error);
    if (r.noticeCut)
        o.insert(QStringLiteral("notice"), QStringLiteral("cut"));
    if (r.letterTried) {
        QJsonArray refused;
        for (const auto& [address, reply] : r.letterRefused)
            refused.append(QJsonObject{{QStringLiteral("address"), address}, {QStringLiteral("reply"), reply}});
        QJsonArray oversized;
        for (const MadeFile& f : r.letterOversized)
            oversized.append(QJsonObject{{QStringLiteral("name"), f.name}, {QStringLiteral("size"), f.size}});
        QJsonObject letter{{QStringLiteral("recipients"), QJsonArray::fromStringList(r.recipients)},
                           {QStringLiteral("sent"), r.letterSent},
                           {QStringLiteral("reply"), r.letterReply.isEmpty() ? QJsonValue() : QJsonValue(r.letterReply)},
                           {QStringLiteral("letters"), r.letterCount},
                           {QStringLiteral("accepted"), QJsonArray::fromStringList(r.letterAccepted)},
                           {QStringLiteral("refused"), refused},
                           {QStringLiteral("oversized"), oversized},
                           {QStringLiteral("archive"), r.letterArchive.isEmpty() ? QJsonValue() : QJsonValue(r.letterArchive)}};
        if (r.letterUnconfirmed)
            letter.insert(QStringLiteral("unconfirmed"), true);
        if (!r.letterSizes.isEmpty()) {
            QJsonArray sizes;
            for (qint64 size : r.letterSizes)
                sizes.append(size);
            letter.insert(QStringLiteral("sizes"), sizes);
        }
        o.insert(QStringLiteral("letter"), letter);
    } else {
        // fromJsonLine reads this null as an empty object, which gives letterTried false. A tried
        // letter always has keys, so the flag survives the round trip.
        o.insert(QStringLiteral("letter"), QJsonValue());
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<RunRecord> RunHistory::fromJsonLine(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    RunRecord r;
    r.start = QDateTime::fromString(o.value(QStringLiteral("start")).toString(), Qt::ISODate);
    r.end = QDateTime::fromString(o.value(QStringLiteral("end")).toString(), Qt::ISODate);
    r.templateName = o.value(QStringLiteral("template")).toString();
    // Only start and template are required; any other field that is missing or of the wrong type
    // takes its default.
    if (!r.start.isValid() || r.templateName.isEmpty())
        return std::nullopt;
    r.automatic = o.value(QStringLiteral("mode")).toString() == u"automatic";
    if (o.contains(QStringLiteral("exitStatus")))
        r.exitStatus = o.value(QStringLiteral("exitStatus")).toInt();
    r.outcome = o.value(QStringLiteral("outcome")).toString();
    // Only the three known starters are kept; any other value leaves startedBy empty.
    if (const QString by = o.value(QStringLiteral("startedBy")).toString(); by == u"task" || by == u"shell" || by == u"window")
        r.startedBy = by;
    r.error = o.value(QStringLiteral("error")).toString();
    r.noticeCut = o.value(QStringLiteral("notice")).toString() == u"cut";
    const QJsonObject entries = o.value(QStringLiteral("entries")).toObject();
    r.entriesTotal = entries.value(QStringLiteral("total")).toInt();
    r.entriesMade = entries.value(QStringLiteral("made")).toInt();
    for (const QJsonValue& v : entries.value(QStringLiteral("failed")).toArray()) {
        const QJsonObject f = v.toObject();
        r.failedEntries.append(
            {RunFailure::Kind::Entry, f.value(QStringLiteral("line")).toString(), f.value(QStringLiteral("cause")).toString()});
    }
    for (const QJsonValue& v : o.value(QStringLiteral("files")).toArray()) {
        const QJsonObject f = v.toObject();
        r.files.append({f.value(QStringLiteral("name")).toString(), fileSize(f.value(QStringLiteral("size")))});
    }
    const QJsonObject letter = o.value(QStringLiteral("letter")).toObject();
    r.letterTried = !letter.isEmpty();
    for (const QJsonValue& v : letter.value(QStringLiteral("recipients")).toArray())
        r.recipients.append(v.toString());
    r.letterSent = letter.value(QStringLiteral("sent")).toBool();
    r.letterReply = letter.value(QStringLiteral("reply")).toString();
    r.letterUnconfirmed = letter.value(QStringLiteral("unconfirmed")).toBool();
    r.letterCount = letter.value(QStringLiteral("letters")).toInt();
    for (const QJsonValue& v : letter.value(QStringLiteral("sizes")).toArray())
        r.letterSizes.append(fileSize(v));
    for (const QJsonValue& v : letter.value(QStringLiteral("accepted")).toArray())
        r.letterAccepted.append(v.toString());
    for (const QJsonValue& v : letter.value(QStringLiteral("refused")).toArray())
        r.letterRefused.append({v[QStringLiteral("address")].toString(), v[QStringLiteral("reply")].toString()});
    for (const QJsonValue& v : letter.value(QStringLiteral("oversized")).toArray())
        r.letterOversized.append({v[QStringLiteral("name")].toString(), qint64(v[QStringLiteral("size")].toDouble(-1))});
    r.letterArchive = letter.value(QStringLiteral("archive")).toString();
    const QJsonObject copies = o.value(QStringLiteral("copies")).toObject();
    r.copiesDone = copies.value(QStringLiteral("done")).toInt();
    r.copiesFailed = copies.value(QStringLiteral("failed")).toInt();
    return r;
}

void RunHistory::append(const RunRecord& record) const
{
    // The line is built before the lock is taken, so the lock covers only the file work.
    const QByteArray line = toJsonLine(record);
    QLockFile lock(m_path + QStringLiteral(".lock"));
    // tryLock waits up to LockTimeoutMs. From here on, each failure throws HistoryError carrying
    // the path and the reason.
    if (!lock.tryLock(LockTimeoutMs)) {
        const QString why = lock.error() == QLockFile::LockFailedError ? QStringLiteral("locked by another process")
                                                                       : QStringLiteral("cannot create the lock file");
        throw HistoryError(QDir::toNativeSeparators(m_path) + QStringLiteral(": ") + why);
    }

    const QFileInfo current(m_path);
    // Example: with a 1 000 000-byte limit, a 999 900-byte file and a 200-byte line, the file is
    // rotated first. An empty file is never rotated, so a single line over the limit is still
    // written.
    if (current.exists() && current.isFile() && current.size() > 0 && current.size() + line.size() > m_rotateBytes) {
        const QString rotated = m_path + QStringLiteral(".1");
        // Only one older generation is kept. A removal that fails shows up as a failed rename,
        // since rename does not overwrite an existing file.
        QFile::remove(rotated);
        QFile file(m_path);
        if (!file.rename(rotated))
            throw HistoryError(cause(file));
    }

    QFile file(m_path);
    // Made owner-only, as it names employees and their failures; an existing file keeps its mode.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw HistoryError(cause(file));
    // A line torn by a full disk or a killed writer gets its end first, so this record stays a line
    // of its own instead of being glued to the torn one.
    QByteArray bytes = line;
    // Reading the last byte needs the ReadWrite open above. The seek happens before the write, and
    // Append still puts the write at the end.
    if (file.size() > 0 && file.seek(file.size() - 1) && file.read(1) != "\n")
        bytes.prepend('\n');
    // One write of the whole line: the lock keeps other writers out, O_APPEND keeps it at the end.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw HistoryError(cause(file));
    // Errors that surface only on close are caught by checking error() after it.
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw HistoryError(cause(file));
}

void RunHistory::forEachRecord(const std::function<void(RunRecord&&)>& take) const
{
    // The rotated copy is read first, so records come oldest first. A file that cannot be opened
    // is skipped, and so is any line that does not parse as a record.
    for (const QString& path : {m_path + QStringLiteral(".1"), m_path}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            if (std::optional<RunRecord> r = fromJsonLine(line))
                take(std::move(*r));
        }
    }
}

QList<RunRecord> RunHistory::runs() const
{
    QList<RunRecord> all;
    forEachRecord([&all](RunRecord&& r) { all.append(std::move(r)); });
    return all;
}

QHash<QString, RunRecord> RunHistory::lastRuns() const
{
    QHash<QString, RunRecord> last;
    forEachRecord([&last](RunRecord&& r) {
        // Later records replace earlier ones of the same template, so each template keeps its
        // newest run; a refused start is ignored, so it does not replace the run before it.
        if (!isRefusedStart(r))
            last.insert(r.templateName, std::move(r));
    });
    return last;
}

std::optional<RunRecord> RunHistory::runStartedAt(const QString& templateName, const QDateTime& triggered) const
{
    // The program notes its start a moment after the scheduler starts it; a slow start at boot
    // takes longer, and the first run in the window is the one the scheduler started.
    constexpr qint64 EarlySeconds = 2;
    constexpr qint64 LateSeconds = 5 * 60;
    std::optional<RunRecord> found;
    if (!triggered.isValid())
        return found;
    forEachRecord([&](RunRecord&& r) {
        if (!r.automatic || r.templateName != templateName || isRefusedStart(r))
            return;
        // Example: a trigger at 10:00:00 accepts records started from 9:59:58 to 10:05:00, and the
        // earliest of them wins; secsTo counts whole seconds.
        const qint64 after = triggered.secsTo(r.start);
        if (after < -EarlySeconds || after > LateSeconds)
            return;
        if (!found || r.start < found->start)
            found = std::move(r);
    });
    return found;
}

QString historyFilePath()
{
    return settings::programFolder() + QStringLiteral("TelvarixReportSend.history.jsonl");
}

bool cgroupIsTask(const QByteArray& cgroup)
{
    // "0::/user.slice/user-1000.slice/user@1000.service/app.slice/telvarixreportsend-<hash>.service"
    // (cgroup v2), or one such line per controller (v1); see SystemdTaskService::unitBaseName.
    static const QRegularExpression unit(QStringLiteral("/telvarixreportsend-[0-9a-f]{32}\\.service$"));
    // Each line is trimmed and tested on its own, so one matching controller line is enough.
    for (const QByteArray& line : cgroup.split('\n'))
        if (unit.match(QString::fromUtf8(line.trimmed())).hasMatch())
            return true;
    return false;
}

QString automaticRunStarter()
{
#ifdef Q_OS_LINUX
    QFile cgroup(QStringLiteral("/proc/self/cgroup"));
    // An unreadable cgroup file counts as a start from a shell.
    if (!cgroup.open(QIODevice::ReadOnly))
        return QStringLiteral("shell");
    return cgroupIsTask(cgroup.readAll()) ? QStringLiteral("task") : QStringLiteral("shell");
#else
    // An empty value makes toJsonLine leave startedBy out.
    return QString(); // Task Scheduler leaves no such mark
#endif
}

QString lastRunText(const RunRecord& r)
{
    // toLocalTime shows the stored time in the machine's current zone.
    QString text = QStringLiteral("Последний запуск: ") + r.start.toLocalTime().toString(QStringLiteral("dd.MM.yyyy H:mm:ss"));
    // Clean means outcome "success" and an exit status that is absent or zero; anything else lists
    // its problems.
    const bool clean = r.outcome == u"success" && (!r.exitStatus || *r.exitStatus == 0);
    if (clean) {
        text += QStringLiteral(" — успешно, ") + reportsNominative(r.entriesMade);
        if (r.letterTried)
            text += QStringLiteral(", письмо отправлено");
        return text;
    }
    QStringList problems;
    const int failed = int(r.failedEntries.size());
    if (failed > 0) {
        // After "из" the total takes the genitive forms: 1 failed of 21 gives "1 из 21 отчета не
        // создан", and 2 of 5 gives "2 из 5 отчетов не созданы".
        problems << QString::number(failed) + QStringLiteral(" из ") + QString::number(r.entriesTotal) + u' ' +
                        countForm(r.entriesTotal, QStringLiteral("отчета"), QStringLiteral("отчетов"),
                                  QStringLiteral("отчетов")) +
                        countForm(failed, QStringLiteral(" не создан"), QStringLiteral(" не созданы"),
                                  QStringLiteral(" не созданы"));
    }
    // An unconfirmed delivery is reported instead of "not sent", never both.
    if (r.letterUnconfirmed)
        problems << QStringLiteral("доставка письма не подтверждена");
    else if (r.letterTried && !r.letterSent)
        problems << QStringLiteral("письмо не отправлено");
    if (!r.letterRefused.isEmpty()) {
        QStringList addresses;
        for (const auto& refused : r.letterRefused)
            addresses << refused.first;
        problems << QStringLiteral("адреса не приняты: ") + addresses.join(QStringLiteral(", "));
    }
    if (!r.letterOversized.isEmpty())
        problems << QStringLiteral("не отправлено файлов: ") + QString::number(r.letterOversized.size());
    if (r.copiesFailed > 0)
        problems << QStringLiteral("не скопировано: ") + QString::number(r.copiesFailed);
    if (!r.error.isEmpty())
        problems << r.error;
    if (r.outcome == u"interrupted")
        problems << QStringLiteral("прерван");
    // The exit status is named only when nothing else explains why the run was not clean.
    if (problems.isEmpty() && r.exitStatus)
        problems << QStringLiteral("код завершения ") + QString::number(*r.exitStatus);
    return text + QStringLiteral(" — с ошибками: ") + problems.join(QStringLiteral(", "));
}

} // namespace reports
