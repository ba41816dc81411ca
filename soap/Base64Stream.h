#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QByteArrayView>

namespace soap {

// Decodes base64 text that arrives in pieces of any size; white space between characters is
// allowed, as in xs:base64Binary. The bytes are handed on in large blocks, the rest by finish().
class Base64Stream
{
public:
    // Decoded bytes are handed on in blocks of this size: few, large writes for a render's file,
    // small enough that a render of any size holds well under a mebibyte here.
    static constexpr qsizetype BlockSize = 256 * 1024;

    explicit Base64Stream(std::function<void(QByteArrayView)> out);
    ~Base64Stream();
    Base64Stream(const Base64Stream&) = delete;
    Base64Stream& operator=(const Base64Stream&) = delete;

    // Throws TransportError(InvalidResponse) on a character outside the alphabet or data after padding.
    void feed(QByteArrayView text);
    // Hands on what is left; throws when the text ended inside a group of four.
    void finish();
    // Every byte decoded so far, handed on or not.
    qint64 decodedBytes() const { return m_decoded + m_used; }

private:
    void takeOne(unsigned char c);
    void flush();
    void grow(qsizetype needed);

    std::function<void(QByteArrayView)> m_out;
    std::unique_ptr<char[]> m_buffer; // decoded bytes not yet handed on
    qsizetype m_capacity = 0;
    qsizetype m_used = 0;
    unsigned char m_group[4] = {}; // alphabet values of an unfinished group; 64 stands for '='
    int m_groupSize = 0;
    bool m_padded = false;
    qint64 m_decoded = 0;
};

} // namespace soap
