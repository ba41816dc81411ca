#include "soap/Base64Stream.h"

#include "soap/Errors.h"

namespace soap {
namespace {

[[noreturn]] void invalid(const char* why)
{
    throw TransportError(TransportError::Kind::InvalidResponse,
                         QStringLiteral("Ответ сервера содержит неверные данные base64: ") + QString::fromUtf8(why));
}

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

void Base64Stream::feed(QByteArrayView text)
{
    // White space is squeezed out in place: the text arrives in pieces of a few kilobytes.
    const qsizetype kept = m_pending.size();
    m_pending.resize(kept + text.size());
    char* out = m_pending.data() + kept;
    for (const char c : text) {
        if (isXmlSpace(c))
            continue;
        if (m_padded)
            invalid("data after the end");
        *out++ = c;
        if (c == '=' && (out - m_pending.data()) % 4 == 0)
            m_padded = true; // this group ends the data
    }
    m_pending.truncate(out - m_pending.data());
    const qsizetype whole = m_pending.size() - m_pending.size() % 4;
    if (whole == 0)
        return;
    decodeAndEmit(QByteArrayView(m_pending).first(whole));
    m_pending.remove(0, whole);
}

void Base64Stream::decodeAndEmit(QByteArrayView quads)
{
    // Qt checks the alphabet and where padding may stand; groups are whole, so nothing is left over.
    auto result =
        QByteArray::fromBase64Encoding(quads.toByteArray(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        invalid("bad character or padding");
    m_decoded += result.decoded.size();
    if (!result.decoded.isEmpty())
        m_out(result.decoded);
}

void Base64Stream::finish()
{
    if (!m_pending.isEmpty())
        invalid("the text ends inside a group of four");
}

} // namespace soap
