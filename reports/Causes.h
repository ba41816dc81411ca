#pragma once

#include <exception>

#include <QString>
#include <QStringList>

namespace mail {
struct SendOutcome;
} // namespace mail

namespace reports {

// Why an operation failed, in words for the user: the transport's kind and libcurl's reason, the
// HTTP status, the SOAP fault's text and ErrorCode, the SMTP server's reply, the file's error.
// Every layer's errors are mapped here and nowhere else.
QString causeOf(const std::exception& error);

// True when the error says the server is down for a while (refused, unreachable, silent, a reset
// or dropped connection, HTTP 502/503/504), so waiting and trying again may mend it. A SOAP fault,
// a refused logon or an untrusted certificate never is.
bool isWorthWaiting(const std::exception& error);

// The same for a letter that failed: only before the server answered DATA (after that it may have
// the letter, and a duplicate is worse than a late one), and not for a refusal the server means
// for good (a 5xx reply), a refused login, a certificate or the settings.
bool isWorthWaiting(const mail::SendOutcome& letter);

// "<line>: <cause>", or the line alone when the cause is not known.
QString withCause(const QString& line, const QString& cause);

// Why an automatic run found no template requested: "есть шаблон «…»: имена шаблонов различают
// регистр" when a stored one differs only in letter case; empty otherwise.
QString unknownTemplateCause(const QString& requested, const QStringList& stored);

// A cause without the user information of any URL in it, and with every token that is one of the
// secrets replaced by "***": a server's message may quote what it was sent, and a cause is shown,
// logged to standard error and mailed. A secret counts only where it stands alone (URL delimiters
// and "-" end a token), so an address, a host name or a word that merely contains it stays as it is;
// a secret of one to three characters is left alone, so the cause stays readable. Run it over a
// cause, never over a log line or a fixed text.
QString withoutSecrets(QString text, const QStringList& secrets);

} // namespace reports
