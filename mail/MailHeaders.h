#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Header texts of a letter: what a mail reader needs to show Russian names and subjects intact.
namespace mail {

struct Address
{
    QString name;    // display name, may be empty
    QString address; // what goes into the SMTP envelope
};

// Splits "Иван <ivan@example.ru>, b@example.ru" at the commas (or semicolons) that lie outside
// quotes and angle brackets. Empty entries are dropped.
QList<Address> parseAddressList(const QString& text);

// "Subject: " style header value: printable ASCII stays as it is, anything else becomes
// RFC 2047 UTF-8 encoded words, folded so that no line grows long.
QByteArray encodeText(const QString& text);

// A mailbox for From/To: the display name (quoted or encoded) and the address in brackets.
QByteArray encodeMailbox(const Address& address);

// The attachment's Content-Type and Content-Disposition header lines (without CRLF at the end).
// File names that are not plain ASCII use RFC 2231 in the disposition, with an RFC 2047 name in
// the content type for readers that know only that.
QByteArray contentTypeHeader(const QString& fileName);
QByteArray contentDispositionHeader(const QString& fileName);

// MIME type of a report file, from its extension.
QByteArray contentTypeFor(const QString& fileName);

} // namespace mail
