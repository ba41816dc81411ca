/*
 * Runs the pre-flight checks from the command line with no GUI object: it gathers the settings
 * file, reports folder, history file, requested template and the scheduled-task service into one
 * input, hands it to the shared check runner with a view that prints each result as it comes, then
 * prints the summary and maps any failure to the exit status.
 */
#include "app/CheckCommand.h"

#include <QCoreApplication>

#include "app/CommandLine.h"
#include "app/Console.h"
#include "app/Unit1.h"
#include "check/PreflightCheck.h"
#include "reports/RunHistory.h"
#include "scheduler/TaskService.h"
#include "settings/ProgramFolder.h"

namespace app {
namespace {

void printLine(const QString& line)
{
    writeConsole(ConsoleStream::Out, line + u'\n');
}

// Console form of the check view: each result becomes one printed line at once, pending events run
// between checks, and nothing here can cancel, so the checks go to their end.
class StdoutView : public check::CheckView
{
public:
    void addResult(const check::CheckResult& result) override { printLine(check::resultLine(result)); }
    void letEventsRun() override { QCoreApplication::processEvents(); }
    bool cancelRequested() override { return false; }
};

} // namespace

bool isCheckMode(const QStringList& tokens)
{
    return !tokens.isEmpty() && tokens.first().trimmed() == u"check";
}

int runCheckCommand(int& argc, char** argv, const QStringList& tokens)
{
    QCoreApplication application(argc, argv);
    // The task service lives until the function returns, so the raw pointer put into the input
    // stays valid for the whole of runChecks.
    const std::unique_ptr<scheduler::TaskService> tasks = scheduler::createTaskService();
    check::CheckInput input;
    input.settingsPath = settings::settingsFilePath();
    input.reportsDir = settings::programFolder() + QStringLiteral("Reports");
    input.historyPath = reports::historyFilePath();
    input.templateName = requestedTemplate(tokens);
    input.tasks = tasks.get();
    // Lets a check learn which template a scheduled task runs: only a task whose split arguments
    // start in automatic mode names one; any other gives an empty name.
    input.templateOfTask = [](const QStringList& arguments) {
        const QStringList taskTokens = splitCommandLine(arguments);
        return isAutomaticMode(taskTokens) ? requestedTemplate(taskTokens) : QString();
    };
    StdoutView view;
    const QList<check::CheckResult> results = check::runChecks(input, view);
    printLine(check::summaryLine(results));
    return check::anyFailed(results) ? static_cast<int>(AutoExit::CheckFailed) : 0;
}

} // namespace app
