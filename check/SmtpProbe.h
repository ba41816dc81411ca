#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "check/PreflightCheck.h"
#include "mail/SmtpSender.h"
#include "reports/RunHistory.h"

namespace check {

struct SmtpProbeInput
{
    mail::SmtpSettings settings;
    QStringList recipients;
    // AdminEmail, asked like a recipient: the night's failures go there. Empty: none is set.
    QString adminAddress;
    // The largest single letter of the checked templates' last runs; 0: not known.
    qint64 lastLetterBytes = 0;
    // The files of those runs: each must fit whole into one letter.
    QList<reports::MadeFile> lastFiles;
    // MaxLetterMB in bytes; 0: not set.
    qint64 maxLetterBytes = 0;
    std::function<bool()> cancelled;
    int timeoutMs = 15000;
};

// Speaks to the mail server as a letter would, up to the recipients: EHLO, TLS as the settings say,
// AUTH, MAIL FROM, RCPT for every recipient, then RSET and QUIT. DATA is never sent. Safe to run on
// a thread of its own.
QList<CheckResult> probeSmtp(const SmtpProbeInput& input);

// The limit an EHLO answer announces with SIZE ("250-SIZE 10240000"); nullopt when none or 0 (no limit).
std::optional<qint64> announcedSmtpSize(const QStringList& ehloLines);

// One sentence of advice for a known refusal ("535 5.7.8 ..."), empty for others.
QString smtpAdvice(const QString& reply);

// The advice when the server offers no AUTH: it may offer it only once the line is encrypted, which
// is no help when the line already is.
QString noAuthAdvice(mail::TlsMode mode);

} // namespace check
