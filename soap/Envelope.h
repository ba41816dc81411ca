#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>

#include "soap/Xml.h"

namespace soap {

// A SOAP 1.1 envelope in UTF-8: the headers (none: no Header element) and the one body element.
QByteArray writeEnvelope(const std::vector<OutElement>& headers, const OutElement& body);

// The one element of an answer whose text is handed on piecewise instead of kept: the child
// `name` of the Body's element `wrapperName`, both in `ns`. The sink gets UTF-8 text; an
// exception it throws ends the parse and comes out of feed()/finish().
struct StreamedElement
{
    QString ns;
    QString wrapperName;
    QString name;
    std::function<void(QByteArrayView)> sink;
};

// Namespace-aware push reader of an answer. No DTD is accepted (SOAP forbids it), so no entity
// is ever declared or expanded, and nothing is fetched from the network.
class ResponseReader
{
public:
    static constexpr qsizetype DefaultKeptLimit = 64 * 1024 * 1024;

    explicit ResponseReader(const StreamedElement* streamed = nullptr, qsizetype keptLimit = DefaultKeptLimit);
    ~ResponseReader();
    ResponseReader(const ResponseReader&) = delete;
    ResponseReader& operator=(const ResponseReader&) = delete;

    // Throws TransportError(InvalidResponse) when the bytes are not well-formed XML.
    void feed(QByteArrayView bytes);
    // Ends the document and gives its root element.
    Node finish();
    bool started() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Parses a complete answer held in memory.
Node parseDocument(QByteArrayView bytes);

// Checks that root is a SOAP 1.1 envelope with a Body; a Fault in the Body is thrown as soap::Fault.
// Gives the Body's first element (the operation's wrapper).
const Node& answerWrapper(const Node& envelope, int httpStatus);
// The Header's children (none when there is no Header).
const Node* answerHeader(const Node& envelope);

// Gives true when the envelope's Body holds a Fault (without throwing).
bool isFault(const Node& envelope);

} // namespace soap
