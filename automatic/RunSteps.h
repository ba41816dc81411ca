#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include "mail/SmtpSender.h"
#include "reports/Connection.h"
#include "reports/RetryPolicy.h"

// The steps an unattended run and the window share: connecting and mailing with their retries, and
// tidying the disk after a run.
namespace automatic {

// Waits between attempts with events running, so the watchdog and a close are served; a close ends the wait.
class EventRetryWaiter : public reports::RetryWaiter
{
public:
    EventRetryWaiter(const QElapsedTimer& sinceStart, std::function<bool()> closeRequested);
    qint64 elapsedMs() const override;
    bool wait(int seconds) override;

private:
    const QElapsedTimer& m_sinceStart;
    std::function<bool()> m_closeRequested;
};

// Holds back Connect's failure box until it is known to be the last attempt's: a server that comes
// back after a wait was never a failure.
class DeferredConnectView : public reports::ConnectView
{
public:
    explicit DeferredConnectView(reports::ConnectView& shown);
    void setDbVersionText(const QString& text) override;
    void setReportsVersionText(const QString& text) override;
    void showInfo(const QString& text) override;
    void showFailure(const QString& text, const QString& cause) override;
    void letEventsRun() override;
    void forget();
    void release();

private:
    struct Held
    {
        QString text;
        QString cause;
        bool failure;
    };
    reports::ConnectView& m_shown;
    QList<Held> m_held;
};

// Where a step's lines and failures go, and how a cause loses its passwords.
struct StepReport
{
    std::function<void(const QString&)> log;
    std::function<void(const QString& line, const QString& cause)> reportFailure;
    std::function<QString(const QString&)> withoutSecrets;
};

// "Повторное подключение к <server> через <n> с (попытка <k>): <cause>", no password in the cause.
QString retryLine(const StepReport& report, const QString& server, int seconds, int attempt, const QString& cause);

// Connect, tried again while the server is worth waiting for (waiter null: once). The reporting
// server's data pass through link.
bool connectWithRetries(reports::Connection& link, const reports::ConnectInput& input, reports::ConnectView& shown,
                        reports::RetryWaiter* waiter, qint64 deadlineMs, const StepReport& report);

// One letter, tried again while the mail server is down but only until it has answered DATA: from
// then on the letter may have arrived. Only the last try's lines are logged. tooBigRetried: a
// refusal for the letter's size is left to the caller, unlogged.
mail::SendOutcome sendLetterWithRetries(const mail::SmtpSettings& smtp, reports::RetryWaiter* waiter, qint64 deadlineMs,
                                        const StepReport& report, const QString& sendTo, const QString& subject,
                                        const QStringList& files, const QString& body, bool tooBigRetried,
                                        const mail::LetterForm& form);

// The size limit of a letter: the server's SIZE, or MaxLetterMB of the settings file (read again:
// it is added by hand) when that is smaller; 0 when neither gives one.
qint64 letterLimit(const mail::SmtpSettings& smtp, const std::function<void(const QString&)>& readFailure);

// An upper bound of a letter's size without its attachments; 0 for settings the letter will refuse.
qint64 letterOverhead(const mail::SmtpSettings& smtp, const QString& sendTo, const QString& subject, const QString& body,
                      const mail::LetterForm& form);

// After a run: copies a killed run left, and report files and logs older than the kept days, go.
void keepDiskTidy(const QString& reportsDir, int keepReportsDays, int keepLogsDays,
                  const std::function<void(const QString&)>& log);

// The class of an error, as the escaped-error box names it.
QString errorClassName(const std::exception& error);

} // namespace automatic
