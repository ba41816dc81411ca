/*
 * Builds outgoing SOAP 1.1 envelopes with libxml2's text writer and parses answers into a Node
 * tree with a libxml2 SAX2 push parser. writeEnvelope writes Envelope, an optional Header and
 * Body, then recurses through each OutElement, declaring a default namespace only where it
 * changes. ResponseReader takes the answer in pieces through feed() and returns the root from
 * finish(); its Impl callbacks keep a stack of open elements, count what is kept against a byte
 * cap, and send the text of the one streamed element to a sink, handing that text to a TextScanner
 * once libxml2 has used up its input inside it. Exceptions raised in callbacks are stored and
 * rethrown from feed() or finish(). bodyOf, isFault, answerHeader and answerWrapper then read the
 * tree, and answerWrapper turns a Fault into a thrown Fault.
 */
#include "soap/Envelope.h"

#include <exception>
#include <optional>
#include <utility>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlwriter.h>

#include <QHash>

#include "soap/Errors.h"
#include "soap/StartTagScan.h"
#include "soap/TextScanner.h"

namespace soap {
namespace {

// Namespace of the ErrorCode element looked up inside a fault's detail.
constexpr QStringView FaultDetailNs = u"http://www.microsoft.com/sql/reportingservices";

// Every parse problem becomes a TransportError of kind InvalidResponse, with the reason appended
// to a fixed prefix.
[[noreturn]] void invalidResponse(const QString& why)
{
    throw TransportError(TransportError::Kind::InvalidResponse, QStringLiteral("Ответ сервера не разобран: ") + why);
}

// ---------------------------------------------------------------------------------------------
// Writing

class Buffer
{
public:
    Buffer()
        : m_buffer(xmlBufferCreate())
    {
        if (!m_buffer)
            throw std::bad_alloc();
    }
    ~Buffer() { xmlBufferFree(m_buffer); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    xmlBufferPtr get() const { return m_buffer; }

private:
    xmlBufferPtr m_buffer;
};

class Writer
{
public:
    // The 0 asks libxml2 for uncompressed output into the buffer.
    explicit Writer(xmlBufferPtr buffer)
        : m_writer(xmlNewTextWriterMemory(buffer, 0))
    {
        if (!m_writer)
            throw std::bad_alloc();
    }
    ~Writer() { xmlFreeTextWriter(m_writer); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    xmlTextWriterPtr get() const { return m_writer; }

private:
    xmlTextWriterPtr m_writer;
};

// Only reinterprets the bytes: the QByteArray must outlive the call, which holds for a temporary
// such as e.name.toUtf8(), since it lives to the end of the enclosing check(...) expression.
const xmlChar* x(const QByteArray& utf8)
{
    return reinterpret_cast<const xmlChar*>(utf8.constData());
}

const xmlChar* x(const char* ascii)
{
    return reinterpret_cast<const xmlChar*>(ascii);
}

// libxml2's writer functions return a negative value on error and a byte count otherwise, so only
// a negative value ends the request.
void check(int rc)
{
    if (rc < 0)
        throw Error(QStringLiteral("Не удалось сформировать запрос SOAP"));
}

// XML 1.0 cannot carry most control characters, not even as references.
QByteArray xmlText(const QString& text)
{
    // Checks each UTF-16 unit: U+0007 throws with code 7, while tab, LF and CR pass; U+FFFE and
    // U+FFFF are not XML characters at all.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            throw Error(QStringLiteral("Текст запроса содержит символ, недопустимый в XML (код %1)").arg(int(u)));
        if (u == 0xFFFE || u == 0xFFFF)
            throw Error(QStringLiteral("Текст запроса содержит символ, недопустимый в XML"));
    }
    return text.toUtf8();
}

// Names are written without a prefix, so each element lies in the default namespace: a child in
// its parent's namespace gets no xmlns, and an empty ns under a non-empty parent writes xmlns="",
// which undeclares it.
void writeElement(xmlTextWriterPtr w, const OutElement& e, const QString& inheritedDefaultNs)
{
    check(xmlTextWriterStartElement(w, x(e.name.toUtf8())));
    if (e.ns != inheritedDefaultNs)
        check(xmlTextWriterWriteAttribute(w, x("xmlns"), x(e.ns.toUtf8())));
    // A nil element gets xsi:nil="true" and neither text nor children; the xsi prefix is the one
    // declared on the envelope.
    if (e.nil) {
        check(xmlTextWriterWriteAttribute(w, x("xsi:nil"), x("true")));
    } else {
        if (!e.text.isEmpty())
            check(xmlTextWriterWriteString(w, x(xmlText(e.text))));
        for (const OutElement& child : e.children)
            writeElement(w, child, e.ns);
    }
    // An empty element stays open so that an empty text is written as <x></x>, not <x/>: both mean
    // the same, but the full form keeps an empty password visibly present.
    check(xmlTextWriterFullEndElement(w));
}

// ---------------------------------------------------------------------------------------------
// Reading

class ParserContext
{
public:
    ParserContext() = default;
    ~ParserContext()
    {
        if (m_ctxt) {
            xmlFreeParserCtxt(m_ctxt);
        }
    }
    ParserContext(const ParserContext&) = delete;
    ParserContext& operator=(const ParserContext&) = delete;
    // Takes ownership without freeing a context already held, so it is set only once, in the
    // constructor.
    void reset(xmlParserCtxtPtr ctxt) { m_ctxt = ctxt; }
    xmlParserCtxtPtr get() const { return m_ctxt; }

private:
    xmlParserCtxtPtr m_ctxt = nullptr;
};

// A null pointer, such as the URI of an element in no namespace, gives a null QString.
QString fromXml(const xmlChar* s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}

// For attribute values, which SAX2 gives as a begin and end pointer rather than a NUL-terminated
// string.
QString fromXml(const xmlChar* begin, const xmlChar* end)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(begin), end - begin);
}

// XML Schema types are recognised whichever XML Schema namespace an answer declares; before the
// 2001 recommendation the attribute was called "null".
bool isNilAttribute(const QString& name, const QString& ns)
{
    // Example: an attribute named null in the 1999 namespace marks nil; one named null in XsiNs
    // does not.
    if (ns == XsiNs)
        return name == u"nil";
    if (ns == u"http://www.w3.org/1999/XMLSchema-instance" || ns == u"http://www.w3.org/2000/10/XMLSchema-instance")
        return name == u"nil" || name == u"null";
    return false;
}

} // namespace

