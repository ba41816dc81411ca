#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "automatic/ExitStatus.h"
#include "mail/SmtpSender.h"

namespace automatic {

// The letter an unattended run that failed sends to AdminEmail: its log and every cause once.
struct FailureNotice
{
    QString adminEmail;
    QString templateName;
    QStringList logLines;
    QStringList causes;

    QString subject() const;
    QString body() const;
};

// A run that completed, was interrupted, or found its template held by another run (which sends
// its own) sends none.
bool noticeDue(AutoExit status);

struct NoticeResult
{
    bool cut = false; // a close request ended the send
    QString failure;  // "<line>: <cause>" when the letter did not go, for standard error
};

// Sends the notice within its own deadline, and stops at once when closeRequested says so: the
// close sequence follows and must run. The SMTP settings keep no subject of their own. Never throws.
NoticeResult sendFailureNotice(mail::SmtpSettings smtp, const FailureNotice& notice, const std::function<bool()>& closeRequested,
                               const std::function<QString(const QString&)>& withoutSecrets);

} // namespace automatic
