#include "app/Application.h"

#include <stdexcept>

namespace {
std::function<void(const std::exception&)>& errorHandler()
{
    static std::function<void(const std::exception&)> handler;
    return handler;
}
} // namespace

TelvarixApplication::TelvarixApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("TelvarixReportSend"));
    setOrganizationName(QStringLiteral("Telvarix"));
    setApplicationVersion(QStringLiteral("14.5"));
}

bool TelvarixApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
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

void TelvarixApplication::setErrorHandler(std::function<void(const std::exception&)> handler)
{
    errorHandler() = std::move(handler);
}

void TelvarixApplication::preparePlatform(bool automatic)
{
    if (automatic && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
}