QByteArray writeEnvelope(const std::vector<OutElement>& headers, const OutElement& body)
{
    Buffer buffer;
    {
        // The writer sits in its own block so it is freed before the buffer's content is copied
        // out below; the buffer outlives it because the writer writes into it.
        Writer writer(buffer.get());
        xmlTextWriterPtr w = writer.get();
        check(xmlTextWriterStartDocument(w, "1.0", "utf-8", nullptr));
        check(xmlTextWriterStartElement(w, x("s:Envelope")));
        check(xmlTextWriterWriteAttribute(w, x("xmlns:s"), x(EnvelopeNs.toUtf8())));
        check(xmlTextWriterWriteAttribute(w, x("xmlns:xsi"), x(XsiNs.toUtf8())));
        // With no headers no Header element is written; header elements inherit an empty
        // namespace, so each one with a namespace declares it.
        if (!headers.empty()) {
            check(xmlTextWriterStartElement(w, x("s:Header")));
            for (const OutElement& h : headers)
                writeElement(w, h, QString());
            check(xmlTextWriterEndElement(w));
        }
        check(xmlTextWriterStartElement(w, x("s:Body")));
        writeElement(w, body, QString());
        check(xmlTextWriterEndElement(w));
        check(xmlTextWriterEndElement(w));
        check(xmlTextWriterEndDocument(w));
    }
    return QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
}

// ---------------------------------------------------------------------------------------------

struct ResponseReader::Impl
{
    // The text is collected as raw UTF-8 and decoded once at the element's end, so a character
    // split across two callbacks is decoded whole.
    struct Open
    {
        Node node;
        QByteArray text;
    };

    // Null means no element is streamed and every text is kept in the tree.
    const StreamedElement* streamed = nullptr;
    // Cap on kept bytes; kept counts names, declarations, attribute values and text with a fixed
    // overhead per item.
    qsizetype keptLimit = 0;
    qsizetype kept = 0;
    ParserContext ctxt;
    StartTagScan tagScan;
    xmlSAXHandler sax{};
    std::vector<Open> stack;
    std::optional<Node> root;
    bool streaming = false;
    // Only one streamed element is allowed per answer; a second one is refused.
    bool streamSeen = false;
    bool started = false;
    // The first exception from any callback; later ones are dropped.
    std::exception_ptr error;
    // The first error-level message from libxml2, used when the parse fails without a stored
    // exception.
    QString parserMessage;
    // The streamed element's text is read by the scanner, not by libxml2, once libxml2 has taken in
    // everything it was given and stands in that element's content.
    bool raw = false;
    TextScanner scanner;
    char lastFed[2] = {}; // the last two bytes libxml2 was given

