/*
 * Builds, renews and attaches a WS-Security header that carries a username token and a timestamp.
 * Security::build stores the clock and the trimmed credentials and sets the first times.
 * refreshAndAttach then renews the times and queues a newly built element before each call.
 */
#include "acs/SoapSecurity.h"

#include <stdexcept>

#include "soap/HttpConnection.h"

namespace acs {
namespace {

// 65 minutes in milliseconds: 65 × 60 × 1000 = 3,900,000.
constexpr qint64 ExpiresAfterMs = 65 * 60 * 1000;

QDateTime now(const Clock& clock)
{
    // A set Clock replaces the system time; an empty one falls back to local current time.
    return clock ? clock() : QDateTime::currentDateTime();
}

} // namespace

QString wsuDateTime(const QDateTime& when)
{
    QString text = when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    const int offset = when.offsetFromUtc();
    // A zero offset is written as a trailing Z instead of +00:00.
    if (offset == 0)
        return text + u'Z';
    // Converts the offset to whole minutes and keeps the sign apart, e.g. -19800 s gives 330
    // minutes, written "-05:30".
    const int minutes = qAbs(offset) / 60;
    text += offset > 0 ? u'+' : u'-';
    text += QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return text;
}

Security Security::build(const QString& login, const QString& password, Clock clock)
{
    Security s;
    s.m_clock = std::move(clock);
    // Credentials are trimmed, so surrounding whitespace never reaches the header.
    s.usernameToken.Username = login.trimmed();
    s.usernameToken.Password = password.trimmed();
    s.refresh();
    return s;
}

void Security::refresh()
{
    timestamp.Created = wsuDateTime(now(m_clock));
    // A second clock reading, as the server's own clients do it.
    timestamp.Expires = wsuDateTime(now(m_clock).addMSecs(ExpiresAfterMs));
}

soap::OutElement Security::toElement() const
{
    const QString secext = SecextNs.toString();
    const QString utility = UtilityNs.toString();
    soap::OutElement security{secext, QStringLiteral("Security")};
    soap::OutElement& ts = security.add({utility, QStringLiteral("Timestamp")});
    ts.addText(utility, QStringLiteral("Created"), timestamp.Created);
    ts.addText(utility, QStringLiteral("Expires"), timestamp.Expires);
    soap::OutElement& token = security.add({secext, QStringLiteral("UsernameToken")});
    token.addText(secext, QStringLiteral("Username"), usernameToken.Username);
    token.addText(secext, QStringLiteral("Password"), usernameToken.Password);
    return security;
}

void refreshAndAttach(SecurityHeaderSlot& header, soap::HttpConnection& rio)
{
    if (!header)
        throw std::logic_error("access-control request without a security header");
    header->refresh();
    rio.queueHeader(header->toElement());
}

} // namespace acs
