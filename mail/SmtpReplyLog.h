#pragma once

#include <QByteArrayView>
#include <QString>

namespace mail {

// The server's replies as the transfer sees them, fed the lines libcurl reports in each direction.
// Only incoming lines are kept: outgoing ones carry the login. The reply to the letter is the last
// non-blank line received before QUIT went out, cut to 512 bytes.
class SmtpReplyLog
{
public:
    void sent(QByteArrayView command);
    void received(QByteArrayView text);
    QString last() const { return m_last; }

private:
    QString m_last;
    bool m_quitSent = false;
};

} // namespace mail
