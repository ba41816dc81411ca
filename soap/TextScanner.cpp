/*
 * Checks and copies an element's character data. Plain runs go straight to the sink, and every
 * other byte goes through special, which keeps the state that spans calls. m_partial holds an open
 * reference or UTF-8 sequence until completeReference or completeUtf8 finishes it. m_brackets
 * counts the ']' just seen so that "]]>" is caught, and m_afterCr drops the LF of a CR LF. Each
 * refusal throws through notWellFormed.
 */
#include "soap/TextScanner.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "soap/Errors.h"

namespace soap {
namespace {

// Bytes that a plain run of text may hold without a second look.
constexpr std::array<bool, 256> makePlain()
{
    // Bytes of 0x80 and up, CR and the other control bytes stay false, so each of them goes
    // through special.
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c)
        t[c] = true;
    // ']' and '>' are held back so that special can spot "]]>".
    t['<'] = t['&'] = t[']'] = t['>'] = false;
    t['\t'] = t['\n'] = true;
    return t;
}

constexpr std::array<bool, 256> Plain = makePlain();

// Whether eight bytes are all printable ASCII other than '<', '&', ']' and '>', tested a word at a
// time: a render's text is hundreds of megabytes of nothing else.
bool plainWord(const unsigned char* p)
{
    constexpr std::uint64_t Ones = 0x0101010101010101ULL;
    constexpr std::uint64_t Highs = 0x8080808080808080ULL;
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if (w & Highs)
        return false;
    // With every high bit clear, a borrow into a high bit marks a byte below the subtrahend or zero.
    const auto below = [](std::uint64_t v, unsigned char c) { return (v - Ones * c) & ~v & Highs; };
    // XOR with c in every byte turns each byte equal to c into zero, and below(…, 1) finds a zero
    // byte, so holds('<') is non-zero exactly when some byte is '<'.
    const auto holds = [&below, w](unsigned char c) { return below(w ^ (Ones * c), 1); };
    // below(w, 0x20) also refuses tab and LF, but the byte loop in scan still takes them as plain.
    return !(below(w, 0x20) | holds('<') | holds('&') | holds(']') | holds('>'));
}

// Long enough for "&#x0010FFFF;" and the named entities; a longer one is refused.
constexpr qsizetype MaxReference = 16;

[[noreturn]] void notWellFormed(const QString& why)
{
    throw TransportError(TransportError::Kind::InvalidResponse, QStringLiteral("Ответ сервера не разобран: ") + why);
}

bool isXmlChar(char32_t u)
{
    return u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD) ||
           (u >= 0x10000 && u <= 0x10FFFF);
}

// Callers pass only code points that isXmlChar accepts; for example, 0x41F gives D0 9F.
void appendUtf8(QByteArray& out, char32_t u)
{
    if (u < 0x80) {
        out.append(char(u));
    } else if (u < 0x800) {
        out.append(char(0xC0 | (u >> 6))).append(char(0x80 | (u & 0x3F)));
    } else if (u < 0x10000) {
        out.append(char(0xE0 | (u >> 12))).append(char(0x80 | ((u >> 6) & 0x3F))).append(char(0x80 | (u & 0x3F)));
    } else {
        out.append(char(0xF0 | (u >> 18)))
            .append(char(0x80 | ((u >> 12) & 0x3F)))
            .append(char(0x80 | ((u >> 6) & 0x3F)))
            .append(char(0x80 | (u & 0x3F)));
    }
}

} // namespace

// Drops any unfinished reference or UTF-8 sequence and counts up to two ']' at the end of before:
// for "a]]" m_brackets becomes 2, so a text that opens with '>' is refused.
void TextScanner::resume(QByteArrayView before)
{
    m_partial.clear();
    m_utf8Needed = 0;
    m_afterCr = false;
    m_brackets = 0;
    while (m_brackets < 2 && m_brackets < before.size() && before[before.size() - 1 - m_brackets] == ']')
        ++m_brackets;
}

qsizetype TextScanner::scan(QByteArrayView bytes, const Sink& sink)
{
    const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = begin + bytes.size();
    const auto* p = begin;
    while (p < end) {
        if (m_partial.isEmpty()) {
            // CR LF and a lone CR both read as LF.
            if (std::exchange(m_afterCr, false) && *p == '\n') {
                ++p;
                continue;
            }
            const auto* run = p;
            for (;;) {
                // Takes eight plain bytes at a time while eight remain, then single bytes until
                // one that the Plain table holds back.
                while (end - p >= 8 && plainWord(p))
                    p += 8;
                if (p == end || !Plain[*p])
                    break;
                ++p;
            }
            if (p != run) {
                m_brackets = 0;
                sink(QByteArrayView(reinterpret_cast<const char*>(run), p - run));
                if (p == end)
                    break;
            }
            // The '<' is left unconsumed: its offset goes back to the caller, who hands the markup
            // to the parser.
            if (*p == '<') {
                m_brackets = 0;
                return p - begin;
            }
        }
        // Traced on "a]]>": 'a' is sunk as a run, each ']' comes here and raises m_brackets to 1
        // and then 2, and the '>' then throws.
        special(*p++, sink);
    }
    return -1;
}

