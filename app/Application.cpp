#include "app/Application.h"

#include <stdexcept>

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/Console.h"
#include "app/Display.h"
#include "app/MessDlgs.h"
#include "app/Unit1.h"

namespace {
std::function<void(const std::exception&)>& errorHandler()
{
    static std::function<void(const std::exception&)> handler;
    return handler;
}

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("TelvarixReportSend"));
    QCoreApplication::setOrganizationName(QStringLiteral("Telvarix"));
    QCoreApplication::setApplicationVersion(QStringLiteral("14.5"));
}

// Dispatches an event with every escaping error sent to the error handler.
template <typename Dispatch> bool guarded(Dispatch dispatch)
{
    try {
        return dispatch();
    } catch (const std::exception& e) {
        if (errorHandler())
            errorHandler()(e);
        else
            qCritical("Unhandled error: %s", e.what());
    } catch (...) {
        const std::runtime_error unknown("Unknown error");
        if (errorHandler())
            errorHandler()(unknown);
        else
            qCritical("Unhandled error of unknown type");
    }
    return false;
}

} // namespace

TelvarixApplication::TelvarixApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    nameApplication();
    // Qt's own dialogs (the folder dialog, standard buttons) in the user's language; the program's own
    // boxes keep their fixed "OK"/"Отмена" because they never go through a translator.
    auto* qtTexts = new QTranslator(this);
    // A Windows program carries them beside itself; Qt's own folder is on the machine that built it.
    const QString beside = applicationDirPath() + QStringLiteral("/translations");
    if (qtTexts->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), beside) ||
        qtTexts->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(qtTexts);
    else
        delete qtTexts;
}

bool TelvarixApplication::notify(QObject* receiver, QEvent* event)
{
    return guarded([&] { return QApplication::notify(receiver, event); });
}

TelvarixCoreApplication::TelvarixCoreApplication(int& argc, char** argv)
    : QCoreApplication(argc, argv)
{
    nameApplication();
}

bool TelvarixCoreApplication::notify(QObject* receiver, QEvent* event)
{
    return guarded([&] { return QCoreApplication::notify(receiver, event); });
}

void TelvarixApplication::setErrorHandler(std::function<void(const std::exception&)> handler)
{
    errorHandler() = std::move(handler);
}

TelvarixApplication::Start TelvarixApplication::choosePlatform(bool automatic)
{
    const QByteArray chosen = qgetenv("QT_QPA_PLATFORM");
    if (!chosen.isEmpty()) {
        // The user's choice; a window on a display platform without a display would abort inside Qt.
        const QByteArray first = chosen.split(';').constFirst();
        if (automatic)
            return first.startsWith("offscreen") || first.startsWith("minimal") ? Start::Headless : Start::Window;
        for (const QByteArray& platform : chosen.split(';'))
            if (!platform.startsWith("xcb") && !platform.startsWith("wayland"))
                return Start::Window;
        return app::findDisplay() != app::Display::None ? Start::Window : Start::NoDisplay;
    }
    switch (app::findDisplay()) {
    case app::Display::Desktop:
        return Start::Window;
    case app::Display::X11:
        if (automatic)
            qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
        return Start::Window;
    case app::Display::Wayland:
        if (automatic)
            qputenv("QT_QPA_PLATFORM", "wayland;offscreen");
        return Start::Window;
    case app::Display::None:
        break;
    }
    return automatic ? Start::Headless : Start::NoDisplay;
}

void TelvarixApplication::printError(const QString& text)
{
    QString out;
    for (const QString& line : text.split(u'\n'))
        out += QStringLiteral("TelvarixReportSend: ") + line + u'\n';
    app::writeConsole(app::ConsoleStream::Err, out);
}

int TelvarixApplication::refuseCodePage(const QString& problem, bool automatic)
{
    printError(problem);
    if (!automatic)
        ShowError(problem);
    return static_cast<int>(AutoExit::CodePageUnusable);
}

void TelvarixApplication::installMessageHandler()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        // Harmless for this program, and a cron run's standard error is for what the user must read.
        if (message.startsWith(u"QStandardPaths: XDG_RUNTIME_DIR not set"))
            return;
        printError(message); // Qt itself aborts after a fatal one
    });
}
