#pragma once

#include <exception>

#include <QString>
#include <QStringList>

namespace reports {

// Why an operation failed, in words for the user: the transport's kind and libcurl's reason, the
// HTTP status, the SOAP fault's text and ErrorCode, the SMTP server's reply, the file's error.
// Every layer's errors are mapped here and nowhere else.
QString causeOf(const std::exception& error);

// "<line>: <cause>", or the line alone when the cause is not known.
QString withCause(const QString& line, const QString& cause);

// The text with every given secret (of three characters or more) replaced by "***": a server's
// message may quote what it was sent, and a cause is shown, logged to standard error and mailed.
QString withoutSecrets(QString text, const QStringList& secrets);

} // namespace reports
