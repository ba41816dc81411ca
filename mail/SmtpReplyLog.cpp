#include "mail/SmtpReplyLog.h"

#include <QByteArray>
#include <QList>

namespace mail {

void SmtpReplyLog::sent(QByteArrayView command)
{
    if (command.startsWith("QUIT"))
        m_quitSent = true;
}

void SmtpReplyLog::received(QByteArrayView text)
{
    if (m_quitSent)
        return;
    for (const QByteArray& line : text.toByteArray().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            m_last = QString::fromUtf8(trimmed.left(512));
    }
}

} // namespace mail
