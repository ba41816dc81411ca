#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace soap {

// Watches the raw bytes of an answer, piece by piece, before the XML parser sees them: a start tag
// longer than MaxStartTagBytes or with more than MaxAttributes attributes (namespace declarations
// included) is refused with TransportError(InvalidResponse). libxml2 checks the attributes of one
// tag at quadratic cost within one parse call, which no cancel can interrupt. Quoted attribute
// values may hold ">"; comments, CDATA sections and processing instructions are skipped whole.
class StartTagScan
{
public:
    static constexpr qsizetype MaxStartTagBytes = 64 * 1024;
    static constexpr int MaxAttributes = 1000;

    void scan(QByteArrayView bytes);

private:
    enum class State { Text, Open, StartTag, Quoted, EndTag, Bang, Comment, CData, Declaration, Pi };

    State m_state = State::Text;
    qsizetype m_tagBytes = 0;
    int m_attributes = 0;
    char m_quote = 0;
    // "<!" seen: how much of "--" or "[CDATA[" followed so far.
    QByteArrayView m_bangPrefix;
    qsizetype m_bangMatched = 0;
    // The last two bytes inside a comment, CDATA section or processing instruction, for its end.
    char m_prev1 = 0;
    char m_prev2 = 0;
};

} // namespace soap
