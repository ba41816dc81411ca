#pragma once

#include <utility>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace mail {

// The server's replies as the transfer sees them, fed the lines libcurl reports in each direction.
// Only incoming lines are kept: outgoing ones carry the login, and are only looked at for the
// command they start with. The reply to the letter is the last non-blank line received before QUIT
// went out, cut to 512 bytes; libcurl waits for each RCPT's reply before the next, so a reply that
// follows an RCPT is that address's.
class SmtpReplyLog
{
public:
    void sent(QByteArrayView command);
    void received(QByteArrayView text);

    QString last() const { return m_last; }
    // The server had answered DATA: from then on it may have the letter.
    bool dataAnswered() const { return m_dataAnswered; }
    // The lines of the last EHLO reply, each ended by '\n'.
    const QByteArray& ehloReply() const { return m_ehlo; }
    // Envelope address and the server's reply to its RCPT, in the order sent.
    const QList<std::pair<QString, QString>>& recipientReplies() const { return m_rcpt; }

private:
    enum class Awaiting { Other, Ehlo, Rcpt, Data };
    QString m_last;
    QByteArray m_ehlo;
    QString m_pendingRcpt;
    QList<std::pair<QString, QString>> m_rcpt;
    Awaiting m_awaiting = Awaiting::Other;
    bool m_quitSent = false;
    bool m_dataAnswered = false;
};

} // namespace mail
