/*
 * Reads typed fields out of a parsed Node tree. child and childrenNamed scan the children in
 * document order, and presentChild treats a nil parent or nil child as absent. The readers build
 * on presentChild, giving the empty value when a field is absent and throwing through badValue
 * when present text does not parse.
 */
#include "soap/Xml.h"

#include "soap/Errors.h"

namespace soap {
namespace {

// Shows at most 64 characters of the bad text, so a huge value does not fill the message.
[[noreturn]] void badValue(QStringView name, QStringView text, const char* type)
{
    throw TransportError(TransportError::Kind::InvalidResponse,
                         QStringLiteral("Ответ сервера: значение «%1» элемента %2 не является %3")
                             .arg(text.left(64), name, QString::fromUtf8(type)));
}

} // namespace

const Node* Node::child(QStringView wantNs, QStringView wantName) const
{
    for (const Node& c : children)
        if (c.is(wantNs, wantName))
            return &c;
    return nullptr;
}

std::vector<const Node*> Node::childrenNamed(QStringView wantNs, QStringView wantName) const
{
    std::vector<const Node*> found;
    for (const Node& c : children)
        if (c.is(wantNs, wantName))
            found.push_back(&c);
    return found;
}

const Node* presentChild(const Node* parent, QStringView ns, QStringView name)
{
    if (!parent || parent->nil)
        return nullptr;
    const Node* c = parent->child(ns, name);
    // A nil child counts as absent too, so textOf gives an empty string rather than its text.
    return c && !c->nil ? c : nullptr;
}

QString textOf(const Node* parent, QStringView ns, QStringView name)
{
    const Node* c = presentChild(parent, ns, name);
    return c ? c->text : QString();
}

// Accepts only the four xsd:boolean forms after trimming; *ok is false for anything else, "TRUE"
// included.
bool parseXsdBoolean(QStringView text, bool* ok)
{
    const QStringView t = text.trimmed();
    *ok = true;
    if (t == u"true" || t == u"1")
        return true;
    if (t == u"false" || t == u"0")
        return false;
    *ok = false;
    return false;
}

bool boolOf(const Node* parent, QStringView ns, QStringView name)
{
    const Node* c = presentChild(parent, ns, name);
    if (!c)
        return false;
    bool ok = false;
    const bool value = parseXsdBoolean(c->text, &ok);
    if (!ok)
        badValue(name, c->text, "логическим");
    return value;
}

int intOf(const Node* parent, QStringView ns, QStringView name)
{
    const Node* c = presentChild(parent, ns, name);
    if (!c)
        return 0;
    bool ok = false;
    // Surrounding whitespace is allowed, but toInt refuses empty text, so a present, non-nil,
    // empty element throws.
    const int value = c->text.trimmed().toInt(&ok);
    if (!ok)
        badValue(name, c->text, "целым числом");
    return value;
}

} // namespace soap
