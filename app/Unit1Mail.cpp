// The window's side of mailing: SendEmail reads the SMTP fields, the test button sends a test letter.
#include "app/Unit1.h"

#include <algorithm>

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include "app/FormRetryWaiter.h"
#include "app/LetterSettings.h"
#include "app/MessDlgs.h"
#include "mail/SettingsValue.h"
#include "mail/SmtpSender.h"
#include "reports/Causes.h"
#include "reports/RetryPolicy.h"
#include "settings/ProgramFolder.h"
#include "settings/SettingsStore.h"

bool TForm1::SendEmail(const QString& SendTo, const QString& Subject, const QStringList& AttachmentList)
{
    return sendLetter(SendTo, Subject, AttachmentList).sent;
}

mail::SmtpSettings TForm1::smtpSettings() const
{
    return mail::smtpSettings(currentSettings());
}

qint64 TForm1::letterLimit()
{
    BusyScope busy(*this);
    qint64 limit = 0;
    try {
        limit = mail::serverSizeLimit(smtpSettings());
    } catch (const std::exception&) {
        // The letter itself meets the same server and reports why it failed.
    }
    // Added by hand, like AdminEmail: a relay further on may take less than the first server.
    qint64 configured = 0;
    try {
        configured = settings::SettingsStore(settings::settingsFilePath()).load().maxLetterBytes;
    } catch (const std::exception& e) {
        reportFailure(QString::fromUtf8(e.what()), QString());
    }
    if (configured > 0)
        limit = limit > 0 ? std::min(limit, configured) : configured;
    return limit;
}

mail::SendOutcome TForm1::sendLetter(const QString& SendTo, const QString& Subject, const QStringList& AttachmentList,
                                     const QString& body, bool tooBigRetried)
{
    return sendLetter(SendTo, Subject, AttachmentList, body, tooBigRetried, mail::LetterForm{});
}

mail::SendOutcome TForm1::sendLetter(const QString& SendTo, const QString& Subject, const QStringList& AttachmentList,
                                     const QString& body, bool tooBigRetried, const mail::LetterForm& form)
{
    BusyScope busy(*this);
    setActivity(QStringLiteral("Отправка письма…"));
    const mail::SmtpSettings settings = smtpSettings();
    noteWaitingOn(QStringLiteral("Отправка письма на адреса ") + SendTo, QStringLiteral("не завершилась"));
    // Unattended, a mail server that is down is waited for like a connection, but only until it has
    // answered DATA: from then on the letter may have arrived. Only the last try's failure is logged.
    mail::SendOutcome outcome;
    QStringList held;
    app::FormRetryWaiter waiter(m_sinceStart, *this);
    const reports::RetryOutcome tries = reports::runWithRetries(
        reports::RetrySchedule::connection(reports::retryDeadlineMs(RetryMinutes, Timer2->interval())),
        AutoMode ? &waiter : nullptr,
        [&] {
            held.clear();
            outcome = mail::sendEmail(
                settings, SendTo, Subject, AttachmentList, [&held](const QString& line) { held << line; }, body, form);
            return reports::isWorthWaiting(outcome) ? reports::AttemptResult::WorthWaiting : reports::AttemptResult::Done;
        },
        [&](int seconds, int next) { addLogLine(retryLine(settings.host, seconds, next, outcome.cause)); });
    if (tries.waitInterrupted)
        outcome.reason = mail::SendError::Reason::Cancelled; // the close takes over
    if (tooBigRetried && mail::refusedForSize(outcome))
        return outcome;
    for (const QString& line : std::as_const(held))
        addLogLine(line);
    if (!outcome.sent && outcome.reason != mail::SendError::Reason::Cancelled)
        reportFailure(mail::failureLine(SendTo), outcome.cause);
    return outcome;
}

void TForm1::RzBitBtn9Click()
{
    QString address;
    if (!InputText(QStringLiteral("Введите адрес получателя"), QStringLiteral("Email:"), QString(), address))
        return;
    address = address.trimmed();
    if (address.isEmpty())
        return;
    // The log has SendEmail's own line on failure; the pane tells either way.
    ActionScope action(*this, QStringLiteral("Отправка письма…"));
    // The shown template's own subject, text and recipients mode, as tonight's letter would have them.
    const reports::LetterContent letter = letterSettings->tonight();
    const QString subject = letter.form.ownSubject ? letter.subject : QStringLiteral("Тестовое сообщение");
    if (sendLetter(address, subject, {}, letter.text, false, letter.form).sent)
        action.setResult(QStringLiteral("Письмо отправлено: ") + address);
}