    // Stopping the parser makes the current xmlParseChunk return instead of delivering more
    // callbacks.
    void fail(std::exception_ptr e)
    {
        if (!error)
            error = std::move(e);
        xmlStopParser(ctxt.get());
    }

    // noexcept because an exception may not cross libxml2's C frames; once an error is stored,
    // later callbacks do nothing.
    template <typename F> void guarded(F&& body) noexcept
    {
        if (error)
            return;
        try {
            body();
        } catch (...) {
            fail(std::current_exception());
        }
    }

    // Example: keptLimit 100 and kept 90, account(20) brings kept to 110 and throws.
    void account(qsizetype bytes)
    {
        kept += bytes;
        if (kept > keptLimit)
            invalidResponse(QStringLiteral("ответ слишком велик"));
    }

    // libxml2 keeps each name and namespace once in its dictionary for the whole parse, so one
    // QString per distinct pointer serves every element: no conversion or allocation per element.
    QHash<const xmlChar*, QString> names;

    QString interned(const xmlChar* s)
    {
        const auto it = names.constFind(s);
        if (it != names.cend())
            return *it;
        QString text = fromXml(s);
        // Only a string the dictionary owns keeps its address for the whole parse.
        if (s && xmlDictOwns(ctxt.get()->dict, s) == 1)
            names.insert(s, text);
        return text;
    }

    // Only a direct child of the wrapper counts: the stack must hold exactly Envelope, Body and
    // the wrapper, in that order, and the node itself must carry the streamed name and namespace.
    bool opensStream(const Node& node) const
    {
        if (!streamed || stack.size() != 3)
            return false;
        return stack[0].node.is(EnvelopeNs, u"Envelope") && stack[1].node.is(EnvelopeNs, u"Body") &&
               stack[2].node.is(streamed->ns, streamed->wrapperName) && node.is(streamed->ns, streamed->name);
    }

    void startElement(const xmlChar* localname, const xmlChar* uri, int nbNamespaces, const xmlChar** namespaces,
                      int nbAttributes, const xmlChar** attributes)
    {
        // The streamed element holds text only; any start tag inside it is refused.
        if (streaming)
            invalidResponse(QStringLiteral("элемент внутри потоковых данных"));
        // A root already closed means this element would be a second top-level one.
        if (root)
            invalidResponse(QStringLiteral("второй корневой элемент"));
        Open open;
        open.node.name = interned(localname);
        open.node.ns = interned(uri);
        // Declarations are kept with the node, attributes are read: both count against the cap, or
        // an answer of many small elements each declaring a huge namespace would escape it.
        qsizetype size = open.node.name.size() + open.node.ns.size() + 64;
        for (int i = 0; i < nbNamespaces; ++i) {
            open.node.declarations.emplace_back(fromXml(namespaces[2 * i]), fromXml(namespaces[2 * i + 1]));
            size += open.node.declarations.back().first.size() + open.node.declarations.back().second.size() + 16;
        }
        for (int i = 0; i < nbAttributes; ++i) {
            // SAX2 gives five pointers per attribute: local name, prefix, URI, value start and
            // value end.
            const xmlChar** a = attributes + 5 * i;
            size += qsizetype(a[4] - a[3]) + 16;
            if (isNilAttribute(fromXml(a[0]), fromXml(a[2]))) {
                const QString value = fromXml(a[3], a[4]).trimmed();
                // After trimming, only "true" or "1" mark nil; any other value clears it, and a
                // later nil attribute overrides an earlier one.
                open.node.nil = value == u"true" || value == u"1";
            }
        }
        account(size);
        // The streamed element's node is kept in the tree, but its text goes to the sink and is
        // neither kept nor counted.
        if (opensStream(open.node)) {
            if (streamSeen)
                invalidResponse(QStringLiteral("повторный элемент ") + open.node.name);
            streamSeen = true;
            streaming = true;
            open.node.streamed = true;
        }
        stack.push_back(std::move(open));
    }

    void endElement()
    {
        Open open = std::move(stack.back());
        stack.pop_back();
        // The streamed element has no child elements, so any end tag ends the streaming.
        streaming = false;
        open.node.text = QString::fromUtf8(open.text);
        if (stack.empty())
            root = std::move(open.node);
        else
            stack.back().node.children.push_back(std::move(open.node));
    }

    void characters(const xmlChar* ch, int len)
    {
        // Text outside every element is dropped.
        if (stack.empty())
            return;
        if (streaming) {
            streamed->sink(QByteArrayView(reinterpret_cast<const char*>(ch), len));
            return;
        }
        account(len);
        stack.back().text.append(reinterpret_cast<const char*>(ch), len);
    }

