/*
 * Runs a byte-level state machine over each piece of an answer, so that oversized or
 * attribute-heavy start tags are refused before the XML parser gets them. The state, counters and
 * last bytes stay in the object between calls. One scanner must therefore see every piece of one
 * answer in order, and a tag, quote or comment may span any number of pieces. Text, end tags and
 * declarations are skipped with memchr; only start tags are walked byte by byte. Nothing is
 * checked beyond these limits, and malformed XML is left to the parser.
 */
#include "soap/StartTagScan.h"

#include <algorithm>
#include <cstring>

#include <QString>

#include "soap/Errors.h"

namespace soap {
namespace {

// Throwing ends the scan, and with it the reading of the whole answer.
[[noreturn]] void refuse(const QString& why)
{
    throw TransportError(TransportError::Kind::InvalidResponse, QStringLiteral("Ответ сервера не разобран: ") + why);
}

} // namespace

void StartTagScan::scan(QByteArrayView bytes)
{
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        switch (m_state) {
        case State::Text: {
            // Most of an answer is text (a rendered report is one long base64 text): skip to the next tag.
            const void* lt = std::memchr(p, '<', size_t(end - p));
            // No "<" in this piece, so the state stays Text and the next piece carries on the
            // search.
            if (!lt)
                return;
            p = static_cast<const char*>(lt) + 1;
            m_state = State::Open;
            continue;
        }
        case State::Open: {
            const char c = *p++;
            if (c == '/') {
                m_state = State::EndTag;
            } else if (c == '?') {
                m_state = State::Pi;
                m_prev1 = m_prev2 = 0;
            } else if (c == '!') {
                m_state = State::Bang;
                m_bangPrefix = {};
                m_bangMatched = 0;
            } else {
                // The count starts at 2 for the "<" and the byte just read.
                m_state = State::StartTag;
                m_tagBytes = 2;
                m_attributes = 0;
                // "<>" counts as an empty start tag and goes straight back to text.
                if (c == '>')
                    m_state = State::Text;
            }
            continue;
        }
        case State::StartTag:
        case State::Quoted: {
            // A tight loop over the tag, so answers of many small elements stay at parser speed.
            const char* const limit = p + std::min<qsizetype>(end - p, MaxStartTagBytes - m_tagBytes);
            const char* q = p;
            bool inQuotes = m_state == State::Quoted;
            bool closed = false;
            for (; q < limit; ++q) {
                const char c = *q;
                if (inQuotes) {
                    // Inside quotes only the matching quote character ends them, so "=" and ">" in
                    // a value such as a='x>"' are neither counted nor taken as the tag's end.
                    inQuotes = c != m_quote;
                } else if (c == '"' || c == '\'') {
                    m_quote = c;
                    inQuotes = true;
                } else if (c == '=') {
                    // Outside quotes each attribute has exactly one "=".
                    if (++m_attributes > MaxAttributes)
                        refuse(QStringLiteral("у элемента больше %1 атрибутов").arg(MaxAttributes));
                } else if (c == '>') {
                    closed = true;
                    ++q;
                    break;
                }
            }
            m_tagBytes += q - p;
            p = q;
            if (closed) {
                m_state = State::Text;
                continue;
            }
            // The loop stopped at the byte limit with input left over, so the tag would exceed the
            // maximum. Reaching the end of the piece instead saves the state, including whether a
            // quote is open.
            if (p < end) // no room left and the tag goes on
                refuse(QStringLiteral("начальный тег длиннее %1 КБ").arg(MaxStartTagBytes / 1024));
            m_state = inQuotes ? State::Quoted : State::StartTag;
            continue;
        }
        case State::EndTag: {
            // End tags are not measured; they are just skipped up to ">".
            const void* gt = std::memchr(p, '>', size_t(end - p));
            if (!gt)
                return;
            p = static_cast<const char*>(gt) + 1;
            m_state = State::Text;
            continue;
        }
        case State::Bang: {
            const char c = *p++;
            // The first byte after "<!" decides whether "--" or "[CDATA[" is being matched.
            if (m_bangMatched == 0)
                m_bangPrefix = c == '-' ? QByteArrayView("--") : c == '[' ? QByteArrayView("[CDATA[") : QByteArrayView();
            // A mismatch partway through, as in "<!-x", is treated as a declaration and skipped up
            // to the next ">".
            if (m_bangPrefix.isEmpty() || c != m_bangPrefix[m_bangMatched]) {
                // A declaration (DOCTYPE and the like, which the reader refuses anyway) or bad XML.
                m_state = c == '>' ? State::Text : State::Declaration;
                continue;
            }
            if (++m_bangMatched == m_bangPrefix.size()) {
                m_state = m_bangPrefix.size() == 2 ? State::Comment : State::CData;
                // Reset so that the prefix bytes cannot form the end: "<!-->" does not close the
                // comment.
                m_prev1 = m_prev2 = 0;
            }
            continue;
        }
        case State::Declaration: {
            const void* gt = std::memchr(p, '>', size_t(end - p));
            if (!gt)
                return;
            p = static_cast<const char*>(gt) + 1;
            m_state = State::Text;
            continue;
        }
        case State::Comment:
        case State::CData:
        case State::Pi: {
            // Ends at "-->", "]]>" or "?>"; the two bytes before a ">" may lie in the previous piece.
            const char* gt = static_cast<const char*>(std::memchr(p, '>', size_t(end - p)));
            const char* const stop = gt ? gt : end;
            // The two bytes before ">" come from this piece where it has them, else from the
            // previous one. For example, a piece ending in "-" followed by "->" gives before1 '-'
            // from this piece and before2 '-' carried in m_prev1.
            const char before1 = stop - p >= 1 ? stop[-1] : m_prev1;
            const char before2 = stop - p >= 2 ? stop[-2] : stop - p == 1 ? m_prev1 : m_prev2;
            if (!gt) {
                m_prev1 = before1;
                m_prev2 = before2;
                return;
            }
            p = gt + 1;
            const bool closes = (m_state == State::Comment && before1 == '-' && before2 == '-') ||
                                (m_state == State::CData && before1 == ']' && before2 == ']') ||
                                (m_state == State::Pi && before1 == '?');
            if (closes)
                m_state = State::Text;
            // A ">" that did not close anything becomes the latest byte, so the next search for
            // the end sees it.
            m_prev1 = '>';
            m_prev2 = before1;
            continue;
        }
        }
    }
}

} // namespace soap
