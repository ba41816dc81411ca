#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringView>

#include "soap/Xml.h"

namespace soap {
class HttpConnection;
}

namespace acs {

inline constexpr QStringView SecextNs = u"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr QStringView UtilityNs = u"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

// The local time now; tests give another.
using Clock = std::function<QDateTime()>;

struct Timestamp
{
    QString Created;
    QString Expires;
};

struct UsernameToken
{
    QString Username;
    QString Password;
};

// The WS-Security header of every access-control request. MustUnderstand and Actor would be
// attributes and are never written.
class Security
{
public:
    // Login and password are trimmed; the times are set at once.
    static Security build(const QString& login, const QString& password, Clock clock = {});

    bool MustUnderstand = false;
    QString Actor;
    Timestamp timestamp;
    UsernameToken usernameToken;

    // Created = now, Expires = now (read again) + 65 minutes.
    void refresh();
    soap::OutElement toElement() const;

private:
    Clock m_clock;
};

// The program's one current header: absent before the first connection attempt.
using SecurityHeaderSlot = std::optional<Security>;

// xs:dateTime with milliseconds and the offset in force ("Z" for UTC): 2024-03-04T09:15:30.250+03:00.
QString wsuDateTime(const QDateTime& when);

// Renews the times and queues the header for the connection's next request. There is no request
// without it: an absent header is an error.
void refreshAndAttach(SecurityHeaderSlot& header, soap::HttpConnection& rio);

} // namespace acs
