#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace reports {

struct RunOutcome;

// One failed step of a run: its log line and what caused it (empty when nothing more is known).
struct RunFailure
{
    enum class Kind { Entry, Letter, Copy };
    Kind kind = Kind::Entry;
    QString line;
    QString cause;
    QString entry; // "report/preset" of a failed entry
};

struct MadeFile
{
    QString name;
    qint64 size = -1; // -1: the file was gone when the record was made
};

// One line of the run history.
struct RunRecord
{
    QDateTime start;
    QDateTime end;
    QString templateName;
    bool automatic = false;
    QString startedBy;             // "task", "shell", "window"; empty when not known (older records)
    std::optional<int> exitStatus; // automatic runs only
    QString outcome;               // "success", "failed", "interrupted", "error", "not-run"
    QString error;                 // cause of "error": what escaped the run
    int entriesTotal = 0;
    int entriesMade = 0;
    QList<RunFailure> failedEntries;
    QList<MadeFile> files;
    bool letterTried = false;
    QStringList recipients;
    bool letterSent = false;
    QString letterReply;            // the server's reply; empty when it is not known
    bool letterUnconfirmed = false; // the server took a letter's text and did not answer
    QStringList letterAccepted;
    QList<std::pair<QString, QString>> letterRefused; // address, the server's reply
    QList<MadeFile> letterOversized;                  // files left out of the letters
    int letterCount = 0;                              // letters the files went out in
    QList<qint64> letterSizes;                        // each letter's size bound; empty in older records
    QString letterArchive;
    int copiesDone = 0;
    int copiesFailed = 0;
    // A close request (a termination signal) ended the failure notice before the server took it.
    bool noticeCut = false;
};

// A start that found its template already running (exit status 12): it is kept in the history, but
// it is no run, so no verdict, last run or "Итог" comes from it.
bool isRefusedStart(const RunRecord& record);

// Fills the run's part of a record from a run's outcome; the file sizes are read from disk now.
void fillFromOutcome(RunRecord& record, const RunOutcome& outcome);

// "success", "failed" or "interrupted" for a run that returned.
QString outcomeText(const RunOutcome& outcome);

// The history file could not be written; carries the path and the file system's reason.
class HistoryError : public std::runtime_error
{
public:
    explicit HistoryError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// JSON Lines file of runs beside the settings file. Appends are serialised across processes by a
// lock file, each record is one write of one whole line, and the file moves to "<name>.1" once the
// next line would take it past rotateBytes.
class RunHistory
{
public:
    static constexpr qint64 DefaultRotateBytes = 5 * 1024 * 1024;
    static constexpr int LockTimeoutMs = 10000;

    explicit RunHistory(QString path, qint64 rotateBytes = DefaultRotateBytes);
    const QString& path() const { return m_path; }

    // Throws HistoryError.
    void append(const RunRecord& record) const;

    // The last run of each template, from the rotated file and the current one; lines that do not
    // parse and refused starts are skipped.
    QHash<QString, RunRecord> lastRuns() const;
    // The automatic run of templateName that a scheduler started at triggered: the first to start
    // within minutes of it. Runs from the shell or the window at other times, and refused starts,
    // never match.
    std::optional<RunRecord> runStartedAt(const QString& templateName, const QDateTime& triggered) const;
    // Every record, oldest first, the same way.
    QList<RunRecord> runs() const;

    static QByteArray toJsonLine(const RunRecord& record);
    static std::optional<RunRecord> fromJsonLine(const QByteArray& line);

private:
    // Every record that parses, oldest first, the rotated file's before the current one's.
    void forEachRecord(const std::function<void(RunRecord&&)>& take) const;

    QString m_path;
    qint64 m_rotateBytes;
};

// The history file inside the program folder.
QString historyFilePath();

// The Russian form of a word after a count: one ("1, 21 отчет"), few ("2 отчета") or many ("5, 11 отчетов").
QString countForm(int n, const QString& one, const QString& few, const QString& many);
// How this process's automatic run was started: "task" when a scheduled task of this program started
// it (on Linux: the process runs in a "telvarixreportsend-*.service" unit, as /proc/self/cgroup
// says), "shell" otherwise; empty where that cannot be told (Windows).
QString automaticRunStarter();
// The same decision on the text of /proc/self/cgroup.
bool cgroupIsTask(const QByteArray& cgroup);

// "Последний запуск: 16.12.2026 3:00:05 — успешно, 5 отчетов, письмо отправлено" and its siblings.
QString lastRunText(const RunRecord& record);

} // namespace reports
