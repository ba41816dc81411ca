/*
 * Runs the status command without a window. parseStatusArguments turns the command line into
 * options or a problem text. runStatusCommand resolves the program folder, checks the code page
 * and the settings file, reads the stored template names, and lets reports::collectStatus judge
 * the history file. Every problem becomes an unknown report rather than an exception, and the
 * report's state is both printed, as text or JSON, and returned as the exit code.
 */
#include "app/StatusCommand.h"

#include <cmath>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include "app/CommandLine.h"
#include "app/Console.h"
#include "app/Unit1.h"
#include "reports/RunStatus.h"
#include "settings/CodePage.h"
#include "settings/NameValueList.h"
#include "settings/ProgramFolder.h"
#include "settings/SettingsStore.h"

namespace app {
namespace {

// The history's exit statuses that reports::runResultOf and the monitoring states name.
static_assert(static_cast<int>(AutoExit::NoConnection) == 2 && static_cast<int>(AutoExit::Interrupted) == 7 &&
              static_cast<int>(AutoExit::RunFailed) == 8);

// Upper bounds for --max-age (ten years of 366 days, which is 87840 hours) and for --last.
constexpr double MaxAgeLimitHours = 24.0 * 366 * 10;
constexpr int LastRunsLimit = 100000;

void print(const QString& text)
{
    writeConsole(ConsoleStream::Out, text);
}

// "--max-age=24" or "--max-age" with the next argument; nullopt when argument is not that option.
std::optional<QString> optionValue(const QStringList& arguments, qsizetype& i, const QString& name, QString& problem)
{
    const QString& argument = arguments.at(i);
    if (argument.startsWith(name + u'='))
        return argument.mid(name.size() + 1);
    if (argument != name)
        return std::nullopt;
    // When the option is the last argument, problem is set and an empty value is returned, so the
    // caller still sees that the option was matched.
    if (i + 1 >= arguments.size()) {
        problem = name + QStringLiteral(": нет значения");
        return QString();
    }
    // Advances i past the value, so the caller's loop does not read the value as an argument.
    return arguments.at(++i);
}

// With its trailing '/', as settings::programFolderPath() gives it.
QString givenFolder(const QString& dir)
{
    // Relative folders resolve against the current directory: " data/" run from C:\work gives
    // "C:/work/data/".
    QString path = QDir::cleanPath(QDir(dir.trimmed()).absolutePath());
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

// A monitoring check pointed at the wrong folder, or one it may not read, must not pass for a folder
// without templates.
QString settingsFileProblem(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    const reports::PathLook look = reports::lookAt(path);
    // Checks run from most to least specific: denied access, absence, a folder in the file's
    // place, then an actual open.
    if (!look.denied.isEmpty())
        return QStringLiteral("нет доступа к файлу настроек: ") + shown + QStringLiteral(": ") + look.denied;
    if (!look.exists)
        return QStringLiteral("файл настроек не найден: ") + shown;
    if (look.isFolder)
        return QStringLiteral("файл настроек не читается: ") + shown + QStringLiteral(": это папка, а не файл");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("файл настроек не читается: ") + shown + QStringLiteral(": ") + file.errorString();
    return QString();
}

} // namespace

StatusArguments parseStatusArguments(const QStringList& arguments)
{
    StatusArguments out;
    QStringList rest;
    QString problem;
    bool lastGiven = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // Words without "--" are collected and later split into tokens; the first token must be
        // status, and requestedTemplate finds the template among them.
        if (!argument.startsWith(QStringLiteral("--"))) {
            rest << argument;
            continue;
        }
        if (argument == u"--json") {
            out.json = true;
        } else if (const std::optional<QString> dir = optionValue(arguments, i, QStringLiteral("--folder"), problem)) {
            // Only the first problem is kept, so each check tests problem.isEmpty() before
            // writing.
            if (problem.isEmpty() && dir->trimmed().isEmpty())
                problem = QStringLiteral("--folder: нет значения");
            out.folder = *dir;
        } else if (const std::optional<QString> hours = optionValue(arguments, i, QStringLiteral("--max-age"), problem)) {
            bool ok = false;
            const double value = hours->trimmed().toDouble(&ok);
            // An empty value clears any earlier --max-age, leaving no age limit in the query.
            if (hours->trimmed().isEmpty())
                out.maxAgeHours.reset(); // an empty macro of a monitoring definition
            else if (problem.isEmpty() && (!ok || !std::isfinite(value) || value <= 0 || value > MaxAgeLimitHours))
                problem = QStringLiteral("--max-age: нужно число часов больше 0, а не «") + *hours + QStringLiteral("»");
            else if (ok)
                out.maxAgeHours = value;
        } else if (const std::optional<QString> count = optionValue(arguments, i, QStringLiteral("--last"), problem)) {
            bool ok = false;
            const int value = count->trimmed().toInt(&ok);
            if (problem.isEmpty() && (!ok || value < 0 || value > LastRunsLimit))
                problem = QStringLiteral("--last: нужно число запусков от 0, а не «") + *count + QStringLiteral("»");
            else if (ok)
                out.lastRuns = value;
            // lastGiven is set even for a refused value, so the template check below still
            // applies.
            lastGiven = true;
        } else if (problem.isEmpty()) {
            problem = QStringLiteral("неизвестный параметр ") + argument;
        }
    }
    const QStringList tokens = splitCommandLine(rest);
    out.requested = !tokens.isEmpty() && tokens.first().trimmed() == u"status";
    out.templateName = requestedTemplate(tokens);
    // This check runs after the whole loop, so it holds wherever --last stands relative to the
    // template.
    if (problem.isEmpty() && lastGiven && out.templateName.isEmpty())
        problem = QStringLiteral("--last действует только с /<шаблон>");
    if (!problem.isEmpty())
        out.problem =
            problem +
            QStringLiteral(" (TelvarixReportSend /status [/<шаблон>] [--folder ПАПКА] [--max-age ЧАСОВ] [--last N] [--json])");
    return out;
}

int runStatusCommand(int& argc, char** argv, const StatusArguments& arguments)
{
    QCoreApplication application(argc, argv);
    // The names the per-user program folder is made of, as the window has them.
    QCoreApplication::setApplicationName(QStringLiteral("TelvarixReportSend"));
    QCoreApplication::setOrganizationName(QStringLiteral("Telvarix"));
    reports::StatusQuery query;
    query.onlyTemplate = arguments.templateName;
    query.lastRuns = arguments.lastRuns;
    query.maxAgeHours = arguments.maxAgeHours;
    query.now = QDateTime::currentDateTime();
    // Nothing is created: not the program folder, not a lock file.
    const QString folder = arguments.folder.isEmpty() ? settings::programFolderPath() : givenFolder(arguments.folder);
    // folder is captured by reference; this is valid because query is used only within this
    // function.
    query.inProgress = [&folder](const QString& name) { return reports::runInProgress(name, folder); };

    reports::StatusReport report;
    // The first problem found, in the order arguments, code page, settings file, becomes the whole
    // report.
    if (!arguments.problem.isEmpty()) {
        report = reports::unknownReport(arguments.problem);
    } else if (const QString codePage = settings::codePageProblem(); !codePage.isEmpty()) {
        report = reports::unknownReport(codePage);
    } else {
        const QString settingsPath = folder + QStringLiteral("TelvarixReportSend.ini");
        QString problem = settingsFileProblem(settingsPath);
        if (problem.isEmpty()) {
            try {
                // Loading may throw; its message becomes an unknown report, as every other problem
                // does.
                for (const QString& entry : settings::SettingsStore(settingsPath).load().subscribes)
                    query.storedTemplates << settings::entryName(entry);
            } catch (const std::exception& e) {
                problem = QString::fromUtf8(e.what());
            }
        }
        report = problem.isEmpty() ? reports::collectStatus(folder + QStringLiteral("TelvarixReportSend.history.jsonl"), query)
                                   : reports::unknownReport(problem);
    }

    if (arguments.json)
        print(QString::fromUtf8(reports::statusJson(report, query)));
    else
        print(reports::statusLines(report, query).join(u'\n') + u'\n');
    // The exit code is the report's numeric state, so a caller can read the result without parsing
    // the output.
    return static_cast<int>(report.state);
}

} // namespace app
