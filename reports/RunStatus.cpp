/*
 * Builds the monitoring status of report templates from the run history. It reads the history file
 * and its rotated ".1" copy backward, newest line first, and keeps for each asked template its
 * last run, its last whole success and, when one template is asked, its most recent runs. It then
 * gives each template a state and a reason and sums them into one report. A light scanner pulls
 * the raw "template" and "outcome" values out of a JSON line, so that only lines that may matter
 * go through RunHistory::fromJsonLine. collectStatus fills the StatusReport; statusLines,
 * statusFirstLine, performanceData and statusJson only format that report with the same
 * StatusQuery.
 */
#include "reports/RunStatus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace reports {
namespace {

// The automatic run's exit statuses that the verdicts below name (see AutoExit).
constexpr int ExitNoConnection = 2;
constexpr int ExitInterrupted = 7;
constexpr int ExitPartlyFailed = 8;

// The backward scan reads 1 << 20 bytes (one mebibyte) per seek. A line longer than that is pieced
// together across chunks through the carry.
constexpr qint64 ChunkBytes = 1 << 20;

// ---- Reading the history from its end ------------------------------------------------------------

bool isJsonBlank(char c)
{
    // These are the only four whitespace bytes JSON allows between tokens. Any other byte ends a
    // blank run.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Whether the quote at data[k] is escaped: an odd number of backslashes right before it.
bool escapedAt(QByteArrayView data, qsizetype k, qsizetype from)
{
    // Counts backslashes back from k, never further than from. Example: before the quote, `\"` has
    // one backslash (odd, escaped) and `\\"` has two (even, a real quote).
    qsizetype j = k;
    while (j > from && data[j - 1] == '\\')
        --j;
    return (k - j) % 2 == 1;
}

// Past the string that starts at data[i] (a quote); -1 when it does not end.
qsizetype skipString(QByteArrayView data, qsizetype i)
{
    // memchr jumps from quote to quote. Each quote is tested for escaping only back to the byte
    // after the opening quote, so the opening quote never counts as a backslash run.
    const char* const begin = data.data();
    for (qsizetype at = i + 1; at < data.size();) {
        const void* quote = std::memchr(begin + at, '"', size_t(data.size() - at));
        if (!quote)
            return -1;
        const qsizetype k = static_cast<const char*>(quote) - begin;
        // The returned index is one past the closing quote, ready for the caller's next token.
        if (!escapedAt(data, k, i + 1))
            return k + 1;
        at = k + 1;
    }
    return -1;
}

// Past the value that starts at data[i]; -1 when it does not end.
qsizetype skipValue(QByteArrayView data, qsizetype i)
{
    // An empty remainder has no value to skip.
    if (i >= data.size())
        return -1;
    if (data[i] == '"')
        return skipString(data, i);
    // depth counts brackets of either kind without matching their kinds, and skips strings whole
    // so brackets inside text are not counted. Example: `{"a":[1]}` goes 1, 2, 1, 0 and returns
    // just past the last brace.
    if (data[i] == '{' || data[i] == '[') {
        int depth = 0;
        while (i < data.size()) {
            const char c = data[i];
            if (c == '"') {
                i = skipString(data, i);
                if (i < 0)
                    return -1;
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
            ++i;
        }
        return -1;
    }
    // Numbers, true, false and null run up to the next comma, closing bracket or blank; their
    // spelling is not checked here.
    while (i < data.size() && data[i] != ',' && data[i] != '}' && data[i] != ']' && !isJsonBlank(data[i]))
        ++i;
    return i;
}

// The raw values of the top-level keys "template" and "outcome" of a one-object line, the last of
// each as the JSON reader keeps it. ok is false when the line is not that plain (an escaped key, a
// broken structure): the caller then decodes it whole.
struct TopLevelKeys
{
    bool ok = false;
    std::optional<QByteArrayView> templateValue;
    std::optional<QByteArrayView> outcomeValue;
};

// Walks the object one member at a time: key string, colon, value, then a comma or the closing
// brace. A repeated key overwrites the earlier view, so the last one wins. Any structural surprise
// returns with ok still false.
TopLevelKeys topLevelKeys(QByteArrayView line)
{
    TopLevelKeys keys;
    qsizetype i = 0;
    const auto blanks = [&] {
        while (i < line.size() && isJsonBlank(line[i]))
            ++i;
    };
    blanks();
    if (i >= line.size() || line[i] != '{')
        return keys;
    ++i;
    blanks();
    // "{}" is a plain object that has neither key.
    if (i < line.size() && line[i] == '}') {
        keys.ok = true;
        return keys;
    }
    while (i < line.size()) {
        blanks();
        if (i >= line.size() || line[i] != '"')
            return keys;
        const qsizetype keyEnd = skipString(line, i);
        if (keyEnd < 0)
            return keys;
        // The slice drops both quotes. Example: for `{"template":…` the key starts at i = 1,
        // keyEnd = 11, so sliced(2, 8) gives template.
        const QByteArrayView key = line.sliced(i + 1, keyEnd - i - 2);
        // An escaped key could spell "template" in another way, so only the full decoder can judge
        // this line.
        if (key.contains('\\'))
            return keys;
        i = keyEnd;
        blanks();
        if (i >= line.size() || line[i] != ':')
            return keys;
        ++i;
        blanks();
        const qsizetype valueStart = i;
        i = skipValue(line, i);
        if (i < 0)
            return keys;
        const QByteArrayView value = line.sliced(valueStart, i - valueStart);
        if (key == "template")
            keys.templateValue = value;
        else if (key == "outcome")
            keys.outcomeValue = value;
        blanks();
        // After a comma the loop expects a new key. A trailing ",}" therefore fails at the quote
        // check and stays not ok.
        if (i < line.size() && line[i] == ',') {
            ++i;
            continue;
        }
        if (i < line.size() && line[i] == '}') {
            ++i;
            blanks();
            // The line is plain only if nothing but blanks follows the closing brace.
            keys.ok = i == line.size();
        }
        return keys;
    }
    // Reached when the line ends right after a comma.
    return keys;
}

// The bytes between the quotes of the line's top-level "template" string, escapes as they stand.
// The program writes the keys sorted, so the key is the last one: a line that ends in
// ',"template":"…"}' is told from its end alone. Any quote in a JSON line that no odd run of
// backslashes precedes is part of the structure, so that ending can only be the closing object's
// last member. Anything else is walked key by key.
std::optional<QByteArrayView> rawTemplate(QByteArrayView line)
{
    // Trailing blanks, such as a kept '\r', do not hide the closing brace.
    qsizetype end = line.size();
    while (end > 0 && isJsonBlank(line[end - 1]))
        --end;
    if (end >= 2 && line[end - 1] == '}' && line[end - 2] == '"') {
        const qsizetype close = end - 2;
        qsizetype open = close;
        // Searches backward for the nearest unescaped quote before the closing one, which is the
        // opening quote of the last string value.
        while (open > 0) {
            const qsizetype quote = line.lastIndexOf('"', open - 1);
            if (quote < 0) {
                open = 0;
                break;
            }
            open = quote;
            if (!escapedAt(line, open, 0))
                break;
        }
        // Only the compact form with no blank between the key, the colon and the value matches
        // here. Any other spacing falls through to the key-by-key walk.
        static constexpr QByteArrayView Key = "\"template\":";
        // The key must follow ',' or '{' so that it starts a member; a key such as "xtemplate"
        // ends the same way but fails this test. Neither of its quotes may be escaped. Example:
        // `{"a":1,"template":"R"}` yields R.
        if (open > 0 && open >= Key.size() + 1 && line.sliced(open - Key.size(), Key.size()) == Key &&
            (line[open - Key.size() - 1] == ',' || line[open - Key.size() - 1] == '{') && !escapedAt(line, close, open + 1) &&
            !escapedAt(line, open - Key.size(), 0))
            return line.sliced(open + 1, close - open - 1);
    }
    // This is the slow path for lines that do not end with the template member.
    const TopLevelKeys keys = topLevelKeys(line);
    if (!keys.ok || !keys.templateValue)
        return std::nullopt;
    const QByteArrayView value = *keys.templateValue;
    // A "template" given as a number, null or object is not a name.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return std::nullopt;
    return value.sliced(1, value.size() - 2);
}

// Compares the device and inode behind two open handles. On other systems it always returns false,
// so both files get scanned.
bool sameFile([[maybe_unused]] const QFile& a, [[maybe_unused]] const QFile& b)
{
#ifdef Q_OS_UNIX
    struct stat sa; // filled by fstat, read only when it succeeded
    struct stat sb;
    return fstat(a.handle(), &sa) == 0 && fstat(b.handle(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#else
    return false;
#endif
}

// Gives the path in the system's separators plus Qt's reason, which is the text carried by
// HistoryError.
QString fileCause(const QFile& file)
{
    return QDir::toNativeSeparators(file.fileName()) + QStringLiteral(": ") + file.errorString();
}

// Opens path for reading; false when there is no such file. Throws HistoryError when it is there, or
// may be, but cannot be read.
bool openIfThere(QFile& file)
{
    // Looking before opening tells a missing file apart from one that cannot be reached.
    // QFile::open alone fails the same way in both cases.
    const PathLook look = lookAt(file.fileName());
    if (!look.denied.isEmpty())
        throw HistoryError(QDir::toNativeSeparators(file.fileName()) + QStringLiteral(": ") + look.denied);
    if (!look.exists)
        return false;
    if (look.isFolder)
        throw HistoryError(QDir::toNativeSeparators(file.fileName()) + QStringLiteral(": это папка, а не файл"));
    if (file.open(QIODevice::ReadOnly))
        return true;
    // Looks again before throwing: a file that is gone with no access error was renamed between
    // the look and the open.
    if (const PathLook again = lookAt(file.fileName()); !again.exists && again.denied.isEmpty())
        return false; // moved away by a rotation meanwhile
    throw HistoryError(fileCause(file));
}

// The last '\n' among the first n bytes of data; -1 when there is none.
qsizetype lastNewline(const char* data, qsizetype n)
{
#ifdef __GLIBC__
    const void* found = memrchr(data, '\n', size_t(n)); // vectorised; Qt's search goes byte by byte
    return found ? static_cast<const char*>(found) - data : -1;
#else
    // Portable fallback that walks back one byte at a time.
    while (n > 0)
        if (data[--n] == '\n')
            return n;
    return -1;
#endif
}

// Each non-empty line of the open file, newest first, until visit returns false; false then.
bool scanFileBackward(QFile& file, const std::function<bool(QByteArrayView)>& visit)
{
    // Reads chunks from the end toward the start. Each chunk gets the carry appended and is cut at
    // newlines from its end. Example: "A\nB\n" gives one chunk; the empty piece after the last
    // newline is skipped, "B" is visited and "A" is left in the carry.
    qint64 pos = file.size();
    QByteArray carry; // the start of a line is in a chunk not read yet
    while (pos > 0) {
        const qint64 n = std::min(ChunkBytes, pos);
        pos -= n;
        // A failed seek or a short read (the file shrank underneath) is reported, not taken as the
        // end of the history.
        if (!file.seek(pos))
            throw HistoryError(fileCause(file));
        QByteArray chunk = file.read(n);
        if (chunk.size() != n)
            throw HistoryError(fileCause(file));
        chunk += carry;
        qsizetype end = chunk.size();
        qsizetype nl = -1;
        // Empty pieces from blank lines or the final newline never reach visit.
        while (end > 0 && (nl = lastNewline(chunk.constData(), end)) >= 0) {
            const QByteArrayView line(chunk.constData() + nl + 1, end - nl - 1);
            if (!line.isEmpty() && !visit(line))
                return false;
            end = nl;
        }
        // The bytes before the chunk's first newline continue into the earlier chunk, so they wait
        // in the carry.
        carry = chunk.left(end);
    }
    // The file's first line has no newline before it and is only finished once the start is
    // reached.
    return carry.isEmpty() || visit(carry);
}

// ---- Words and numbers ---------------------------------------------------------------------------

QString isoTime(const QDateTime& t)
{
    // Re-expresses the time with a fixed offset equal to its own, so the ISO text shows the same
    // wall-clock time with that offset attached.
    return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate);
}

QString shownTime(const QDateTime& t)
{
    // Shown times are always local and day first.
    return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// "45 с", "12 мин", "5 ч 12 мин", "3 сут 2 ч".
QString ageText(qint64 seconds)
{
    // Each step truncates and never rounds. Example: 3725 s is 62 min, which prints "1 ч 2 мин";
    // 90000 s is 25 h, which prints "1 сут 1 ч".
    if (seconds < 60)
        return QString::number(seconds) + QStringLiteral(" с");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" мин");
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QString::number(hours) + QStringLiteral(" ч ") + QString::number(minutes % 60) + QStringLiteral(" мин");
    return QString::number(hours / 24) + QStringLiteral(" сут ") + QString::number(hours % 24) + QStringLiteral(" ч");
}

QString hoursText(double hours)
{
    // Ten significant digits print 24 as "24" and 1.5 as "1.5", with no trailing zeros.
    return QString::number(hours, 'g', 10) + QStringLiteral(" ч");
}

// One cell or phrase of the text output: a line of its own, no tab, and no "|", which a monitoring
// system takes for the start of performance data.
QString cell(QString text)
{
    // "|" becomes a broken bar so it still reads as a bar. An empty cell shows a dash, so the
    // tab-separated columns stay visible.
    text.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ').replace(u'|', u'¦');
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// A record without startedBy counts as started from the window when it was interactive. An
// automatic one of that kind has no known starter.
std::optional<QString> startedKey(const RunRecord& r)
{
    if (!r.startedBy.isEmpty())
        return r.startedBy;
    if (!r.automatic)
        return QStringLiteral("window");
    return std::nullopt;
}

QString startedWord(const RunRecord& r)
{
    const std::optional<QString> key = startedKey(r);
    if (!key)
        return QStringLiteral("автоматически");
    if (*key == u"task")
        return QStringLiteral("задание");
    if (*key == u"shell")
        return QStringLiteral("командная строка");
    // Any other key, "window" included, reads as the window.
    return QStringLiteral("окно");
}

std::optional<qint64> durationSeconds(const RunRecord& r)
{
    if (!r.start.isValid() || !r.end.isValid())
        return std::nullopt;
    // A clock that stepped back during the run gives 0, never a negative duration.
    return std::max<qint64>(0, r.start.secsTo(r.end));
}

// The report bytes the run's letters carried: every file made but those left out as too big.
qint64 bytesMailed(const RunRecord& r)
{
    // Counts nothing unless a letter was due and sent. It skips files gone from disk (size -1) and
    // those left out by name. Example: a=100, b=5000 left out, c=-1 gives 100.
    if (!r.letterTried || !r.letterSent)
        return 0;
    qint64 total = 0;
    for (const MadeFile& f : r.files) {
        if (f.size < 0)
            continue;
        const bool leftOut = std::any_of(r.letterOversized.cbegin(), r.letterOversized.cend(),
                                         [&f](const MadeFile& o) { return o.name == f.name; });
        if (!leftOut)
            total += f.size;
    }
    return total;
}

QStringList refusedTexts(const RunRecord& r)
{
    QStringList out;
    // The server's reply is added in parentheses only when it is known.
    for (const auto& [address, reply] : r.letterRefused)
        out << (reply.isEmpty() ? address : address + QStringLiteral(" (") + reply + u')');
    return out;
}

std::optional<qint64> secondsSinceSuccess(const TemplateStatus& t, const QDateTime& now)
{
    if (!t.lastSuccess)
        return std::nullopt;
    // A success without a valid end time is dated by its start.
    const QDateTime& at = t.lastSuccess->end.isValid() ? t.lastSuccess->end : t.lastSuccess->start;
    return std::max<qint64>(0, at.secsTo(now));
}

// A refused start is listed among the runs under a word of its own: it made and sent nothing.
QString resultWordOf(const RunRecord& r)
{
    return isRefusedStart(r) ? QStringLiteral("Пропущен: уже выполнялся") : runResultWord(runResultOf(r));
}

QString resultKeyOf(const RunRecord& r)
{
    return isRefusedStart(r) ? QStringLiteral("refused-start") : runResultKey(runResultOf(r));
}

// Whether anything the template promised went out: a letter some address took, a copy, or, where
// neither was due, a report made.
bool anythingWentOut(const RunRecord& r)
{
    // Any copy made counts. With a letter due, the letter must be sent, some address must have
    // taken it (or none refused it), and a report must have been made. Without a letter, a made
    // report is enough.
    if (r.copiesDone > 0)
        return true;
    if (r.letterTried)
        return r.letterSent && (!r.letterAccepted.isEmpty() || r.letterRefused.isEmpty()) && r.entriesMade > 0;
    return r.entriesMade > 0;
}

// The run's verdict as a phrase: "Успешно 16.12.2026 03:00:05" or "С ошибками 16.12.2026 03:00:05, код 8".
QString runPhrase(const RunRecord& r)
{
    QString text = runResultWord(runResultOf(r)) + u' ' + shownTime(r.start);
    // The exit code is shown only when it is not zero.
    if (r.exitStatus && *r.exitStatus != 0)
        text += QStringLiteral(", код ") + QString::number(*r.exitStatus);
    return text;
}

// A template not stored is Unknown. Otherwise the last run decides: a whole success is Ok, a
// partly failed run that sent something is Warning, and anything else is Critical. partly covers
// exit status 8, interactive runs that failed but not for want of a connection, and successes
// short of whole. The age limit can then raise the state to Critical.
void evaluate(TemplateStatus& t, const StatusQuery& q)
{
    if (!t.stored) {
        t.state = MonitorState::Unknown;
        t.reason = QStringLiteral("нет шаблона «") + t.name + QStringLiteral("»");
        if (!t.storedAlike.isEmpty())
            t.reason += QStringLiteral(", есть шаблон «") + t.storedAlike + QStringLiteral("»: имена шаблонов различают регистр");
        return;
    }
    QStringList why;
    if (!t.lastRun) {
        // A template that never ran is Ok unless the age limit below applies.
        t.state = MonitorState::Ok;
        why << QStringLiteral("не запускался");
    } else {
        const RunRecord& r = *t.lastRun;
        const bool partly = (r.exitStatus && *r.exitStatus == ExitPartlyFailed) ||
                            (!r.exitStatus && r.outcome == u"failed" && runResultOf(r) != RunResult::NoConnection) ||
                            runResultOf(r) == RunResult::Success;
        if (isWholeSuccess(r))
            t.state = MonitorState::Ok;
        else if (partly && anythingWentOut(r))
            t.state = MonitorState::Warning; // partly failed: some of it went out
        else
            t.state = MonitorState::Critical;
        why << runPhrase(r);
        if (partly && !anythingWentOut(r))
            why << QStringLiteral("ничего не отправлено");
    }
    if (q.maxAgeHours) {
        const std::optional<qint64> age = secondsSinceSuccess(t, q.now);
        // With an age limit and no success ever, the state is Critical. The extra phrase is added
        // only when there were runs, since "не запускался" already explains the other case.
        if (!age) {
            t.state = MonitorState::Critical;
            if (t.lastRun)
                why << QStringLiteral("успешных запусков в истории нет");
        } else if (double(*age) > *q.maxAgeHours * 3600.0) {
            t.state = MonitorState::Critical;
            why << QStringLiteral("последний успешный запуск ") + ageText(*age) + QStringLiteral(" назад, дольше ") +
                       hoursText(*q.maxAgeHours);
        }
    }
    // A run in progress only adds to the reason and leaves the state as it is.
    if (t.running)
        why << QStringLiteral("выполняется сейчас");
    t.reason = why.join(QStringLiteral(", "));
}

// A reading problem overrides everything and makes the report Unknown. Otherwise the report takes
// the highest template state in the enum's order.
void summarize(StatusReport& report, const StatusQuery& q)
{
    if (!report.problem.isEmpty()) {
        report.state = MonitorState::Unknown;
        report.summary = report.problem;
        return;
    }
    report.state = MonitorState::Ok;
    for (const TemplateStatus& t : std::as_const(report.templates))
        report.state = std::max(report.state, t.state);
    if (!q.onlyTemplate.isEmpty()) {
        const TemplateStatus& t = report.templates.constFirst();
        // An unstored template's reason already names it, so no name prefix is added.
        report.summary = t.stored ? t.name + QStringLiteral(": ") + t.reason : t.reason;
        return;
    }
    if (report.templates.isEmpty()) {
        report.summary = QStringLiteral("шаблонов нет");
        return;
    }
    // States past the third index fall into the last count through std::min. Example: Ok, Ok,
    // Critical gives "шаблонов 3: в порядке 2, предупреждений 0, критичных 1. X: …".
    int counts[3] = {0, 0, 0};
    QStringList problems;
    for (const TemplateStatus& t : std::as_const(report.templates)) {
        ++counts[std::min(int(t.state), 2)];
        if (t.state != MonitorState::Ok)
            problems << t.name + QStringLiteral(": ") + t.reason;
    }
    report.summary = QStringLiteral("шаблонов %1: в порядке %2, предупреждений %3, критичных %4")
                         .arg(report.templates.size())
                         .arg(counts[0])
                         .arg(counts[1])
                         .arg(counts[2]);
    // No ";": Nagios writes it as ":" in its records.
    if (!problems.isEmpty())
        report.summary += QStringLiteral(". ") + problems.join(QStringLiteral(". "));
}

// ---- Output --------------------------------------------------------------------------------------

QString perfLabel(const QString& templateName, const QString& what, bool alone)
{
    // A single template's metrics need no name. Otherwise the label is quoted, '=', '|' and ';'
    // become '_', and apostrophes are doubled. Example: Day's=1 becomes 'Day''s_1 age'.
    if (alone)
        return what;
    QString label = templateName + u' ' + what;
    label.replace(u'=', u'_').replace(u'|', u'_').replace(u';', u'_').replace(u'\'', QStringLiteral("''"));
    return u'\'' + label + u'\'';
}

QJsonValue optionalNumber(const std::optional<qint64>& n)
{
    // A missing number becomes JSON null.
    return n ? QJsonValue(double(*n)) : QJsonValue();
}

QJsonObject runJson(const RunRecord& r)
{
    QJsonArray failed;
    for (const RunFailure& f : r.failedEntries)
        failed.append(QJsonObject{{QStringLiteral("line"), f.line}, {QStringLiteral("cause"), f.cause}});
    QJsonArray refused;
    for (const auto& [address, reply] : r.letterRefused)
        refused.append(QJsonObject{{QStringLiteral("address"), address}, {QStringLiteral("reply"), reply}});
    const std::optional<QString> started = startedKey(r);
    // letterSent is reported true only when a letter was also due.
    return QJsonObject{
        {QStringLiteral("start"), isoTime(r.start)},
        {QStringLiteral("end"), r.end.isValid() ? QJsonValue(isoTime(r.end)) : QJsonValue()},
        {QStringLiteral("durationSeconds"), optionalNumber(durationSeconds(r))},
        {QStringLiteral("startedBy"), started ? QJsonValue(*started) : QJsonValue()},
        {QStringLiteral("mode"), r.automatic ? QStringLiteral("automatic") : QStringLiteral("interactive")},
        {QStringLiteral("outcome"), r.outcome},
        {QStringLiteral("result"), resultKeyOf(r)},
        {QStringLiteral("resultText"), resultWordOf(r)},
        {QStringLiteral("exitStatus"), r.exitStatus ? QJsonValue(*r.exitStatus) : QJsonValue()},
        {QStringLiteral("wholeSuccess"), isWholeSuccess(r)},
        {QStringLiteral("entries"), QJsonObject{{QStringLiteral("total"), r.entriesTotal},
                                                {QStringLiteral("made"), r.entriesMade},
                                                {QStringLiteral("failed"), failed}}},
        {QStringLiteral("letterDue"), r.letterTried},
        {QStringLiteral("letterSent"), r.letterTried && r.letterSent},
        {QStringLiteral("letters"), r.letterCount},
        {QStringLiteral("accepted"), QJsonArray::fromStringList(r.letterAccepted)},
        {QStringLiteral("refused"), refused},
        {QStringLiteral("bytesMailed"), double(bytesMailed(r))},
        {QStringLiteral("error"), r.error.isEmpty() ? QJsonValue() : QJsonValue(r.error)},
    };
}

QStringList runCells(const RunRecord& r)
{
    // Gives seven cells, matching the columns from "Последний запуск" to "Отклонено". The letters
    // cell is empty when no letter was due and 0 when the letter was not sent; otherwise it shows
    // letterCount, raised to at least 1.
    return {shownTime(r.start),
            startedWord(r),
            resultWordOf(r),
            r.exitStatus ? QString::number(*r.exitStatus) : QString(),
            r.letterTried ? QString::number(r.letterSent ? std::max(1, r.letterCount) : 0) : QString(),
            r.letterAccepted.join(QStringLiteral(", ")),
            refusedTexts(r).join(QStringLiteral("; "))};
}

QString joinCells(const QStringList& cells)
{
    // Every cell is cleaned of tabs and line breaks first, so the tab joins stay the only column
    // breaks.
    QStringList out;
    for (const QString& c : cells)
        out << cell(c);
    return out.join(u'\t');
}

} // namespace

// ---- Verdicts ------------------------------------------------------------------------------------

RunResult runResultOf(const RunRecord& r)
{
    // The order matters. Exit statuses for no connection and interruption win first, and an
    // interactive run has only its outcome word to go by. A failed run with no failed entry and
    // the connection error text is also no connection. Success needs "success" with exit 0 or
    // none. The rest, "error" and "not-run" included, is WithErrors.
    if (r.exitStatus) {
        if (*r.exitStatus == ExitNoConnection)
            return RunResult::NoConnection;
        if (*r.exitStatus == ExitInterrupted)
            return RunResult::Interrupted;
    } else if (r.outcome == u"interrupted") {
        return RunResult::Interrupted; // a run by hand that a close ended
    }
    // The run's own connection failed before its first report.
    if (r.outcome == u"failed" && r.failedEntries.isEmpty() &&
        r.error.startsWith(QStringLiteral("Ошибка данных для подключения к RS")))
        return RunResult::NoConnection;
    if (r.outcome == u"success" && (!r.exitStatus || *r.exitStatus == 0))
        return RunResult::Success;
    return RunResult::WithErrors;
}

QString runResultWord(RunResult result)
{
    switch (result) {
    case RunResult::Success:
        return QStringLiteral("Успешно");
    case RunResult::WithErrors:
        return QStringLiteral("С ошибками");
    case RunResult::NoConnection:
        return QStringLiteral("Нет подключения");
    case RunResult::Interrupted:
        return QStringLiteral("Прервано");
    }
    // Reached only for a value outside the enum.
    return QString();
}

QString runResultKey(RunResult result)
{
    switch (result) {
    case RunResult::Success:
        return QStringLiteral("success");
    case RunResult::WithErrors:
        return QStringLiteral("with-errors");
    case RunResult::NoConnection:
        return QStringLiteral("no-connection");
    case RunResult::Interrupted:
        return QStringLiteral("interrupted");
    }
    return QString();
}

bool isWholeSuccess(const RunRecord& r)
{
    if (runResultOf(r) != RunResult::Success)
        return false;
    // A success also needs the letter, when one was due, to have been sent whole: no refused
    // address and no file left out.
    return !r.letterTried || (r.letterSent && r.letterRefused.isEmpty() && r.letterOversized.isEmpty());
}

QString monitorStateName(MonitorState state)
{
    switch (state) {
    case MonitorState::Ok:
        return QStringLiteral("OK");
    case MonitorState::Warning:
        return QStringLiteral("WARNING");
    case MonitorState::Critical:
        return QStringLiteral("CRITICAL");
    case MonitorState::Unknown:
        return QStringLiteral("UNKNOWN");
    }
    return QString();
}

PathLook lookAt(const QString& path)
{
    PathLook look;
    std::error_code error;
    // The path goes through UTF-16, so non-ASCII folder names survive on Windows.
    const std::filesystem::file_status status =
        std::filesystem::status(std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String()), error);
    // not_found is checked before the error code, since a missing path may come with an error set.
    // Any other failure becomes the denied text.
    if (status.type() == std::filesystem::file_type::not_found)
        return look;
    if (error) {
        look.denied = QString::fromLocal8Bit(error.message());
        return look;
    }
    look.exists = true;
    look.isFolder = status.type() == std::filesystem::file_type::directory;
    return look;
}

// ---- HistoryTail ---------------------------------------------------------------------------------

HistoryTail::HistoryTail(QString path)
    : m_path(std::move(path))
{
}

void HistoryTail::scanBackward(const std::function<bool(QByteArrayView line)>& visit) const
{
    // The current file is opened first: a rotation between the two opens then shows the same lines
    // twice (told apart below), never loses them.
    QFile current(m_path);
    QFile rotated(m_path + QStringLiteral(".1"));
    const bool haveCurrent = openIfThere(current);
    const bool haveRotated = openIfThere(rotated);
    if (haveCurrent && !scanFileBackward(current, visit))
        return;
    // After a rotation between the two opens, both handles lead to the same file. Reading it once
    // keeps its lines from being visited twice.
    if (haveRotated && !(haveCurrent && sameFile(current, rotated)))
        scanFileBackward(rotated, visit);
}

std::optional<QString> HistoryTail::templateOf(QByteArrayView line)
{
    // A name with no backslash is taken as UTF-8 directly. An escaped one is wrapped as `["…"]` so
    // that Qt's JSON parser unescapes it: raw `A\"B` becomes A"B.
    const std::optional<QByteArrayView> raw = rawTemplate(line);
    if (!raw)
        return std::nullopt;
    if (!raw->contains('\\'))
        return QString::fromUtf8(*raw);
    const QJsonDocument doc = QJsonDocument::fromJson("[\"" + raw->toByteArray() + "\"]");
    if (!doc.isArray() || !doc.array().at(0).isString())
        return std::nullopt;
    return doc.array().at(0).toString();
}

bool HistoryTail::maySucceed(QByteArrayView line)
{
    // Says whether a line might be a success and so must not be skipped. Lines the scanner cannot
    // judge and escaped outcome strings count as maybe; a line with no outcome is none.
    const TopLevelKeys keys = topLevelKeys(line);
    if (!keys.ok)
        return true;
    if (!keys.outcomeValue)
        return false;
    const QByteArrayView value = *keys.outcomeValue;
    // The raw value is compared with its quotes, exactly as written.
    return value == "\"success\"" || (value.startsWith('"') && value.contains('\\'));
}

// ---- The report ----------------------------------------------------------------------------------

StatusReport unknownReport(const QString& problem)
{
    StatusReport report;
    report.problem = problem;
    // A default query makes summarize take its problem branch.
    summarize(report, StatusQuery{});
    return report;
}

StatusReport collectStatus(const QString& historyPath, const StatusQuery& q)
{
    StatusReport report;
    report.historyPath = historyPath;
    const bool alone = !q.onlyTemplate.isEmpty();
    // When one template is asked, it is listed even if it is not stored, so that its reason can
    // say so.
    for (const QString& name : alone ? QStringList{q.onlyTemplate} : q.storedTemplates) {
        TemplateStatus t;
        t.name = name;
        t.stored = q.storedTemplates.contains(name);
        if (!t.stored) {
            // When several names match by case, the last one is kept.
            for (const QString& stored : q.storedTemplates)
                if (stored.compare(name, Qt::CaseInsensitive) == 0)
                    t.storedAlike = stored;
        }
        report.templates.append(t);
    }

    // Template name (UTF-8, as the history holds it) -> index of those still missing a fact.
    QHash<QByteArray, qsizetype> pending;
    // Only stored templates wait for facts. Keys are UTF-8 bytes, so raw names can be looked up
    // without decoding.
    for (qsizetype i = 0; i < report.templates.size(); ++i)
        if (report.templates.at(i).stored)
            pending.insert(report.templates.at(i).name.toUtf8(), i);
    // The run list is filled only for a single template, and a negative count means none.
    const int wantedRuns = alone ? std::max(0, q.lastRuns) : 0;
    const auto complete = [wantedRuns](const TemplateStatus& t) {
        return t.lastRun && t.lastSuccess && t.runs.size() >= wantedRuns;
    };

    // Until one line is a record, every line is decoded: a history of nothing but garbage must not
    // pass for one without runs.
    bool recordSeen = false;
    try {
        // Read even when no template is asked, so that an unreadable history is told.
        HistoryTail(historyPath).scanBackward([&](QByteArrayView line) {
            // Stops once nothing is pending and a record has been read. With no templates asked,
            // that is right after the first record, which proves the history readable.
            if (pending.isEmpty() && recordSeen)
                return false;
            // Most lines are told apart by their name alone, without decoding them.
            const std::optional<QByteArrayView> raw = recordSeen ? rawTemplate(line) : std::nullopt;
            // Escaped or non-UTF-8 names go through the full decoder.
            if (raw && !raw->contains('\\') && raw->isValidUtf8()) {
                const auto found = pending.constFind(QByteArray::fromRawData(raw->data(), raw->size()));
                if (found == pending.cend())
                    return true; // another template's run
                const TemplateStatus& t = report.templates.at(*found);
                const bool needRun = !t.lastRun || t.runs.size() < wantedRuns;
                // The last run and the run list are filled, so only a success can still help this
                // template.
                if (!needRun && !HistoryTail::maySucceed(line))
                    return true; // only a success is still missing, and this run is none
            }
            const std::optional<RunRecord> r = RunHistory::fromJsonLine(line.toByteArray());
            if (!r) {
                ++report.unreadableLines; // a torn or foreign line
                return true;
            }
            recordSeen = true;
            const auto found = pending.find(r->templateName.toUtf8());
            if (found == pending.end())
                return !pending.isEmpty();
            TemplateStatus& t = report.templates[*found];
            // Refused starts also fill the run list, under their own result word.
            if (t.runs.size() < wantedRuns)
                t.runs.append(*r);
            // A refused start never becomes the last run or the last success.
            if (isRefusedStart(*r))
                return true;
            if (!t.lastRun)
                t.lastRun = *r;
            if (!t.lastSuccess && isWholeSuccess(*r))
                t.lastSuccess = *r;
            if (complete(t))
                pending.erase(found);
            return !pending.isEmpty();
        });
        // A missing or empty history is not an error, but one with only unreadable lines is.
        if (!recordSeen && report.unreadableLines > 0)
            throw HistoryError(QDir::toNativeSeparators(historyPath) +
                               QStringLiteral(": ни одной читаемой записи, нечитаемых строк: %1").arg(report.unreadableLines));
    } catch (const HistoryError& e) {
        // Any read failure becomes the report's problem, which summarize turns into Unknown.
        report.problem = QStringLiteral("история запусков не читается: ") + QString::fromUtf8(e.what());
    }

    for (TemplateStatus& t : report.templates) {
        // The in-progress callback is optional and is asked only about stored templates.
        if (t.stored && q.inProgress)
            t.running = q.inProgress(t.name);
        evaluate(t, q);
    }
    summarize(report, q);
    return report;
}

QString performanceData(const StatusReport& report, const StatusQuery& q)
{
    if (report.state == MonitorState::Unknown && !report.problem.isEmpty())
        return QString();
    const bool alone = !q.onlyTemplate.isEmpty();
    // The critical age in seconds, rounded: a limit of 1.5 h gives 5400.
    const QString critical = q.maxAgeHours ? QString::number(qint64(std::llround(*q.maxAgeHours * 3600.0))) : QString();
    QStringList out;
    for (const TemplateStatus& t : report.templates) {
        if (!t.stored)
            continue;
        // Icinga 2 rejects Nagios's "U": a value not known is left out.
        if (const std::optional<qint64> age = secondsSinceSuccess(t, q.now))
            out << perfLabel(t.name, QStringLiteral("age"), alone) + u'=' + QString::number(*age) + QStringLiteral("s;;") +
                       critical + QStringLiteral(";0");
        if (const std::optional<qint64> duration = t.lastRun ? durationSeconds(*t.lastRun) : std::nullopt)
            out << perfLabel(t.name, QStringLiteral("duration"), alone) + u'=' + QString::number(*duration) +
                       QStringLiteral("s;;;0");
        if (t.lastRun)
            out << perfLabel(t.name, QStringLiteral("bytes"), alone) + u'=' + QString::number(bytesMailed(*t.lastRun)) +
                       QStringLiteral("B;;;0");
    }
    return out.join(u' ');
}

QString statusFirstLine(const StatusReport& report, const StatusQuery& q)
{
    // Nagios writes a ";" of the summary as ":" in its records.
    QString line = QStringLiteral("TELVARIX ") + monitorStateName(report.state) + QStringLiteral(" - ") +
                   cell(report.summary).replace(u';', u',');
    if (const QString perf = performanceData(report, q); !perf.isEmpty())
        line += QStringLiteral(" | ") + perf;
    return line;
}

QStringList statusLines(const StatusReport& report, const StatusQuery& q)
{
    QStringList lines{statusFirstLine(report, q)};
    // After a problem, or for a single unstored template, only the status line is given.
    if (!report.problem.isEmpty() || report.templates.isEmpty() || !report.templates.constFirst().stored)
        return lines;
    // There are eleven columns: name, state, the seven run cells, the last success and the running
    // mark.
    lines << QStringLiteral("Шаблон\tСостояние\tПоследний запуск\tКак запущен\tИтог\tКод\tПисем\tПринято\tОтклонено\t"
                            "Последний успешный\tСейчас");
    for (const TemplateStatus& t : report.templates) {
        QStringList cells{t.name, monitorStateName(t.state)};
        if (t.lastRun)
            cells << runCells(*t.lastRun);
        else
            cells << QStringLiteral("не запускался") << QString() << QString() << QString() << QString() << QString()
                  << QString();
        if (const std::optional<qint64> age = secondsSinceSuccess(t, q.now))
            cells << ageText(*age) + QStringLiteral(" назад (") + shownTime(t.lastSuccess->end) + u')';
        else
            cells << QStringLiteral("не было");
        cells << (t.running ? QStringLiteral("выполняется") : QString());
        lines << joinCells(cells);
    }
    if (!q.onlyTemplate.isEmpty()) {
        const TemplateStatus& t = report.templates.constFirst();
        lines << QString() << QStringLiteral("Последние запуски: %1").arg(t.runs.size());
        // The run table has ten columns: the seven run cells plus duration, bytes sent and error.
        lines << QStringLiteral("Начало\tКак запущен\tИтог\tКод\tПисем\tПринято\tОтклонено\tДлительность, с\tОтправлено байт\t"
                                "Ошибка");
        for (const RunRecord& r : t.runs) {
            const std::optional<qint64> duration = durationSeconds(r);
            lines << joinCells(runCells(r) << (duration ? QString::number(*duration) : QString())
                                           << QString::number(bytesMailed(r)) << r.error);
        }
    }
    // After the tables, so that a reader of the header and rows finds them where they always are.
    if (report.unreadableLines > 0)
        lines << QString() << QStringLiteral("Нечитаемых строк истории пропущено: %1").arg(report.unreadableLines);
    return lines;
}

QByteArray statusJson(const StatusReport& report, const StatusQuery& q)
{
    QJsonArray templates;
    const bool alone = !q.onlyTemplate.isEmpty();
    // Templates are left out when the history could not be read.
    if (report.problem.isEmpty()) {
        for (const TemplateStatus& t : report.templates) {
            QJsonArray runs;
            for (const RunRecord& r : t.runs)
                runs.append(runJson(r));
            QJsonObject o{
                {QStringLiteral("name"), t.name},
                {QStringLiteral("stored"), t.stored},
                {QStringLiteral("status"), monitorStateName(t.state)},
                {QStringLiteral("reason"), t.reason},
                {QStringLiteral("running"), t.running},
                {QStringLiteral("lastRun"), t.lastRun ? QJsonValue(runJson(*t.lastRun)) : QJsonValue()},
                {QStringLiteral("lastSuccess"), t.lastSuccess ? QJsonValue(runJson(*t.lastSuccess)) : QJsonValue()},
                {QStringLiteral("secondsSinceSuccess"), optionalNumber(secondsSinceSuccess(t, q.now))},
            };
            if (alone)
                o.insert(QStringLiteral("runs"), runs);
            templates.append(o);
        }
    }
    const QJsonObject o{
        {QStringLiteral("status"), monitorStateName(report.state)},
        {QStringLiteral("exitStatus"), int(report.state)},
        {QStringLiteral("summary"), report.summary},
        {QStringLiteral("problem"), report.problem.isEmpty() ? QJsonValue() : QJsonValue(report.problem)},
        {QStringLiteral("checkedAt"), q.now.isValid() ? QJsonValue(isoTime(q.now)) : QJsonValue()},
        {QStringLiteral("maxAgeHours"), q.maxAgeHours ? QJsonValue(*q.maxAgeHours) : QJsonValue()},
        // In the system's own form, as the error texts give it.
        {QStringLiteral("history"),
         report.historyPath.isEmpty() ? QJsonValue() : QJsonValue(QDir::toNativeSeparators(report.historyPath))},
        {QStringLiteral("performanceData"), performanceData(report, q)},
        {QStringLiteral("unreadableLines"), report.unreadableLines},
        {QStringLiteral("templates"), templates},
    };
    // Compact output plus a newline makes one line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace reports
