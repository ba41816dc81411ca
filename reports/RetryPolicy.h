#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QtGlobal>

namespace reports {

// Time since start-up and the waits between attempts. The window's waiter lets events run, so the
// watchdog and a close are served while it waits, and a close ends the wait.
class RetryWaiter
{
public:
    virtual ~RetryWaiter() = default;
    virtual qint64 elapsedMs() const = 0;
    // False when a close ended the wait: no attempt follows.
    virtual bool wait(int seconds) = 0;
};

// The waits before the second, third, ... attempt of one step.
class RetrySchedule
{
public:
    // A server that is down: 15 s, 30 s, 60 s, then 60 s each, while the next attempt starts no
    // later than deadlineMs after start-up.
    static RetrySchedule connection(qint64 deadlineMs);
    // One report entry: at most two more tries, after 10 s and after 30 s.
    static RetrySchedule entry();

    // Seconds to wait before the next attempt, or nothing when no attempt follows.
    std::optional<int> next(qint64 elapsedMs);
    // The number of the attempt the last next() allowed (2 for the first retry).
    int attempt() const { return m_attempt; }

private:
    RetrySchedule(QList<int> waits, bool repeatLast, std::optional<qint64> deadlineMs);

    QList<int> m_waits;
    bool m_repeatLast;
    std::optional<qint64> m_deadlineMs;
    int m_attempt = 1;
};

// How long connection retries may go on after start-up: retryMinutes, but when that reaches the
// watchdog, one minute before it fires, so the watchdog keeps its meaning. 0 minutes: none.
qint64 retryDeadlineMs(int retryMinutes, qint64 watchdogMs);

enum class AttemptResult {
    Done,         // succeeded, or failed in a way the caller reports itself
    WorthWaiting, // failed for a reason waiting may mend
};

struct RetryOutcome
{
    AttemptResult last = AttemptResult::Done;
    int attempts = 0;
    bool waitInterrupted = false; // a close ended a wait
};

// Runs attempt until it is done, the schedule has no further wait, or a close ends a wait.
// beforeWait is told the wait and the number of the attempt that follows it. Without a waiter
// (a person at the window) there is exactly one attempt.
RetryOutcome runWithRetries(RetrySchedule schedule, RetryWaiter* waiter, const std::function<AttemptResult()>& attempt,
                            const std::function<void(int seconds, int nextAttempt)>& beforeWait);

} // namespace reports
