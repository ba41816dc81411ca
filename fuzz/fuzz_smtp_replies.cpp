// Arbitrary bytes as the SMTP dialogue libcurl reports: the input is cut into pieces, each piece an
// incoming reply or an outgoing command (QUIT among them), as the transfer would hand them over.
// The reply kept must be one line, within its cap. A crash, a sanitizer report or a broken
// property (trap) is a finding. The EHLO reply's SIZE is read from what the log kept.
#include <cstddef>
#include <cstdint>

#include "mail/SmtpReplyLog.h"
#include "mail/SmtpSender.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mail::SmtpReplyLog log;
    size_t at = 0;
    while (at < size) {
        // A control byte: the low 7 bits give the piece's length, the top bit its direction.
        const uint8_t control = data[at++];
        const size_t length = std::min<size_t>(control & 0x7f, size - at);
        const QByteArrayView piece(reinterpret_cast<const char*>(data + at), qsizetype(length));
        at += length;
        if (control & 0x80)
            log.sent(piece);
        else
            log.received(piece);
    }
    const QString last = log.last();
    if (last.contains(u'\n') || last.toUtf8().size() > 512 * 3)
        __builtin_trap();
    if (mail::announcedSize(log.ehloReply()) < 0)
        __builtin_trap();
    for (const auto& answered : log.recipientReplies())
        if (answered.second.isEmpty() || answered.second.contains(u'\n'))
            __builtin_trap();
    return 0;
}
