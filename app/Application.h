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
    // chose a platform, try X and fall back to offscreen. Call before the application exists.
    static void preparePlatform(bool automatic);
};
