#pragma once

#include <functional>
#include <memory>

#include <QObject>

// SIGTERM, SIGINT and SIGHUP (a scheduler's stop, a shutdown, Ctrl+C) become one call on the event
// loop's thread, so the window can close as its exit button would. After the first signal the
// default action is back: a second one ends the process at once. One backend per platform.
class TerminationSignals : public QObject
{
public:
    explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
