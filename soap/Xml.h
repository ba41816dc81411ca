#pragma once

#include <vector>

#include <QString>
#include <QStringView>

namespace soap {

inline constexpr QStringView EnvelopeNs = u"http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr QStringView XsiNs = u"http://www.w3.org/2001/XMLSchema-instance";

// An element of a request, built by the contracts and written by writeEnvelope.
struct OutElement
{
    QString ns;
    QString name;
    QString text;
    bool nil = false; // written as xsi:nil="true", without text or children
    std::vector<OutElement> children;

    static OutElement withText(QString ns, QString name, QString text)
    {
        OutElement e{std::move(ns), std::move(name)};
        e.text = std::move(text);
        return e;
    }
    static OutElement nilElement(QString ns, QString name)
    {
        OutElement e{std::move(ns), std::move(name)};
        e.nil = true;
        return e;
    }
    OutElement& add(OutElement child)
    {
        children.push_back(std::move(child));
        return children.back();
    }
    OutElement& addText(const QString& childNs, const QString& childName, const QString& value)
    {
        return add(withText(childNs, childName, value));
    }
};

// An element of an answer, namespace-resolved: names never depend on the prefixes the server chose.
struct Node
{
    QString ns;
    QString name;
    QString text; // the element's own character data, concatenated
    bool nil = false;
    bool streamed = false; // its text went to a stream sink instead of into text
    // Namespace declarations made on this element (prefix, uri); an empty prefix is the default.
    std::vector<std::pair<QString, QString>> declarations;
    std::vector<Node> children;

    bool is(QStringView wantNs, QStringView wantName) const { return name == wantName && ns == wantNs; }
    // First child with that name, or nullptr.
    const Node* child(QStringView wantNs, QStringView wantName) const;
    // Every child with that name, in document order.
    std::vector<const Node*> childrenNamed(QStringView wantNs, QStringView wantName) const;
    // First element child, whatever its name.
    const Node* firstElement() const { return children.empty() ? nullptr : &children.front(); }
};

// Field readers: an absent or nil element gives the empty value. A present value that is not of
// the type throws TransportError(InvalidResponse).
QString textOf(const Node* parent, QStringView ns, QStringView name);
bool boolOf(const Node* parent, QStringView ns, QStringView name);
int intOf(const Node* parent, QStringView ns, QStringView name);
// The node if present and not nil.
const Node* presentChild(const Node* parent, QStringView ns, QStringView name);
bool parseXsdBoolean(QStringView text, bool* ok);

} // namespace soap