    static Impl* self(void* ctx)
    {
        // The user data of a SAX2 push parser is what we passed in.
        return static_cast<Impl*>(ctx);
    }

    // Static trampolines with libxml2's C signatures; each finds Impl from the user data and runs
    // its work through guarded().
    static void onStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar* uri, int nbNamespaces,
                        const xmlChar** namespaces, int nbAttributes, int, const xmlChar** attributes)
    {
        Impl* d = self(ctx);
        d->guarded([&] { d->startElement(localname, uri, nbNamespaces, namespaces, nbAttributes, attributes); });
    }
    static void onEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        Impl* d = self(ctx);
        d->guarded([&] { d->endElement(); });
    }
    static void onCharacters(void* ctx, const xmlChar* ch, int len)
    {
        Impl* d = self(ctx);
        d->guarded([&] { d->characters(ch, len); });
    }
    // Any DTD, internal or external, is refused, and so is any entity declaration below.
    static void onDtd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*)
    {
        Impl* d = self(ctx);
        d->guarded([] { invalidResponse(QStringLiteral("объявление DTD в сообщении SOAP")); });
    }
    static void onEntityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
    {
        Impl* d = self(ctx);
        d->guarded([] { invalidResponse(QStringLiteral("объявление сущности в сообщении SOAP")); });
    }
    // Deduced so that it fits xmlStructuredErrorFunc whether the library passes the error const or not.
    template <typename E> static void onStructuredError(void* ctx, E* e)
    {
        Impl* d = self(ctx);
        // Warnings are ignored; only the first error-level message is kept, with its line number.
        if (e && e->level >= XML_ERR_ERROR && d->parserMessage.isEmpty())
            d->guarded([&] {
                d->parserMessage =
                    QString::fromUtf8(e->message ? e->message : "").trimmed() + QStringLiteral(" (строка %1)").arg(e->line);
            });
    }

    bool canScanRaw() const
    {
        const xmlParserCtxtPtr c = ctxt.get();
        // True only inside the streamed element's content once libxml2 has consumed everything
        // given, with no character converter on its input, so the bytes read past the parser are
        // the same ones it would have decoded.
        return streaming && c->instate == XML_PARSER_CONTENT && c->input && c->input->cur == c->input->end && c->input->buf &&
               !c->input->buf->encoder;
    }

    void parse(QByteArrayView bytes)
    {
        // libxml2 takes an int length: large buffers go in slices.
        while (!bytes.isEmpty()) {
            if (raw) {
                const qsizetype stop = scanRaw(bytes);
                // A negative value means every byte was text; the reader stays raw for the next
                // feed.
                if (stop < 0)
                    return;
                raw = false; // markup: the end tag, a comment, CDATA, or an error libxml2 reports
                // stop is where markup begins; from there the bytes go back to libxml2.
                bytes = bytes.sliced(stop);
            }
            // Slices of at most 1 << 20 = 1048576 bytes, so a 3 MiB buffer goes in three calls.
            const qsizetype n = std::min<qsizetype>(bytes.size(), 1 << 20);
            // Text read past the parser holds no markup; everything the parser sees is scanned first.
            tagScan.scan(bytes.first(n));
            const int rc = xmlParseChunk(ctxt.get(), bytes.data(), int(n), 0);
            raiseIfFailed(rc);
            // The last two bytes given to libxml2 are what the scanner resumes with; a one-byte
            // chunk shifts the previous last byte down, so "ab" followed by "c" leaves "bc".
            if (n >= 2) {
                lastFed[0] = bytes[n - 2];
                lastFed[1] = bytes[n - 1];
            } else {
                lastFed[0] = std::exchange(lastFed[1], bytes[0]);
            }
            bytes = bytes.sliced(n);
            if (canScanRaw()) {
                raw = true;
                scanner.resume(QByteArrayView(lastFed, 2));
            }
        }
    }

    qsizetype scanRaw(QByteArrayView bytes)
    {
        try {
            // An error from the scanner or the sink is stored and the parser stopped, then
            // rethrown so this feed fails and every later feed fails too.
            return scanner.scan(bytes, streamed->sink);
        } catch (...) {
            fail(std::current_exception());
            throw;
        }
    }

    void raiseIfFailed(int rc)
    {
        if (error)
            std::rethrow_exception(error);
        // A stored exception wins; otherwise a non-zero return or a document that is not
        // well-formed gives libxml2's message, or a generic reason when it gave none.
        if (rc != 0 || ctxt.get()->wellFormed == 0 || ctxt.get()->nsWellFormed == 0)
            invalidResponse(parserMessage.isEmpty() ? QStringLiteral("документ XML повреждён") : parserMessage);
    }
};

