#pragma once

// Internal to soap (and its fuzz target): include only from .cpp files.

#include <functional>

#include <QByteArray>
#include <QByteArrayView>

namespace soap {

// Reads the character data of one element from the raw UTF-8 bytes of the document, so that a
// text of hundreds of megabytes need not pass through libxml2's character handling. It gives what
// a conforming parser gives: references resolved (the five predefined entities and character
// references), line ends normalised, and it refuses what is not well-formed there (a control
// character, bad UTF-8, "]]>", an unknown or malformed reference). It stops at the first '<',
// whatever markup follows, and leaves that to the parser.
class TextScanner
{
public:
    using Sink = std::function<void(QByteArrayView)>;

    // Hands the text of bytes to sink, in pieces. Gives the offset of the '<' that ends the text, or
    // -1 when all of bytes was text (more may follow in the next call). Throws
    // TransportError(InvalidResponse) when the text is not well-formed.
    qsizetype scan(QByteArrayView bytes, const Sink& sink);

    // Starts on text that follows `before` (the last bytes the parser took, which ended in text or
    // markup), so that a "]]>" across the two is still caught.
    void resume(QByteArrayView before);

    // True when a reference or a UTF-8 sequence is cut off at the end of what came so far.
    bool midCharacter() const { return !m_partial.isEmpty(); }

private:
    void special(unsigned char c, const Sink& sink);
    void completeReference(const Sink& sink);
    void completeUtf8(const Sink& sink);

    QByteArray m_partial; // an unfinished reference ("&...") or UTF-8 sequence
    int m_utf8Needed = 0; // bytes of the sequence in m_partial still to come
    int m_brackets = 0;   // ']' directly before the current position, up to 2
    bool m_afterCr = false;
};

} // namespace soap
