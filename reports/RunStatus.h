#pragma once

// "/status": did a template's last run go out, read from the run history alone, in the manner of a
// monitoring plugin (Nagios, Icinga, Zabbix). Nothing here writes a file.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "reports/RunHistory.h"

namespace reports {

// The "Итог" column of the task list, for a recorded run.
enum class RunResult { Success, WithErrors, NoConnection, Interrupted };
RunResult runResultOf(const RunRecord& record);
// "Успешно", "С ошибками", "Нет подключения", "Прервано".
QString runResultWord(RunResult result);
// "success", "with-errors", "no-connection", "interrupted" (the JSON form).
QString runResultKey(RunResult result);

// A run that reached its end cleanly; its letter, when one was due, went out whole (every address
// accepted, no file left out).
bool isWholeSuccess(const RunRecord& record);

// What a reader that writes nothing finds at a path: whether something is there, and when the system
// will not let it look (a folder it may not enter), the system's reason. A path it may not see is
// never taken for a missing one.
struct PathLook
{
    bool exists = false;
    bool isFolder = false;
    QString denied; // the system's reason; empty when the path could be looked at
};
PathLook lookAt(const QString& path);

// Whether a run of templateName is going on now in the program folder programFolder (with its
// trailing '/'). See RunInProgress.cpp for how it is told.
bool runInProgress(const QString& templateName, const QString& programFolder);

// The monitoring-plugin states; the values are /status's exit statuses.
enum class MonitorState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };
// "OK", "WARNING", "CRITICAL", "UNKNOWN".
QString monitorStateName(MonitorState state);

// Reads the history from its end: the current file's lines from the newest, then the rotated one's.
class HistoryTail
{
public:
    explicit HistoryTail(QString path);

    // Calls visit with each line (without its '\n'), newest first, until it returns false. A missing
    // file is an empty one. Throws HistoryError when a file is there, or may be, but cannot be read.
    void scanBackward(const std::function<bool(QByteArrayView line)>& visit) const;

    // The value of the line's top-level "template" key, found without decoding the line; nullopt
    // when that cannot be told so cheaply (the line is then decoded whole).
    static std::optional<QString> templateOf(QByteArrayView line);
    // False when the line's top-level "outcome" is certainly not "success"; true when it may be.
    static bool maySucceed(QByteArrayView line);

private:
    QString m_path;
};

struct StatusQuery
{
    QStringList storedTemplates; // in the settings file's order
    QString onlyTemplate;        // "/status /Name": that template alone, with its last runs
    int lastRuns = 10;           // how many runs "/Name" lists
    std::optional<double> maxAgeHours;
    QDateTime now;
    std::function<bool(const QString& templateName)> inProgress; // none: never
};

struct TemplateStatus
{
    QString name;
    bool stored = true;
    QString storedAlike; // a stored template whose name differs only in letter case
    std::optional<RunRecord> lastRun;
    std::optional<RunRecord> lastSuccess;
    QList<RunRecord> runs; // newest first; only for "/Name"
    bool running = false;
    MonitorState state = MonitorState::Ok;
    QString reason; // one phrase: why this state
};

struct StatusReport
{
    MonitorState state = MonitorState::Ok;
    QString summary;
    QString problem; // what made the whole answer UNKNOWN (unreadable history, bad arguments)
    QString historyPath;
    int unreadableLines = 0; // lines of the history read and skipped as no record
    QList<TemplateStatus> templates;
};

// Reads the history at historyPath from its end until every asked template has its last run, its
// last whole success and (for "/Name") its last runs; refused starts are listed among the runs but
// are no run. Never throws: an unreadable history, or one with lines but no readable record, gives
// an UNKNOWN report.
StatusReport collectStatus(const QString& historyPath, const StatusQuery& query);

// A report that is UNKNOWN before the history is read (bad arguments, unreadable settings file).
StatusReport unknownReport(const QString& problem);

// The first line: "TELVARIX OK - <summary> | <performance data>", the state words exactly so.
QString statusFirstLine(const StatusReport& report, const StatusQuery& query);
// The performance data alone: age (seconds since the last whole success), duration of the last run
// (seconds) and bytes mailed by it; a value that is not known is left out.
QString performanceData(const StatusReport& report, const StatusQuery& query);
// Every line the text form prints, the first line included, without line ends.
QStringList statusLines(const StatusReport& report, const StatusQuery& query);
// The same facts as one JSON object (compact, one line with its '\n').
QByteArray statusJson(const StatusReport& report, const StatusQuery& query);

} // namespace reports
