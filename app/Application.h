#pragma once

#include <exception>
#include <functional>

#include <QApplication>
#include <QCoreApplication>

// The program's application object: a backstop that keeps an exception from crossing Qt's event
// dispatch (handlers guard themselves; this only catches what slipped through).
class TelvarixApplication : public QApplication
{
public:
    TelvarixApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    static void setErrorHandler(std::function<void(const std::exception&)> handler);

    // How the process starts: with its window, without any GUI object (an automatic run nobody could
    // see: no display, or the offscreen platform chosen), or not at all (the window has no display).
    enum class Start { Window, Headless, NoDisplay };
    // Unless the user chose a platform, an automatic run with a display falls back to offscreen should
    // the display go. Call before the application exists.
    static Start choosePlatform(bool automatic);

    // Every line the program writes to standard error starts with "TelvarixReportSend: " (cron mails
    // them, the journal keeps them); Qt's notice about an unset XDG_RUNTIME_DIR is dropped.
    static void installMessageHandler();
    // One line "TelvarixReportSend: <text>" on standard error.
    static void printError(const QString& text);
    // Start-up with a code page that cannot serve: the reason on standard error and, in the
    // interactive mode, in a box; gives the exit status. Call once the application exists.
    static int refuseCodePage(const QString& problem, bool automatic);
};

// The application object of an automatic run without a display: no platform plugin, no fonts.
class TelvarixCoreApplication : public QCoreApplication
{
public:
    TelvarixCoreApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
