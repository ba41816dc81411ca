/*
 * Lets the retry policy wait between attempts without blocking the window: elapsed time counts
 * from a start the caller owns, and each wait runs short nested event loops until the seconds pass
 * or the form asks to close.
 */
#pragma once

#include <algorithm>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "app/Unit1.h"
#include "reports/RetryPolicy.h"

namespace app {

// Waits between attempts with the window's events running, so the watchdog and a close are served.
class FormRetryWaiter : public reports::RetryWaiter
{
public:
    FormRetryWaiter(const QElapsedTimer& sinceStart, const TForm1& form)
        : m_sinceStart(sinceStart)
        , m_form(form)
    {
    }
    qint64 elapsedMs() const override { return m_sinceStart.isValid() ? m_sinceStart.elapsed() : 0; }
    bool wait(int seconds) override
    {
        QElapsedTimer waited;
        waited.start();
        while (!m_form.closeRequested() && waited.elapsed() < seconds * 1000LL) {
            QEventLoop loop;
            // Slices last at most 200 ms and the last one is cut to what remains, so a 1-second
            // wait runs five 200 ms loops.
            QTimer::singleShot(int(std::min<qint64>(200, seconds * 1000LL - waited.elapsed())), &loop, &QEventLoop::quit);
            loop.exec();
        }
        return !m_form.closeRequested();
    }

private:
    const QElapsedTimer& m_sinceStart;
    const TForm1& m_form;
};

} // namespace app
