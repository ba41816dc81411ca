#pragma once

#include <functional>
#include <memory>

#include <QObject>

// SIGTERM, SIGINT and SIGHUP (a scheduler's stop, a shutdown, Ctrl+C) become one call on the event
// loop's thread, so the window can close as its exit button would. Signals that follow the first
// (timeout(1) sends one to the process and one to its group) change nothing of that orderly end;
// an end that is still not done overdueMs after the first signal arrived (however busy the event
// loop is) is cut short: lastWords runs on a thread of its own and the process exits with the
// status overdueStatus gives then. One backend per platform.
class TerminationSignals : public QObject
{
public:
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    static constexpr int DefaultOverdueMs = 10000;
    // lastWords and overdueStatus may only touch what they own: the event loop's thread may be stuck anywhere.
    void setOverdue(int overdueMs, std::function<int()> overdueStatus, std::function<void()> lastWords);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
