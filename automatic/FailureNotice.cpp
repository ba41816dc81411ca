/*
 * Builds the failure letter of an unattended run and sends it without letting it hold up the close
 * sequence. NoticeDeadline swaps the soap transfer hooks for the length of the send, so their
 * cancel check answers true after 30 s or once a close is requested, and it restores the saved
 * hooks when it is destroyed. sendFailureNotice sends with the fixed subject and shorter timeouts,
 * and turns any thrown error into a masked "<line>: <cause>" line.
 */
#include "automatic/FailureNotice.h"

#include <QElapsedTimer>

#include "reports/Causes.h"
#include "soap/TransferHooks.h"

namespace automatic {
namespace {

constexpr int NoticeDeadlineMs = 30000;

// The notice may not hold the end of the program longer than its deadline, whatever the server does.
class NoticeDeadline
{
public:
    explicit NoticeDeadline(const std::function<bool()>& closeRequested)
        : m_saved(soap::transferHooks())
    {
        m_clock.start();
        // Keeps the saved processEvents hook and replaces only the cancel check; an empty
        // closeRequested counts as no close request.
        soap::setTransferHooks({m_saved.processEvents, [this, closeRequested] {
                                    return m_clock.elapsed() > NoticeDeadlineMs || (closeRequested && closeRequested());
                                }});
    }
    ~NoticeDeadline() { soap::setTransferHooks(m_saved); }
    NoticeDeadline(const NoticeDeadline&) = delete;
    NoticeDeadline& operator=(const NoticeDeadline&) = delete;

private:
    soap::TransferHooks m_saved;
    QElapsedTimer m_clock;
};

} // namespace

QString FailureNotice::subject() const
{
    return QStringLiteral("Ошибка автоматической отправки отчетов Telvarix: ") + templateName;
}

QString FailureNotice::body() const
{
    QStringList lines = logLines;
    if (!causes.isEmpty())
        lines << QString() << causes;
    return lines.join(QStringLiteral("\r\n"));
}

bool noticeDue(AutoExit status)
{
    // Every other status sends a notice, for example NoConnection (2), Watchdog (4) or
    // SettingsUnreadable (10).
    return status != AutoExit::Completed && status != AutoExit::Interrupted && status != AutoExit::AlreadyRunning;
}

NoticeResult sendFailureNotice(mail::SmtpSettings smtp, const FailureNotice& notice, const std::function<bool()>& closeRequested,
                               const std::function<QString(const QString&)>& withoutSecrets)
{
    // smtp is a copy, so clearing the manual subject here leaves the caller's settings as they
    // were.
    smtp.manualSubject = false;
    smtp.manualSubjectText.clear();
    smtp.connectTimeoutMs = 10000;
    smtp.stallTimeoutSeconds = 15;
    NoticeResult result;
    // Built before the try, so the hooks stay in place for the whole send and are restored on
    // every way out, a throw included.
    const NoticeDeadline deadline(closeRequested);
    try {
        mail::send(smtp, notice.adminEmail, notice.subject(), {}, notice.body());
    } catch (const std::exception& e) {
        result.failure = reports::withCause(mail::failureLine(notice.adminEmail), withoutSecrets(reports::causeOf(e)));
        const auto* failure = dynamic_cast<const mail::SendError*>(&e);
        // Cut only when a close is requested and the error is a SendError whose reason is
        // Cancelled. A cancel that the 30 s deadline causes, with no close requested, leaves cut
        // false.
        result.cut = closeRequested && closeRequested() && failure && failure->reason() == mail::SendError::Reason::Cancelled;
    }
    return result;
}

} // namespace automatic
