// The window's side of mailing: SendEmail reads the SMTP fields, the test button sends a test letter.
#include "app/Unit1.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include "app/MessDlgs.h"
#include "mail/SmtpSender.h"

bool TForm1::SendEmail(const QString& SendTo, const QString& Subject, const QStringList& AttachmentList)
{
    return sendLetter(SendTo, Subject, AttachmentList).sent;
}

mail::SendOutcome TForm1::sendLetter(const QString& SendTo, const QString& Subject, const QStringList& AttachmentList)
{
    BusyScope busy(*this);
    setActivity(QStringLiteral("Отправка письма…"));
    mail::SmtpSettings settings;
    settings.host = Edit6->text().trimmed();
    settings.port = RzNumericEdit1->value();
    settings.login = Edit7->text().trimmed();
    settings.password = AdvEdit1->text();
    settings.noAuth = RzCheckBox8->isChecked();
    settings.ssl = RzCheckBox9->isChecked();
    settings.manualSubject = RzCheckBox12->isChecked();
    settings.manualSubjectText = Edit8->text();
    settings.caCertFile = CACertFile;
    const mail::SendOutcome outcome =
        mail::sendEmail(settings, SendTo, Subject, AttachmentList, [this](const QString& line) { addLogLine(line); });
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
    if (SendEmail(address, QStringLiteral("Тестовое сообщение"), {}))
        action.setResult(QStringLiteral("Письмо отправлено: ") + address);
}
