#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "settings/SettingsStore.h"
#include "templates/LetterSettings.h"
#include "templates/TemplateStore.h"

namespace scheduler {
class TaskService;
}

namespace check {

enum class State { Ok, Warning, Error };

// "ОК", "ПРЕДУПРЕЖДЕНИЕ" or "ОШИБКА".
QString stateText(State state);

// One finding: what was checked, what was found and, for a known failure, what to do about it.
struct CheckResult
{
    State state = State::Ok;
    QString what;
    QString finding;
    QString advice;
    bool operator==(const CheckResult&) const = default;
};

// "<state>\t<what>: <finding>[ — <advice>]"
QString resultLine(const CheckResult& result);
// The closing line: how many checks passed, warned and failed.
QString summaryLine(const QList<CheckResult>& results);
bool anyFailed(const QList<CheckResult>& results);

// What a check shows and where it lets the window's events run; the window and the command line
// each implement it.
class CheckView
{
public:
    virtual ~CheckView() = default;
    virtual void addResult(const CheckResult& result) = 0;
    virtual void letEventsRun() = 0;
    virtual bool cancelRequested() = 0;
};

struct CheckInput
{
    QString settingsPath;
    QString reportsDir;
    QString historyPath;
    // Empty: every template.
    QString templateName;
    // The window's live fields; without them the settings file's.
    std::optional<settings::SettingsData> liveSettings;
    // Null where the platform has no scheduler backend.
    scheduler::TaskService* tasks = nullptr;
    // The template a task's arguments name, parsed like the program's own command line.
    std::function<QString(const QStringList&)> templateOfTask;
    QDateTime now = QDateTime::currentDateTime();
    int timeoutMs = 15000;
};

// Runs every check, reads only: no report is rendered, no letter sent, no setting or task changed.
// Results go to the view as they come and are returned in the same order.
QList<CheckResult> runChecks(const CheckInput& input, CheckView& view);

// The parts, for the tests.

// A template as the checks see it.
struct TemplateUnderCheck
{
    QString name;
    templates::StoredTemplate stored;
    templates::StoredLetter letter;
};

// Has the form of a mailbox: local part "@" domain, no blank or control character, no empty label.
bool isMailboxForm(const QString& address);

QList<CheckResult> checkSettings(const QString& settingsPath, const std::optional<settings::SettingsData>& live,
                                 settings::SettingsData& data);
QList<CheckResult> checkTemplateForm(const TemplateUnderCheck& t, const QString& destinationDir);
// The subject a mailing template's letter would carry if it ran at now, and every placeholder of
// its own subject or text that means nothing.
QList<CheckResult> checkTemplateLetter(const TemplateUnderCheck& t, const settings::SettingsData& data, const QDateTime& now);
// lastRunBytes: the template's files of its last run (0: unknown).
QList<CheckResult> checkFolders(const QString& reportsDir, const QString& destinationDir, bool copies, qint64 lastRunBytes);
QList<CheckResult> checkTasks(scheduler::TaskService& tasks, const QStringList& templateNames, const QString& onlyTemplate,
                              const std::function<QString(const QStringList&)>& templateOfTask);

} // namespace check
