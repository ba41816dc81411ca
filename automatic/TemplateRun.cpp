/*
 * Adapts a TemplateRunView to the reports::RunView that reports::MailingRun drives, then runs one
 * template and tidies the disk afterwards. ValueRunView forwards the view's calls straight
 * through, builds the SMTP settings once from the settings value, and sends each letter through
 * sendLetterWithRetries with the view's retry waiter and the input's deadline. It holds the view
 * and the input by reference, so both must outlive the run. runTemplate gives the run the
 * connection's clock and tidies the disk only after a run that was not interrupted.
 */
#include "automatic/TemplateRun.h"

#include "automatic/RunSteps.h"
#include "mail/SettingsValue.h"
#include "reports/Connection.h"

namespace automatic {
namespace {

// The mailing run's side: the view's things from the view, the letter from the settings value.
class ValueRunView : public reports::RunView
{
public:
    ValueRunView(TemplateRunView& view, const TemplateRunInput& input)
        : m_view(view)
        , m_input(input)
        , m_smtp(mail::smtpSettings(input.settings))
        , m_report{[this](const QString& line) { m_view.log(line); },
                   [this](const QString& line, const QString& cause) { m_view.reportFailure(line, cause); }, input.withoutSecrets}
    {
    }
    // isLetter alone would also accept Cyrillic, so the code-point check keeps only ASCII letters:
    // "Render2" gets "не завершился", while a Cyrillic or empty step name gets "не завершилось".
    void stepStarted(const QString& step, const QString& entry) override
    {
        // Server calls keep their own names; the builders' calls are one step of their own.
        const bool call = !step.isEmpty() && step.at(0).isLetter() && step.at(0).unicode() < 128;
        m_view.waitingOn(step + QStringLiteral(" отчета ") + entry,
                         call ? QStringLiteral("не завершился") : QStringLiteral("не завершилось"));
    }
    reports::RetryWaiter* retryWaiter() override { return m_view.retryWaiter(); }
    void log(const QString& line) override { m_view.log(line); }
    void letEventsRun() override { m_view.letEventsRun(); }
    bool isConnected() override { return m_view.isConnected(); }
    bool connect() override { return m_view.connect(); }
    reports::RunTemplate snapshot() override { return m_input.snapshot(); }
    void clearAbort() override { m_view.clearAbort(); }
    bool abortRequested() override { return m_view.abortRequested(); }
    bool closeRequested() override { return m_view.closeRequested(); }
    mail::SendOutcome sendEmail(const QString& sendTo, const QString& subject, const QStringList& files, const QString& body,
                                bool tooBigRetried, const mail::LetterForm& form) override
    {
        // The guard keeps the view busy for the whole send, retry waits included, and clears it on
        // return or on an exception.
        const Busy busy(m_view);
        m_view.activity(QStringLiteral("Отправка письма…"));
        m_view.waitingOn(QStringLiteral("Отправка письма на адреса ") + sendTo, QStringLiteral("не завершилась"));
        // m_smtp was built once in the constructor, so every letter of the run uses the same
        // settings; retries stop at the input's deadline.
        return sendLetterWithRetries(m_smtp, m_view.retryWaiter(), m_input.retryDeadlineMs, m_report, sendTo, subject, files,
                                     body, tooBigRetried, form);
    }
    qint64 letterLimit() override
    {
        const Busy busy(m_view);
        // A failure to read the settings file reaches the view as a failure with an empty cause.
        return automatic::letterLimit(m_smtp, [this](const QString& failure) { m_view.reportFailure(failure, QString()); });
    }
    qint64 letterOverhead(const QString& sendTo, const QString& subject, const QString& body,
                          const mail::LetterForm& form) override
    {
        return automatic::letterOverhead(m_smtp, sendTo, subject, body, form);
    }
    void reportFailure(const QString& line, const QString& cause) override { m_view.reportFailure(line, cause); }
    void showProgress(const QString& text, int done, int total) override { m_view.progress(text, done, total); }
    void finishProgress(const QString& lastFailure) override { m_view.progressFinished(lastFailure); }

private:
    // A scope guard: busy(true) on construction, busy(false) on destruction. Copying is deleted so
    // each busy(true) is matched by exactly one busy(false).
    struct Busy
    {
        explicit Busy(TemplateRunView& view)
            : view(view)
        {
            view.busy(true);
        }
        ~Busy() { view.busy(false); }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;
        TemplateRunView& view;
    };

    TemplateRunView& m_view;
    // snapshot is called through this reference each time the run asks for the template.
    const TemplateRunInput& m_input;
    mail::SmtpSettings m_smtp;
    // Lines and failures go to the view; withoutSecrets is the input's own function.
    StepReport m_report;
};

} // namespace

reports::RunOutcome runTemplate(reports::Connection& link, TemplateRunView& view, const TemplateRunInput& input,
                                const QString& name)
{
    ValueRunView runView(view, input);
    reports::MailingRun run(link, runView, link.CurrentReportInfos, input.reportsDir);
    // The run and the connection share one clock.
    run.clock = link.clock;
    const reports::RunOutcome outcome = run.SubscribeExec(name);
    // An interrupted run leaves the disk as it is. An exception from SubscribeExec also skips
    // tidying and reaches the caller.
    if (!outcome.interrupted)
        keepDiskTidy(input.reportsDir, input.settings.keepReportsDays, input.settings.keepLogsDays,
                     [&view](const QString& line) { view.log(line); });
    return outcome;
}

} // namespace automatic
