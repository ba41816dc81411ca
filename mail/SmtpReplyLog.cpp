/*
 * Tracks which command the next server reply answers. sent() sets the expected kind from the
 * command's verb; received() records lines and, on a reply's final line, files it under that kind
 * and then resets to Other. Calls must follow the dialogue's order.
 */
#include "mail/SmtpReplyLog.h"

namespace mail {
namespace {

// The prefix test ignores case, so "ehlo" matches just like "EHLO".
bool startsWith(QByteArrayView text, QByteArrayView verb)
{
    return text.size() >= verb.size() && qstrnicmp(text.data(), verb.data(), size_t(verb.size())) == 0;
}

} // namespace

void SmtpReplyLog::sent(QByteArrayView command)
{
    // Each command resets this first, so a reply to MAIL FROM or AUTH is not filed anywhere.
    m_awaiting = Awaiting::Other;
    if (startsWith(command, "QUIT")) {
        m_quitSent = true;
    } else if (startsWith(command, "EHLO")) {
        m_ehlo.clear();
        m_awaiting = Awaiting::Ehlo;
    } else if (startsWith(command, "DATA")) {
        m_awaiting = Awaiting::Data;
    } else if (startsWith(command, "RCPT TO:")) {
        const qsizetype open = command.indexOf('<');
        const qsizetype close = command.lastIndexOf('>');
        m_pendingRcpt = open >= 0 && close > open ? QString::fromUtf8(command.sliced(open + 1, close - open - 1)) : QString();
        m_awaiting = Awaiting::Rcpt;
    }
}

void SmtpReplyLog::received(QByteArrayView text)
{
    // After QUIT, the goodbye is not recorded, so the last reply stays the one to the letter.
    if (m_quitSent)
        return;
    for (const QByteArray& line : text.toByteArray().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        m_last = QString::fromUtf8(trimmed.left(512));
        if (m_awaiting == Awaiting::Ehlo)
            m_ehlo += trimmed + '\n';
        // "250-..." goes on, "250 ..." (or a bare code) is the reply's last line.
        const bool final = trimmed.size() < 4 || trimmed.at(3) != '-';
        if (!final)
            continue;
        if (m_awaiting == Awaiting::Rcpt)
            m_rcpt.append({m_pendingRcpt, m_last});
        else if (m_awaiting == Awaiting::Data)
            m_dataAnswered = true;
        m_awaiting = Awaiting::Other;
    }
}

} // namespace mail
