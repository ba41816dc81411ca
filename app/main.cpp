
#include <QGuiApplication>
#include <QStringList>

#include "app/Application.h"
#include "app/CheckCommand.h"
#include "app/CommandLine.h"
#include "app/Console.h"
#include "app/Display.h"
#include "app/OperationLog.h"
#include "app/StatusCommand.h"
#include "app/TerminationSignals.h"
#include "app/Unit1.h"
#include "settings/CodePage.h"

int main(int argc, char** argv)
{
    TelvarixApplication::installMessageHandler();
    const QStringList arguments = app::programArguments(argc, argv);
    // Answered before any display or file is touched.
    if (const app::InfoRequest request = app::infoRequest(arguments); request != app::InfoRequest::None) {
        const QString text = request == app::InfoRequest::Help ? app::usageText() : app::versionText() + u'\n';
        return app::writeConsole(app::ConsoleStream::Out, text) ? 0 : 1;
    }
    // "/status" reads the history alone: no display, nothing written.
    if (const app::StatusArguments status = app::parseStatusArguments(arguments); status.requested)
        return app::runStatusCommand(argc, argv, status);
    const QStringList tokens = app::splitCommandLine(arguments);
    // The check needs no display and opens no window.
    if (app::isCheckMode(tokens))
        return app::runCheckCommand(argc, argv, tokens);
    app::releaseOwnConsole();
    const bool automatic = app::isAutomaticMode(tokens);
    if (!TelvarixApplication::preparePlatform(automatic)) {
        TelvarixApplication::printError(QStringLiteral("Нет дисплея (DISPLAY, WAYLAND_DISPLAY): окно открыть негде. Без "
                                                       "дисплея программа работает только в режиме /a /<шаблон>"));
        return 1;
    }
    if (qgetenv("QT_QPA_PLATFORM").startsWith("offscreen"))
        app::prepareOffscreen();

    TelvarixApplication application(argc, argv);
    // Before anything reads or writes a file: with an unusable code page every one would be garbled.
    if (const QString problem = settings::codePageProblem(); !problem.isEmpty())
        return TelvarixApplication::refuseCodePage(problem, automatic);

    TForm1 form(arguments);
    TerminationSignals termination([&form] { form.guard([&form] { form.terminationSignal(); }); });
    termination.setOverdue(
        TerminationSignals::DefaultOverdueMs,
        [words = form.lastWords()] { return words->exitStatus(static_cast<int>(AutoExit::Interrupted)); },
        [words = form.lastWords()] { words->write(); });
    form.FormCreate();
    // Without a display nobody could see the window: an automatic run there neither shows nor paints it.
    if (!(automatic && QGuiApplication::platformName() == u"offscreen"))
        form.show();
    const int status = application.exec();
    return status != 0 ? status : form.exitCode();
}