ResponseReader::ResponseReader(const StreamedElement* streamed, qsizetype keptLimit)
    : d(std::make_unique<Impl>())
{
    d->streamed = streamed;
    d->keptLimit = keptLimit;
    xmlSAXHandler& sax = d->sax;
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &Impl::onStart;
    sax.endElementNs = &Impl::onEnd;
    sax.characters = &Impl::onCharacters;
    // CDATA is handled as text, so inside the streamed element it too reaches the sink.
    sax.cdataBlock = &Impl::onCharacters;
    sax.internalSubset = &Impl::onDtd;
    sax.externalSubset = &Impl::onDtd;
    sax.entityDecl = &Impl::onEntityDecl;
    sax.serror = &Impl::onStructuredError;
    // The user data is d.get(), an Impl on the heap, so its address stays fixed for the callbacks
    // even if the ResponseReader is moved.
    d->ctxt.reset(xmlCreatePushParserCtxt(&d->sax, d.get(), nullptr, 0, nullptr));
    if (!d->ctxt.get())
        throw std::bad_alloc();
    // No network, no DTD loading, no entity substitution (XML_PARSE_NOENT is deliberately absent).
    xmlCtxtUseOptions(d->ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOWARNING);
}

ResponseReader::~ResponseReader() = default;

bool ResponseReader::started() const
{
    return d->started;
}

void ResponseReader::feed(QByteArrayView bytes)
{
    if (d->error)
        std::rethrow_exception(d->error);
    d->started = true;
    d->parse(bytes);
}

Node ResponseReader::finish()
{
    if (d->error)
        std::rethrow_exception(d->error);
    // Terminating the parse lets libxml2 report elements still left open.
    const int rc = xmlParseChunk(d->ctxt.get(), nullptr, 0, 1);
    d->raiseIfFailed(rc);
    if (!d->root)
        invalidResponse(QStringLiteral("пустой ответ"));
    return std::move(*d->root);
}

Node parseDocument(QByteArrayView bytes)
{
    ResponseReader reader;
    reader.feed(bytes);
    return reader.finish();
}

// ---------------------------------------------------------------------------------------------

namespace {

const Node* bodyOf(const Node& envelope)
{
    if (!envelope.is(EnvelopeNs, u"Envelope"))
        invalidResponse(QStringLiteral("корневой элемент не является конвертом SOAP 1.1"));
    // Body must be a direct child of the Envelope.
    const Node* body = envelope.child(EnvelopeNs, u"Body");
    if (!body)
        invalidResponse(QStringLiteral("в конверте нет элемента Body"));
    return body;
}

// The namespace bound to a prefix on the path from the envelope down to the node.
QString resolvePrefix(const std::vector<const Node*>& path, const QString& prefix)
{
    // Searches from the node outward, so the innermost binding wins; an unbound prefix gives an
    // empty string. Example: faultcode "soap:Client" with xmlns:soap declared on the Envelope
    // resolves to that URI.
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        for (const auto& [p, uri] : (*it)->declarations)
            if (p == prefix)
                return uri;
    return QString();
}

} // namespace

bool isFault(const Node& envelope)
{
    return bodyOf(envelope)->child(EnvelopeNs, u"Fault") != nullptr;
}

const Node* answerHeader(const Node& envelope)
{
    // Called only to validate the envelope; the Header itself may be absent and null is returned.
    bodyOf(envelope);
    return envelope.child(EnvelopeNs, u"Header");
}

const Node& answerWrapper(const Node& envelope, int httpStatus)
{
    const Node* body = bodyOf(envelope);
    if (const Node* fault = body->child(EnvelopeNs, u"Fault")) {
        // SOAP 1.1 fault children are unqualified.
        const Node* codeNode = fault->child(u"", u"faultcode");
        const QString code = codeNode ? codeNode->text.trimmed() : QString();
        QString codeNs;
        if (codeNode) {
            const qsizetype colon = code.indexOf(u':');
            // A code without a colon looks up the default namespace binding.
            codeNs = resolvePrefix({&envelope, body, fault, codeNode}, colon < 0 ? QString() : code.left(colon));
        }
        QString errorCode;
        if (const Node* detail = fault->child(u"", u"detail"))
            errorCode = textOf(detail, FaultDetailNs, u"ErrorCode").trimmed();
        throw Fault(code, codeNs, textOf(fault, u"", u"faultstring"), errorCode, httpStatus);
    }
    // The first child element of Body is taken as the wrapper.
    const Node* wrapper = body->firstElement();
    if (!wrapper)
        invalidResponse(QStringLiteral("элемент Body пуст"));
    return *wrapper;
}

} // namespace soap
