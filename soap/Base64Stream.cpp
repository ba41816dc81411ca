/*
 * Decodes base64 text fed in pieces into a growing buffer that is handed to the callback in
 * blocks. feed decodes runs of whole clean groups in a fast loop. White space, '=', a bad
 * character or a group split between pieces goes one character at a time through takeOne, which
 * keeps the partial group in m_group. flush empties the buffer when fewer than three bytes of room
 * remain in the block. finish hands on the rest once no group is open.
 */
#include "soap/Base64Stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "soap/Errors.h"

namespace soap {
namespace {

// Space, Pad and Invalid each have a bit of NotAValue set, while alphabet values 0 to 63 have
// none, so one OR and one mask test four characters at once.
constexpr unsigned char Space = 0x80;
constexpr unsigned char Pad = 0x81;
constexpr unsigned char Invalid = 0xFF;
constexpr unsigned char NotAValue = 0xC0; // any of these bits: not one of the 64 characters

constexpr std::array<unsigned char, 256> makeTable()
{
    std::array<unsigned char, 256> t{};
    for (auto& v : t)
        v = Invalid;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned char i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = i;
    t[' '] = t['\t'] = t['\r'] = t['\n'] = Space;
    t['='] = Pad;
    return t;
}

constexpr std::array<unsigned char, 256> Table = makeTable();

[[noreturn]] void invalid(const char* why)
{
    throw TransportError(TransportError::Kind::InvalidResponse,
                         QStringLiteral("Ответ сервера содержит неверные данные base64: ") + QString::fromUtf8(why));
}

} // namespace

Base64Stream::Base64Stream(std::function<void(QByteArrayView)> out)
    : m_out(std::move(out))
{
}

Base64Stream::~Base64Stream() = default;

void Base64Stream::feed(QByteArrayView text)
{
    // Room for every byte this text can complete (a carried partial group included), up to a block.
    const qsizetype needed = std::min(BlockSize, m_used + (text.size() / 4 + 1) * 3);
    if (!text.isEmpty() && needed > m_capacity)
        grow(needed);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        if (m_groupSize == 0 && !m_padded) {
            // Whole groups without white space or padding go straight into the block; anything else
            // leaves this loop for the one-character path below.
            if (BlockSize - m_used < 3)
                flush();
            const qsizetype groups = std::min<qsizetype>((end - p) / 4, (BlockSize - m_used) / 3);
            const unsigned char* const stop = p + 4 * groups;
            char* out = m_buffer.get() + m_used;
            while (p < stop) {
                const unsigned a = Table[p[0]], b = Table[p[1]], c = Table[p[2]], d = Table[p[3]];
                // p stays at this group's start, which takeOne then takes one character at a time.
                if ((a | b | c | d) & NotAValue)
                    break;
                const unsigned v = a << 18 | b << 12 | c << 6 | d;
                out[0] = char(v >> 16);
                out[1] = char(v >> 8);
                out[2] = char(v);
                out += 3;
                p += 4;
            }
            m_used = out - m_buffer.get();
            if (p == end)
                break;
        }
        takeOne(*p++);
    }
}

void Base64Stream::takeOne(unsigned char c)
{
    const unsigned char v = Table[c];
    if (v == Space)
        return;
    if (v == Invalid)
        invalid("bad character");
    if (m_padded)
        invalid("data after the end");
    // '=' may only be third or fourth, and after a third '=' only '=' may follow, so "QQ=A" fails.
    if (v == Pad ? m_groupSize < 2 : m_groupSize == 3 && m_group[2] == 64)
        invalid("padding inside a group");
    m_group[m_groupSize++] = v == Pad ? 64 : v;
    if (m_groupSize < 4)
        return;
    m_groupSize = 0;
    // For example, "QQ==" has two pads and yields one byte; any character but white space after it
    // fails.
    const int pads = (m_group[2] == 64) + (m_group[3] == 64);
    m_padded = pads > 0;
    const unsigned v4 =
        unsigned(m_group[0]) << 18 | unsigned(m_group[1]) << 12 | unsigned(m_group[2] & 63) << 6 | unsigned(m_group[3] & 63);
    if (BlockSize - m_used < 3)
        flush();
    char* out = m_buffer.get() + m_used;
    out[0] = char(v4 >> 16);
    if (pads < 2)
        out[1] = char(v4 >> 8);
    if (pads < 1)
        out[2] = char(v4);
    m_used += 3 - pads;
}

void Base64Stream::grow(qsizetype needed)
{
    // A small answer costs a small buffer; a large one reaches the full block after a few doublings.
    const qsizetype capacity = std::min(BlockSize, std::max({needed, 2 * m_capacity, qsizetype(4096)}));
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    if (m_used > 0)
        std::memcpy(buffer.get(), m_buffer.get(), m_used);
    m_buffer = std::move(buffer);
    m_capacity = capacity;
}

void Base64Stream::flush()
{
    if (m_used == 0)
        return;
    // m_used is reset before the callback, and m_decoded counts what has been handed on.
    const qsizetype n = std::exchange(m_used, 0);
    m_decoded += n;
    m_out(QByteArrayView(m_buffer.get(), n));
}

void Base64Stream::finish()
{
    if (m_groupSize != 0)
        invalid("the text ends inside a group of four");
    flush();
}

} // namespace soap
