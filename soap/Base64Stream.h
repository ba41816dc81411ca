#pragma once

#include <functional>

#include <QByteArray>
#include <QByteArrayView>

namespace soap {

// Decodes base64 text that arrives in pieces of any size, handing on the bytes as they become
// whole; white space between characters is allowed, as in xs:base64Binary.
class Base64Stream
{
public:
    explicit Base64Stream(std::function<void(QByteArrayView)> out)
        : m_out(std::move(out))
    {
    }

    // Throws TransportError(InvalidResponse) on a character outside the alphabet or data after padding.
    void feed(QByteArrayView text);
    // Throws when the text ended inside a group of four.
    void finish();
    qint64 decodedBytes() const { return m_decoded; }

private:
    void decodeAndEmit(QByteArrayView quads);

    std::function<void(QByteArrayView)> m_out;
    QByteArray m_pending; // characters not yet making a whole group, and the buffer being decoded
    bool m_padded = false;
    qint64 m_decoded = 0;
};

} // namespace soap
