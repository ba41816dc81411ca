#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QList>
#include <QStringList>

namespace soap {

// What the program reads of a server's certificate itself: its dates, its key and the names it is
// issued for. Whether it is to be trusted is never decided here: that is the TLS library's chain check.
struct ServerCertificate
{
    QDateTime notBefore;
    QDateTime notAfter;
    QByteArray publicKeyInfo; // the DER SubjectPublicKeyInfo, as a key pin hashes it
    QByteArrayList addresses; // iPAddress names: 4 or 16 bytes each
    QStringList dnsNames;
    QByteArray issuer; // DER names, to tell the server's own certificate in a chain
    QByteArray subject;

    // Reads a DER certificate; nothing when it is not one.
    static std::optional<ServerCertificate> fromDer(QByteArrayView der);
    // The first certificate of a PEM text.
    static std::optional<ServerCertificate> fromPem(QByteArrayView pem);

    // Whether one of the iPAddress names is this address (4 or 16 bytes).
    bool namesAddress(QByteArrayView address) const;
    // The names for a message: "IP 127.0.0.2, DNS localhost".
    QString describeNames() const;
};

// The server's own certificate among those it sent: the one that issued none of the others (libcurl
// lists them in the order the TLS library keeps them, not always the server's first). Null when empty.
const ServerCertificate* serverOwn(const QList<ServerCertificate>& chain);

// The bytes of an IPv4 (4) or IPv6 (16) address literal; nothing for a host name.
std::optional<QByteArray> addressBytes(const QString& host);

} // namespace soap
