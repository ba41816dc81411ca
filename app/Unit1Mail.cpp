// The window's side of mailing: SendEmail reads the SMTP fields, the test button sends a test letter.
#include "app/Unit1.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>

#include "app/LetterSettings.h"
#include "app/MessDlgs.h"
#include "automatic/RunSteps.h"
#include "mail/SettingsValue.h"
#include "mail/SmtpSender.h"

bool TForm1::SendEmail(const QString& SendTo, const QString& Subject, const QStringList& AttachmentList)
{
    return sendLetter(SendTo, Subject, AttachmentList).sent;
}

mail::SmtpSettings TForm1::smtpSettings() const
{
    return mail::smtpSettings(currentSettings());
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
    // A person at the window sees the failure at once: no waits.
    return automatic::sendLetterWithRetries(smtpSettings(), nullptr, 0, stepReport(), SendTo, Subject, AttachmentList, body,
                                            tooBigRetried, form);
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
