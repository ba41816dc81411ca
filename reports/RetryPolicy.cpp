/*
 * RetrySchedule yields the wait before each further attempt. runWithRetries drives the attempts
 * through a RetryWaiter and asks the schedule for a wait only after an attempt that was worth
 * waiting for.
 */
#include "reports/RetryPolicy.h"

#include <algorithm>

namespace reports {

RetrySchedule::RetrySchedule(QList<int> waits, bool repeatLast, std::optional<qint64> deadlineMs)
    : m_waits(std::move(waits))
    , m_repeatLast(repeatLast)
    , m_deadlineMs(deadlineMs)
{
}

RetrySchedule RetrySchedule::connection(qint64 deadlineMs)
{
    return RetrySchedule({15, 30, 60}, true, deadlineMs);
}

RetrySchedule RetrySchedule::entry()
{
    return RetrySchedule({10, 30}, false, std::nullopt);
}

std::optional<int> RetrySchedule::next(qint64 elapsedMs)
{
    // m_attempt starts at 1 and grows only when a wait is granted: connection() waits 15, 30, 60,
    // 60, ... seconds, and entry() waits 10, then 30, then nothing.
    const qsizetype index = m_attempt - 1;
    if (m_waits.isEmpty() || (index >= m_waits.size() && !m_repeatLast))
        return std::nullopt;
    const int seconds = m_waits.at(std::min(index, m_waits.size() - 1));
    // A deadline of 0 refuses every wait of these schedules, since any positive wait pushes past
    // it.
    if (m_deadlineMs && elapsedMs + seconds * 1000LL > *m_deadlineMs)
        return std::nullopt;
    ++m_attempt;
    return seconds;
}

qint64 retryDeadlineMs(int retryMinutes, qint64 watchdogMs)
{
    if (retryMinutes <= 0)
        return 0;
    const qint64 retryMs = retryMinutes * 60000LL;
    if (retryMs < watchdogMs)
        return retryMs;
    // Example: 30 minutes against a 20-minute watchdog gives 19 minutes, 1 140 000 ms; a watchdog
    // under one minute gives 0.
    return std::max<qint64>(0, watchdogMs - 60000);
}

RetryOutcome runWithRetries(RetrySchedule schedule, RetryWaiter* waiter, const std::function<AttemptResult()>& attempt,
                            const std::function<void(int seconds, int nextAttempt)>& beforeWait)
{
    RetryOutcome outcome;
    for (;;) {
        ++outcome.attempts;
        outcome.last = attempt();
        if (outcome.last == AttemptResult::Done || !waiter)
            return outcome;
        const std::optional<int> seconds = schedule.next(waiter->elapsedMs());
        if (!seconds)
            return outcome;
        beforeWait(*seconds, schedule.attempt());
        if (!waiter->wait(*seconds)) {
            outcome.waitInterrupted = true;
            return outcome;
        }
    }
}

} // namespace reports
