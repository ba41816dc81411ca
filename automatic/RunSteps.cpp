/*
 * Steps of the unattended run that talk to servers and the disk: waits between retries that keep
 * the event loop turning, Connect and letter sends under a retry schedule, the letter size limit,
 * removal of old reports and logs, and a readable name for an escaped error's type. Both retry
 * steps hold the messages of each attempt and show only those of the last one, while the retry
 * lines go to the log as they happen.
 */
#include "automatic/RunSteps.h"

#include <algorithm>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

#include <QEventLoop>
#include <QTimer>

#include "reports/Causes.h"
#include "reports/ReportRetention.h"
#include "reports/RunHistory.h"
#include "reports/TemplateRunLock.h"
#include "settings/ProgramFolder.h"
#include "settings/SettingsStore.h"

namespace automatic {

EventRetryWaiter::EventRetryWaiter(const QElapsedTimer& sinceStart, std::function<bool()> closeRequested)
    : m_sinceStart(sinceStart)
    , m_closeRequested(std::move(closeRequested))
{
}

qint64 EventRetryWaiter::elapsedMs() const
{
    // A clock that was never started counts as 0 ms elapsed.
    return m_sinceStart.isValid() ? m_sinceStart.elapsed() : 0;
}

bool EventRetryWaiter::wait(int seconds)
{
    QElapsedTimer waited;
    waited.start();
    // Waits in slices of at most 200 ms, each in its own event loop, so a close request is seen
    // within about one slice. The result is false when a close is requested before or during the
    // wait.
    while (!m_closeRequested() && waited.elapsed() < seconds * 1000LL) {
        QEventLoop loop;
        // The last slice is cut to what is left. For example, with seconds = 1 and 930 ms gone, it
        // waits 70 ms.
        QTimer::singleShot(int(std::min<qint64>(200, seconds * 1000LL - waited.elapsed())), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !m_closeRequested();
}

DeferredConnectView::DeferredConnectView(reports::ConnectView& shown)
    : m_shown(shown)
{
}

void DeferredConnectView::setDbVersionText(const QString& text)
{
    m_shown.setDbVersionText(text);
}

void DeferredConnectView::setReportsVersionText(const QString& text)
{
    m_shown.setReportsVersionText(text);
}

void DeferredConnectView::showInfo(const QString& text)
{
    // Info and failure messages are held until release; the version texts go straight through.
    m_held.append({text, QString(), false});
}

void DeferredConnectView::showFailure(const QString& text, const QString& cause)
{
    m_held.append({text, cause, true});
}

void DeferredConnectView::letEventsRun()
{
    m_shown.letEventsRun();
}

void DeferredConnectView::forget()
{
    m_held.clear();
}

void DeferredConnectView::release()
{
    // Replays the held messages in their order, then clears them, so a second release shows
    // nothing.
    for (const Held& h : std::as_const(m_held)) {
        if (h.failure)
            m_shown.showFailure(h.text, h.cause);
        else
            m_shown.showInfo(h.text);
    }
    m_held.clear();
}

QString retryLine(const StepReport& report, const QString& server, int seconds, int attempt, const QString& cause)
{
    return reports::withCause(QStringLiteral("Повторное подключение к ") + server + QStringLiteral(" через ") +
                                  QString::number(seconds) + QStringLiteral(" с (попытка ") + QString::number(attempt) + u')',
                              report.withoutSecrets(cause));
}

bool connectWithRetries(reports::Connection& link, const reports::ConnectInput& input, reports::ConnectView& shown,
                        reports::RetryWaiter* waiter, qint64 deadlineMs, const StepReport& report)
{
    DeferredConnectView deferred(shown);
    bool connected = false;
    const reports::RetryOutcome tries = reports::runWithRetries(
        reports::RetrySchedule::connection(deadlineMs), waiter,
        [&] {
            // Drops what the previous attempt held, so only the last attempt's messages are shown.
            deferred.forget();
            connected = link.Connect(input, deferred);
            // Waits only when the attempt failed, was not cancelled, and the connection judges the
            // failure worth waiting for.
            const bool wait =
                !connected && link.lastResult() != reports::ConnectResult::Cancelled && link.lastFailureWorthWaiting();
            return wait ? reports::AttemptResult::WorthWaiting : reports::AttemptResult::Done;
        },
        [&](int seconds, int next) {
            const QString server =
                link.lastResult() == reports::ConnectResult::ReportingFailed ? link.ReportingServerUrl : input.address.trimmed();
            report.log(retryLine(report, server, seconds, next, link.lastError()));
        });
    // When a close interrupted a wait, the held messages are dropped.
    if (!tries.waitInterrupted)
        deferred.release();
    return connected;
}

mail::SendOutcome sendLetterWithRetries(const mail::SmtpSettings& smtp, reports::RetryWaiter* waiter, qint64 deadlineMs,
                                        const StepReport& report, const QString& sendTo, const QString& subject,
                                        const QStringList& files, const QString& body, bool tooBigRetried,
                                        const mail::LetterForm& form)
{
    mail::SendOutcome outcome;
    QStringList held;
    const reports::RetryOutcome tries = reports::runWithRetries(
        reports::RetrySchedule::connection(deadlineMs), waiter,
        [&] {
            held.clear();
            outcome = mail::sendEmail(
                smtp, sendTo, subject, files, [&held](const QString& line) { held << line; }, body, form);
            return reports::isWorthWaiting(outcome) ? reports::AttemptResult::WorthWaiting : reports::AttemptResult::Done;
        },
        [&](int seconds, int next) { report.log(retryLine(report, smtp.host, seconds, next, outcome.cause)); });
    // Marking the outcome Cancelled keeps the failure line below from being reported.
    if (tries.waitInterrupted)
        outcome.reason = mail::SendError::Reason::Cancelled; // the close takes over
    // A letter refused for its size returns before any held line or failure line is logged.
    if (tooBigRetried && mail::refusedForSize(outcome))
        return outcome;
    for (const QString& line : std::as_const(held))
        report.log(line);
    if (!outcome.sent && outcome.reason != mail::SendError::Reason::Cancelled)
        report.reportFailure(mail::failureLine(sendTo), outcome.cause);
    return outcome;
}

qint64 letterLimit(const mail::SmtpSettings& smtp, const std::function<void(const QString&)>& readFailure)
{
    // 0 stands for no known limit. A server that cannot be asked leaves it at 0.
    qint64 limit = 0;
    try {
        limit = mail::serverSizeLimit(smtp);
    } catch (const std::exception&) {
        // The letter itself meets the same server and reports why it failed.
    }
    // Added by hand, like AdminEmail: a relay further on may take less than the first server.
    qint64 configured = 0;
    try {
        // Reads the settings file afresh. When it cannot be read, the cause goes to readFailure
        // and configured stays 0.
        configured = settings::SettingsStore(settings::settingsFilePath()).load().maxLetterBytes;
    } catch (const std::exception& e) {
        readFailure(QString::fromUtf8(e.what()));
    }
    // The smaller known limit wins. For example, a server limit of 10 MB and a configured 5 MB
    // give 5 MB; a server limit of 0 with a configured 5 MB gives 5 MB; a configured 0 keeps the
    // server's limit.
    if (configured > 0)
        limit = limit > 0 ? std::min(limit, configured) : configured;
    return limit;
}

qint64 letterOverhead(const mail::SmtpSettings& smtp, const QString& sendTo, const QString& subject, const QString& body,
                      const mail::LetterForm& form)
{
    try {
        return mail::letterOverheadBound(smtp, sendTo, subject, body, form);
    } catch (const mail::SendError&) {
        // Returning 0 adds no overhead to the size estimate.
        return 0; // settings the letter itself will refuse, with the reason
    }
}

void keepDiskTidy(const QString& reportsDir, int keepReportsDays, int keepLogsDays,
                  const std::function<void(const QString&)>& log)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Copies of reports in the folders of letters a killed run never finished go whatever the days.
    reports::removeStaleLetterFolders(reportsDir, reports::oldestRunInProgress(settings::programFolder()));
    const int reportsRemoved =
        keepReportsDays > 0
            ? reports::removeOldReports(reportsDir, keepReportsDays,
                                        reports::writtenReports(reports::RunHistory(reports::historyFilePath()).runs()), now)
            : 0;
    if (reportsRemoved > 0)
        log(reports::removedReportsLine(reportsRemoved));
    const int logsRemoved = keepLogsDays > 0 ? reports::removeOldLogs(settings::programFolder(), keepLogsDays, now) : 0;
    if (logsRemoved > 0)
        log(reports::removedLogsLine(logsRemoved));
}

QString errorClassName(const std::exception& error)
{
    const char* raw = typeid(error).name();
    int status = 0;
    // Demangles with the Itanium C++ ABI call, which allocates the buffer with malloc, so
    // unique_ptr frees it with free. When demangling fails, the raw mangled name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : raw);
}

} // namespace automatic
