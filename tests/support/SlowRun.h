#pragma once

#include <stdexcept>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "automatic/AutomaticRun.h"
#include "reports/MailingRun.h"

namespace testsupport {

// Lets events run for ms, as a step waiting on a server does.
inline void busyWait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// An automatic run whose connection and template run take a while, and end as told.
class SlowRun : public automatic::AutomaticRun
{
public:
    using AutomaticRun::AutomaticRun;
    int connectMs = 0;
    bool connectResult = false;
    bool runThrows = false;
    QStringList ran;
    reports::RunTemplate taken; // what the template's run took

    bool Connect() override
    {
        busyWait(connectMs);
        return connectResult;
    }
    bool SubscribeExec(const QString& name) override
    {
        ran << name;
        taken = snapshot();
        if (runThrows)
            throw std::runtime_error("run failed");
        return true;
    }
};

} // namespace testsupport
