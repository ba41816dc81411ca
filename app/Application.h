#pragma once

#include <exception>
#include <functional>

#include <QApplication>

// The program's application object: a backstop that keeps an exception from crossing Qt's event
// dispatch (handlers guard themselves; this only catches what slipped through).
class TelvarixApplication : public QApplication
{
public:
    TelvarixApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    static void setErrorHandler(std::function<void(const std::exception&)> handler);

    // Automatic mode must start without a display (a scheduled run after logout): unless the user
    // chose a platform, it uses the display that answers, or offscreen without Qt's warning when none
    // does. Gives false when the interactive mode has no display for its window. Call before the
    // application exists.
    static bool preparePlatform(bool automatic);

    // Every line the program writes to standard error starts with "TelvarixReportSend: " (cron mails
    // them, the journal keeps them); Qt's notice about an unset XDG_RUNTIME_DIR is dropped.
    static void installMessageHandler();
    // One line "TelvarixReportSend: <text>" on standard error.
    static void printError(const QString& text);
    // Start-up with a code page that cannot serve: the reason on standard error and, in the
    // interactive mode, in a box; gives the exit status. Call once the application exists.
    static int refuseCodePage(const QString& problem, bool automatic);
};