void TextScanner::special(unsigned char c, const Sink& sink)
{
    // Each continuation byte must match 10xxxxxx, and the one that brings m_utf8Needed to zero has
    // completeUtf8 decode the whole sequence.
    if (m_utf8Needed > 0) {
        if ((c & 0xC0) != 0x80)
            notWellFormed(QStringLiteral("неверная последовательность UTF-8"));
        m_partial.append(char(c));
        if (--m_utf8Needed == 0)
            completeUtf8(sink);
        return;
    }
    if (!m_partial.isEmpty()) { // inside a reference
        if (c == ';')
            return completeReference(sink);
        if (c == '<' || m_partial.size() >= MaxReference)
            notWellFormed(QStringLiteral("неверная ссылка на символ"));
        m_partial.append(char(c));
        return;
    }
    // The count is read and cleared at once, so only a ']' keeps it alive and any other byte here
    // ends the run.
    const int brackets = std::exchange(m_brackets, 0);
    switch (c) {
    case '&':
        m_partial.append('&');
        return;
    case '\r':
        m_afterCr = true;
        return sink("\n");
    case ']':
        m_brackets = std::min(brackets + 1, 2);
        return sink("]");
    case '>':
        if (brackets == 2)
            notWellFormed(QStringLiteral("\"]]>\" в тексте"));
        return sink(">");
    default:
        break;
    }
    // Only control bytes other than tab, LF and CR get here below 0x80, since a '<' never arrives
    // while m_partial is empty.
    if (c < 0x80)
        notWellFormed(QStringLiteral("недопустимый в XML символ (код %1)").arg(int(c)));
    // The lead byte of a UTF-8 sequence: how many continuation bytes follow.
    if (c >= 0xC2 && c <= 0xDF)
        m_utf8Needed = 1;
    else if (c >= 0xE0 && c <= 0xEF)
        m_utf8Needed = 2;
    else if (c >= 0xF0 && c <= 0xF4)
        m_utf8Needed = 3;
    else
        notWellFormed(QStringLiteral("неверная последовательность UTF-8"));
    m_partial.append(char(c));
}

void TextScanner::completeUtf8(const Sink& sink)
{
    const auto* s = reinterpret_cast<const unsigned char*>(m_partial.constData());
    char32_t u = 0;
    char32_t least = 0;
    // Assembles the code point from the payload bits: E2 82 AC gives 0x20AC, while E0 80 80 gives
    // 0, which is below least and so is refused as overlong.
    if (m_partial.size() == 2) {
        u = (s[0] & 0x1F) << 6 | (s[1] & 0x3F);
        least = 0x80;
    } else if (m_partial.size() == 3) {
        u = (s[0] & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
        least = 0x800;
    } else {
        u = char32_t(s[0] & 0x07) << 18 | (s[1] & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F);
        least = 0x10000;
    }
    // Overlong forms and surrogates are not UTF-8; U+FFFE and U+FFFF are not XML.
    if (u < least || !isXmlChar(u))
        notWellFormed(QStringLiteral("неверная последовательность UTF-8"));
    sink(QByteArrayView(m_partial));
    m_partial.clear();
}

void TextScanner::completeReference(const Sink& sink)
{
    const QByteArrayView name = QByteArrayView(m_partial).sliced(1);
    QByteArray text;
    if (name == "lt") {
        text = "<";
    } else if (name == "gt") {
        text = ">";
    } else if (name == "amp") {
        text = "&";
    } else if (name == "apos") {
        text = "'";
    } else if (name == "quot") {
        text = "\"";
    } else if (name.startsWith('#') && name.size() > 1) {
        const bool hex = name[1] == 'x';
        const QByteArrayView digits = name.sliced(hex ? 2 : 1);
        char32_t u = 0;
        for (const char d : digits) {
            int v = -1;
            if (d >= '0' && d <= '9')
                v = d - '0';
            else if (hex && d >= 'a' && d <= 'f')
                v = d - 'a' + 10;
            else if (hex && d >= 'A' && d <= 'F')
                v = d - 'A' + 10;
            if (v < 0)
                notWellFormed(QStringLiteral("неверная ссылка на символ"));
            u = u * (hex ? 16 : 10) + char32_t(v);
            // This is checked after every digit, so u stays under 0x10FFFF * 16 + 16 and cannot
            // wrap.
            if (u > 0x10FFFF)
                notWellFormed(QStringLiteral("неверная ссылка на символ"));
        }
        // Empty digits ("&#;", "&#x;") and a code point outside Char are refused; "&#x41;" gives
        // "A".
        if (digits.isEmpty() || !isXmlChar(u))
            notWellFormed(QStringLiteral("неверная ссылка на символ"));
        appendUtf8(text, u);
    } else {
        // No DTD is accepted, so no other entity exists.
        notWellFormed(QStringLiteral("неизвестная сущность"));
    }
    // Cleared before sink runs, so the scanner is already between characters when the text is
    // handed on.
    m_partial.clear();
    sink(QByteArrayView(text));
}

} // namespace soap
