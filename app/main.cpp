
/*
 * Chooses a start path from the arguments. Help, version, status and check requests are answered
 * before any Qt application exists. Otherwise a display platform is chosen. With no display the
 * program stops with an error, and without a GUI it runs the automatic mode windowless. With a GUI
 * it runs the automatic mode with a window, or opens the interactive window. Each path that runs
 * an event loop routes termination signals to its run or form, and a zero loop status gives way to
 * that object's own exit code.
 */
#include <memory>

#include <QGuiApplication>
#include <QStringList>

#include "app/Application.h"
#include "app/CheckCommand.h"
#include "app/CommandLine.h"
#include "app/Console.h"
#include "app/Display.h"
#include "app/StatusCommand.h"
#include "app/TerminationSignals.h"
#include "app/Unit1.h"
#include "automatic/AutomaticRun.h"
#include "automatic/OperationLog.h"
#include "settings/CodePage.h"

namespace {

// The unattended run, with the window as its view when someone could see it.
int runAutomatic(const QStringList& arguments, const QStringList& tokens, bool withWindow)
{
    automatic::AutomaticRun run(app::requestedTemplate(tokens));
    run.errorOutput = TelvarixApplication::printError;
    // Quitting the loop with the run's status makes exec return it.
    run.onEnded = [](int status) { QCoreApplication::exit(status); };
    // The handler refers to the run on the stack, so it is cleared before the run goes out of
    // scope.
    TelvarixApplication::setErrorHandler([&run](const std::exception& e) { run.escapedError(e); });
    TerminationSignals termination([&run] { run.guard([&run] { run.terminationSignal(); }); });
    // If the close takes longer than the overdue limit, the exit status and the log writing come
    // from the run's last words, not from the run itself.
    termination.setOverdue(
        TerminationSignals::DefaultOverdueMs,
        [words = run.lastWords()] { return words->exitStatus(static_cast<int>(AutoExit::Interrupted)); },
        [words = run.lastWords()] { words->write(); });
    // start only loads settings and starts timers; the work begins on the first tick, once exec is
    // running.
    run.start();
    std::unique_ptr<TForm1> form;
    if (withWindow) {
        form = std::make_unique<TForm1>(arguments);
        form->watch(run);
        form->FormCreate();
        // Without a display nobody could see the window: it is neither shown nor painted.
        if (QGuiApplication::platformName() != u"offscreen")
            form->show();
    }
    const int status = QCoreApplication::exec();
    // Destroyed here, while the run it watches still exists.
    form.reset();
    TelvarixApplication::setErrorHandler({});
    // A nonzero status from the loop wins; when onEnded passed 0, the run's own exit code is
    // returned.
    return status != 0 ? status : run.exitCode();
}

} // namespace

int main(int argc, char** argv)
{
    TelvarixApplication::installMessageHandler();
    const QStringList arguments = app::programArguments(argc, argv);
    // Answered before any display or file is touched.
    if (const app::InfoRequest request = app::infoRequest(arguments); request != app::InfoRequest::None) {
        const QString text = request == app::InfoRequest::Help ? app::usageText() : app::versionText() + u'\n';
        // The exit status is 0 only if the text could be written to the console.
        return app::writeConsole(app::ConsoleStream::Out, text) ? 0 : 1;
    }
    // "/status" reads the history alone: no display, nothing written.
    if (const app::StatusArguments status = app::parseStatusArguments(arguments); status.requested)
        return app::runStatusCommand(argc, argv, status);
    const QStringList tokens = app::splitCommandLine(arguments);
    // The check needs no display and opens no window.
    if (app::isCheckMode(tokens))
        return app::runCheckCommand(argc, argv, tokens);
    // Runs only after the paths that write to the console have already returned.
    app::releaseOwnConsole();
    const bool automatic = app::isAutomaticMode(tokens);
    const TelvarixApplication::Start start = TelvarixApplication::choosePlatform(automatic);
    if (start == TelvarixApplication::Start::NoDisplay) {
        TelvarixApplication::printError(QStringLiteral("Нет дисплея (DISPLAY, WAYLAND_DISPLAY): окно открыть негде. Без "
                                                       "дисплея программа работает только в режиме /a /<шаблон>"));
        // Without a display only the automatic mode can run, so any other request stops with
        // status 1.
        return 1;
    }
    if (start == TelvarixApplication::Start::Headless) {
        // Headless runs need no GUI application, so a core application is enough.
        TelvarixCoreApplication application(argc, argv);
        if (const QString problem = settings::codePageProblem(); !problem.isEmpty())
            return TelvarixApplication::refuseCodePage(problem, true);
        return runAutomatic(arguments, tokens, false);
    }
    if (qgetenv("QT_QPA_PLATFORM").startsWith("offscreen"))
        app::prepareOffscreen();

    TelvarixApplication application(argc, argv);
    // Before anything reads or writes a file: with an unusable code page every one would be garbled.
    if (const QString problem = settings::codePageProblem(); !problem.isEmpty())
        return TelvarixApplication::refuseCodePage(problem, automatic);
    if (automatic)
        return runAutomatic(arguments, tokens, true);

    TForm1 form(arguments);
    TerminationSignals termination([&form] { form.guard([&form] { form.terminationSignal(); }); });
    termination.setOverdue(
        TerminationSignals::DefaultOverdueMs, [] { return static_cast<int>(AutoExit::Interrupted); }, [] {});
    form.FormCreate();
    form.show();
    const int status = application.exec();
    // The same rule as the automatic run: the loop's nonzero status first, otherwise the form's
    // exit code.
    return status != 0 ? status : form.exitCode();
}
