// Writing requests and reading answers without a network: namespaces, nil, faults, hostile XML, base64.
#include <optional>

#include <QtTest>

#include "soap/Base64Stream.h"
#include "soap/Envelope.h"
#include "soap/Errors.h"

using soap::Node;
using soap::OutElement;

namespace {

// Tests the soap layer's envelope writer and reader on in-memory XML without a network.
// writeEnvelope builds a SOAP 1.1 request from OutElement trees, parseDocument or the incremental
// ResponseReader turn an answer into a Node tree, and answerWrapper with textOf, boolOf and intOf
// pick out the body's first element and its typed fields by namespace URI. ResponseReader can hand
// one named element's text to a callback as it arrives instead of keeping it, and Base64Stream
// decodes such text piece by piece. Rejections are expected as soap::TransportError of kind
// InvalidResponse or as soap::Fault, and many tests feed the same bytes cut at different places to
// show the outcome does not depend on where chunks end. Tns is the namespace of the test
// operations.
const QString Tns = QStringLiteral("urn:test");

// The body is inserted raw so tests can pass broken XML; an empty header leaves the Header element
// out entirely.
QByteArray envelope(const QByteArray& body, const QByteArray& header = {})
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">" +
           (header.isEmpty() ? QByteArray() : "<e:Header>" + header + "</e:Header>") + "<e:Body>" + body +
           "</e:Body></e:Envelope>";
}

// The error kind the rejection checks compare against.
soap::TransportError::Kind invalidKind()
{
    return soap::TransportError::Kind::InvalidResponse;
}

} // namespace

class TestSoapEnvelope : public QObject
{
    Q_OBJECT

private slots:
    void writesNamespacesOrderAndNil();
    void writesEscapedTextAndRejectsControlCharacters();
    void readsByNamespaceNeverByPrefix();
    void readsNilAndAbsentAsEmpty();
    void nilInEveryXmlSchemaNamespace_data();
    void nilInEveryXmlSchemaNamespace();
    void rejectsBadValues_data();
    void rejectsBadValues();
    void faults_data();
    void faults();
    void skipsResponseHeaders();
    void rejectsHostileOrBrokenXml_data();
    void rejectsHostileOrBrokenXml();
    void streamsOneElement();
    void streamedTextReadsAsTheParserReadsIt_data();
    void streamedTextReadsAsTheParserReadsIt();
    void limitsKeptAnswer_data();
    void limitsKeptAnswer();
    void startTagLimits_data();
    void startTagLimits();
    void base64Stream_data();
    void base64Stream();
    void base64StreamGrowsToBlocks();
    void base64StreamErrors_data();
    void base64StreamErrors();
};

void TestSoapEnvelope::writesNamespacesOrderAndNil()
{
    OutElement header{QStringLiteral("urn:h"), QStringLiteral("H")};
    header.addText(QStringLiteral("urn:h"), QStringLiteral("Inner"), QStringLiteral("1"));
    OutElement body{Tns, QStringLiteral("Op")};
    body.addText(Tns, QStringLiteral("name"), QStringLiteral("Version"));
    // Read back with nil set in the check on the second child below.
    body.add(OutElement::nilElement(Tns, QStringLiteral("empty")));
    // add returns a reference to the element now inside body, so the guids added through list land
    // inside ids.
    OutElement& list = body.add({Tns, QStringLiteral("ids")});
    list.addText(QStringLiteral("urn:arrays"), QStringLiteral("guid"), QStringLiteral("a"));
    list.addText(QStringLiteral("urn:arrays"), QStringLiteral("guid"), QStringLiteral("b"));
    body.add({Tns, QStringLiteral("none")});
    // An empty namespace writes the element unqualified; it reads back with an empty ns, hence
    // "|unqualified".
    body.addText(QString(), QStringLiteral("unqualified"), QStringLiteral("x"));

    const QByteArray xml = soap::writeEnvelope({header}, body);
    // The writer declares UTF-8 in upper case, unlike the lower-case declaration of the envelope()
    // helper.
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    const Node root = soap::parseDocument(xml);
    QVERIFY(root.is(soap::EnvelopeNs, u"Envelope"));
    // Exactly two children, Header before Body.
    QCOMPARE(root.children.size(), size_t(2));
    QVERIFY(root.children[0].is(soap::EnvelopeNs, u"Header"));
    QVERIFY(root.children[1].is(soap::EnvelopeNs, u"Body"));
    QVERIFY(root.children[0].children.at(0).child(u"urn:h", u"Inner"));

    const Node& op = root.children[1].children.at(0);
    QVERIFY(op.is(Tns, u"Op"));
    QStringList names;
    for (const Node& c : op.children)
        names << c.ns + u'|' + c.name;
    // Children come back in the order the add calls made them.
    QCOMPARE(names,
             QStringList({QStringLiteral("urn:test|name"), QStringLiteral("urn:test|empty"), QStringLiteral("urn:test|ids"),
                          QStringLiteral("urn:test|none"), QStringLiteral("|unqualified")}));
    QVERIFY(op.children[1].nil);
    QCOMPARE(op.children[2].childrenNamed(u"urn:arrays", u"guid").size(), size_t(2));
    QCOMPARE(op.children[2].children[1].text, QStringLiteral("b"));
    // An empty element is written whole, an element without a header list has no Header.
    QVERIFY(xml.contains("<none></none>"));
    QVERIFY(!soap::writeEnvelope({}, body).contains("Header"));
}

void TestSoapEnvelope::writesEscapedTextAndRejectsControlCharacters()
{
    OutElement body{Tns, QStringLiteral("Render2")};
    body.addText(Tns, QStringLiteral("DeviceInfo"), QStringLiteral("<DeviceInfo><Toolbar>False</Toolbar></DeviceInfo>"));
    body.addText(Tns, QStringLiteral("Text"), QStringLiteral("a & b \"Пароль\"\r\n"));
    const QByteArray xml = soap::writeEnvelope({}, body);
    // Markup passed as text is escaped, not embedded as elements.
    QVERIFY(xml.contains("&lt;DeviceInfo&gt;&lt;Toolbar&gt;False&lt;/Toolbar&gt;&lt;/DeviceInfo&gt;"));
    const Node root = soap::parseDocument(xml);
    const Node& op = root.children[0].children[0];
    QCOMPARE(op.children[0].text, QStringLiteral("<DeviceInfo><Toolbar>False</Toolbar></DeviceInfo>"));
    // Raw CR LF would be normalised to LF by any XML parser, so the round trip keeping \r\n means
    // the writer must write the CR as a character reference.
    QCOMPARE(op.children[1].text, QStringLiteral("a & b \"Пароль\"\r\n"));

    OutElement bad{Tns, QStringLiteral("Op")};
    // QChar(1) is a control character XML 1.0 cannot carry, so writing throws soap::Error instead
    // of producing a document nobody could read.
    bad.addText(Tns, QStringLiteral("p"), QStringLiteral("a") + QChar(1));
    QVERIFY_THROWS_EXCEPTION(soap::Error, soap::writeEnvelope({}, bad));
}

void TestSoapEnvelope::readsByNamespaceNeverByPrefix()
{
    // The same answer with a default namespace, with a prefix, and with the prefix rebound on the way.
    const QByteArray a = envelope("<R xmlns=\"urn:test\"><Value>1</Value></R>");
    const QByteArray b = envelope("<t:R xmlns:t=\"urn:test\"><t:Value>1</t:Value></t:R>");
    // Here the body rebinds e to urn:test on R, then to urn:other on the first Value; only the
    // unprefixed second Value is the field.
    const QByteArray c = envelope("<e:R xmlns:e=\"urn:test\"><e:Value xmlns:e=\"urn:other\">2</e:Value>"
                                  "<Value xmlns=\"urn:test\">1</Value></e:R>");
    for (const QByteArray& xml : {a, b, c}) {
        const Node root = soap::parseDocument(xml);
        // The second argument is the HTTP status of the answer; 200 for a normal one.
        const Node& wrapper = soap::answerWrapper(root, 200);
        QVERIFY(wrapper.is(Tns, u"R"));
        // For c the first Value found by local name is in urn:other, so it must be passed over to
        // reach the "1".
        QCOMPARE(soap::textOf(&wrapper, Tns, u"Value"), QStringLiteral("1"));
    }
    // The right local name in a wrong namespace is not the field.
    const Node root = soap::parseDocument(envelope("<R xmlns=\"urn:test\"><Value xmlns=\"urn:x\">1</Value></R>"));
    // A wrong-namespace field reads as empty, the same as an absent one.
    QCOMPARE(soap::textOf(&soap::answerWrapper(root, 200), Tns, u"Value"), QString());
}

void TestSoapEnvelope::readsNilAndAbsentAsEmpty()
{
    const Node root =
        soap::parseDocument(envelope("<R xmlns=\"urn:test\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">"
                                     "<S i:nil=\"true\"/><B i:nil=\"1\"/><N i:nil=\"true\"/><T>a<![CDATA[<b>]]>&amp;&#x416;</T>"
                                     "<Yes>1</Yes><No> false </No><Num> -42 </Num><NotNil i:nil=\"false\">x</NotNil></R>"));
    const Node& r = soap::answerWrapper(root, 200);
    QCOMPARE(soap::textOf(&r, Tns, u"S"), QString());
    // Nil and missing fields give false, 0 or an empty string instead of throwing.
    QCOMPARE(soap::boolOf(&r, Tns, u"B"), false);
    QCOMPARE(soap::intOf(&r, Tns, u"N"), 0);
    QCOMPARE(soap::textOf(&r, Tns, u"Missing"), QString());
    QCOMPARE(soap::boolOf(&r, Tns, u"Missing"), false);
    QCOMPARE(soap::intOf(&r, Tns, u"Missing"), 0);
    QCOMPARE(soap::textOf(&r, Tns, u"T"), QStringLiteral("a<b>&Ж"));
    QCOMPARE(soap::boolOf(&r, Tns, u"Yes"), true);
    // Spaces around a boolean or integer value are trimmed before it is read.
    QCOMPARE(soap::boolOf(&r, Tns, u"No"), false);
    QCOMPARE(soap::intOf(&r, Tns, u"Num"), -42);
    // nil="false" keeps the element and its text.
    QCOMPARE(soap::textOf(&r, Tns, u"NotNil"), QStringLiteral("x"));
    // presentChild treats a nil child as missing, while child() still returns it.
    QVERIFY(!soap::presentChild(&r, Tns, u"S"));
}

void TestSoapEnvelope::nilInEveryXmlSchemaNamespace_data()
{
    QTest::addColumn<QByteArray>("ns");
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<bool>("nil");
    // The 2001 namespace uses only nil; the two older schema-instance namespaces accept both nil
    // and null; any other namespace is ignored.
    QTest::newRow("2001") << QByteArray("http://www.w3.org/2001/XMLSchema-instance") << QByteArray("nil") << true;
    QTest::newRow("2000") << QByteArray("http://www.w3.org/2000/10/XMLSchema-instance") << QByteArray("nil") << true;
    QTest::newRow("2000 null") << QByteArray("http://www.w3.org/2000/10/XMLSchema-instance") << QByteArray("null") << true;
    QTest::newRow("1999") << QByteArray("http://www.w3.org/1999/XMLSchema-instance") << QByteArray("nil") << true;
    QTest::newRow("1999 null") << QByteArray("http://www.w3.org/1999/XMLSchema-instance") << QByteArray("null") << true;
    QTest::newRow("2001 null is no nil") << QByteArray("http://www.w3.org/2001/XMLSchema-instance") << QByteArray("null")
                                         << false;
    QTest::newRow("other namespace") << QByteArray("urn:other") << QByteArray("nil") << false;
}

void TestSoapEnvelope::nilInEveryXmlSchemaNamespace()
{
    QFETCH(QByteArray, ns);
    QFETCH(QByteArray, attribute);
    QFETCH(bool, nil);
    const Node root =
        soap::parseDocument(envelope("<R xmlns=\"urn:test\" xmlns:x=\"" + ns + "\"><S x:" + attribute + "=\"true\"/></R>"));
    const Node& r = soap::answerWrapper(root, 200);
    // child() finds the element whether or not it is nil.
    QCOMPARE(r.child(Tns, u"S")->nil, nil);
    QCOMPARE(soap::presentChild(&r, Tns, u"S") == nullptr, nil);
}

void TestSoapEnvelope::rejectsBadValues_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("asBool");
    // Only the exact lower-case words and digits are booleans; "yes" and "True" are rejected.
    QTest::newRow("boolean word") << QByteArray("<F>yes</F>") << true;
    QTest::newRow("boolean case") << QByteArray("<F>True</F>") << true;
    QTest::newRow("int letters") << QByteArray("<F>12a</F>") << false;
    // An empty element is an error for intOf, unlike an absent or nil one, which reads as 0.
    QTest::newRow("int empty") << QByteArray("<F/>") << false;
    // The value is out of range for intOf and is rejected, not wrapped.
    QTest::newRow("int overflow") << QByteArray("<F>99999999999</F>") << false;
}

void TestSoapEnvelope::rejectsBadValues()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, asBool);
    const Node root = soap::parseDocument(envelope("<R xmlns=\"urn:test\">" + field + "</R>"));
    const Node& r = soap::answerWrapper(root, 200);
    try {
        // The void casts give both branches one type so the ternary can choose which reader to
        // call.
        asBool ? void(soap::boolOf(&r, Tns, u"F")) : void(soap::intOf(&r, Tns, u"F"));
        QFAIL("no error");
    } catch (const soap::TransportError& e) {
        // A malformed value is an invalid response, not a fault.
        QCOMPARE(e.kind(), invalidKind());
    }
}

void TestSoapEnvelope::faults_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("codeNs");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("errorCode");

    const QString secext = QStringLiteral("http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd");
    QTest::newRow("WCF security") << QByteArray("<e:Fault><faultcode xmlns:a=\"" + secext.toUtf8() +
                                                "\">a:InvalidSecurity</faultcode><faultstring xml:lang=\"ru-RU\">Ошибка "
                                                "безопасности</faultstring></e:Fault>")
                                  << QStringLiteral("a:InvalidSecurity") << secext << QStringLiteral("Ошибка безопасности")
                                  << QString();
    QTest::newRow("SSRS with detail")
        << QByteArray("<e:Fault><faultcode>e:Client</faultcode><faultstring>The item cannot be found.</faultstring>"
                      "<detail><ErrorCode xmlns=\"http://www.microsoft.com/sql/reportingservices\">rsItemNotFound</ErrorCode>"
                      "<HttpStatus xmlns=\"http://www.microsoft.com/sql/reportingservices\">400</HttpStatus></detail></e:Fault>")
        << QStringLiteral("e:Client") << QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/")
        << QStringLiteral("The item cannot be found.") << QStringLiteral("rsItemNotFound");
    // With every field empty what() must still say something.
    QTest::newRow("bare") << QByteArray("<e:Fault/>") << QString() << QString() << QString() << QString();
}

void TestSoapEnvelope::faults()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, code);
    QFETCH(QString, codeNs);
    QFETCH(QString, text);
    QFETCH(QString, errorCode);
    const Node root = soap::parseDocument(envelope(fault));
    // isFault detects the fault without throwing; answerWrapper is what throws it.
    QVERIFY(soap::isFault(root));
    try {
        soap::answerWrapper(root, 500);
        QFAIL("no fault thrown");
    } catch (const soap::Fault& f) {
        QCOMPARE(f.faultCode(), code);
        QCOMPARE(f.faultCodeNamespace(), codeNs);
        QCOMPARE(f.faultString(), text);
        QCOMPARE(f.errorCode(), errorCode);
        QCOMPARE(f.httpStatus(), 500);
        QVERIFY(!QString::fromUtf8(f.what()).isEmpty());
        if (!text.isEmpty())
            QVERIFY(QString::fromUtf8(f.what()).contains(text));
    }
}

void TestSoapEnvelope::skipsResponseHeaders()
{
    // WCF answers with its own Security header marked mustUnderstand; it is read past, not obeyed.
    const QByteArray header =
        "<o:Security e:mustUnderstand=\"1\" xmlns:o=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-"
        "secext-1.0.xsd\"><u:Timestamp xmlns:u=\"urn:u\"><u:Created>2024-01-01T00:00:00.000Z</u:Created></u:Timestamp>"
        "</o:Security><Unknown xmlns=\"urn:x\">1</Unknown>";
    const Node root = soap::parseDocument(envelope("<R xmlns=\"urn:test\"><Extra><Deep/></Extra><V>1</V></R>", header));
    // The unknown Extra element with its own children inside the wrapper does not stop V from
    // being found.
    QCOMPARE(soap::textOf(&soap::answerWrapper(root, 200), Tns, u"V"), QStringLiteral("1"));
    // The Header is still reachable after its unknown, mustUnderstand entries have been read past.
    QVERIFY(soap::answerHeader(root));
}

void TestSoapEnvelope::rejectsHostileOrBrokenXml_data()
{
    QTest::addColumn<QByteArray>("xml");
    // b expands to only five copies of a ten-character entity, yet the document must be refused.
    QTest::newRow("entity expansion") << QByteArray(
        "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
        "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><R xmlns=\"urn:test\">&b;"
        "</R></e:Body></e:Envelope>");
    QTest::newRow("external entity") << QByteArray(
        "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body><R xmlns=\"urn:test\">&x;"
        "</R></e:Body></e:Envelope>");
    QTest::newRow("external DTD") << QByteArray("<!DOCTYPE e SYSTEM \"http://127.0.0.1:9/x.dtd\"><e/>");
    QTest::newRow("undeclared entity") << envelope("<R xmlns=\"urn:test\">&nope;</R>");
    QTest::newRow("not closed") << QByteArray("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>");
    QTest::newRow("html") << QByteArray("<html><body>500</body></html>");
    QTest::newRow("empty") << QByteArray();
    // Only the SOAP 1.1 envelope namespace is accepted.
    QTest::newRow("SOAP 1.2") << QByteArray("<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body><R/>"
                                            "</e:Body></e:Envelope>");
    QTest::newRow("no body") << QByteArray("<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"/>");
    QTest::newRow("empty body") << envelope("");
    // The prefix x is declared nowhere, a namespace error.
    QTest::newRow("unbound prefix") << envelope("<x:R/>");
}

void TestSoapEnvelope::rejectsHostileOrBrokenXml()
{
    QFETCH(QByteArray, xml);
    try {
        const Node root = soap::parseDocument(xml);
        // Some rows fail while parsing, others such as no body, empty body or SOAP 1.2 only when
        // the wrapper is looked for, so both calls sit in the try.
        soap::answerWrapper(root, 200);
        QFAIL("accepted");
    } catch (const soap::TransportError& e) {
        QCOMPARE(e.kind(), invalidKind());
        QVERIFY(!QString::fromUtf8(e.what()).isEmpty());
    }
}

void TestSoapEnvelope::streamsOneElement()
{
    QByteArray received;
    // Names the wrapper and its child Result, whose text goes to the callback instead of into the
    // tree.
    const soap::StreamedElement streamed{Tns, QStringLiteral("Render2Response"), QStringLiteral("Result"),
                                         [&](QByteArrayView text) { received.append(text); }};
    // The newline stays in the streamed text, and the Result inside Inner is not a direct child of
    // the wrapper, so it is kept as ordinary text.
    const QByteArray xml = envelope("<Render2Response xmlns=\"urn:test\"><Result>QUJD\nREVG</Result>"
                                    "<Extension>pdf</Extension><Inner><Result>kept</Result></Inner></Render2Response>");
    // Fed one byte at a time: the element's text still arrives whole and in order.
    soap::ResponseReader reader(&streamed);
    for (char c : xml)
        reader.feed(QByteArrayView(&c, 1));
    const Node root = reader.finish();
    QCOMPARE(received, QByteArray("QUJD\nREVG"));
    const Node& wrapper = soap::answerWrapper(root, 200);
    // The streamed element stays in the tree, flagged and with empty text.
    QVERIFY(wrapper.child(Tns, u"Result")->streamed);
    QVERIFY(wrapper.child(Tns, u"Result")->text.isEmpty());
    QCOMPARE(soap::textOf(&wrapper, Tns, u"Extension"), QStringLiteral("pdf"));
    QCOMPARE(soap::textOf(wrapper.child(Tns, u"Inner"), Tns, u"Result"), QStringLiteral("kept"));

    // A second Result, or markup inside the streamed one, is not an answer.
    for (const QByteArray& bad :
         {QByteArray("<Result>QQ==</Result><Result>QQ==</Result>"), QByteArray("<Result>Q<b/>Q</Result>")}) {
        // A fresh reader for each bad body, since a reader that has thrown is not reused.
        soap::ResponseReader r(&streamed);
        QVERIFY_THROWS_EXCEPTION(soap::TransportError, {
            r.feed(envelope("<Render2Response xmlns=\"urn:test\">" + bad + "</Render2Response>"));
            r.finish();
        });
    }
    // An error of the sink ends the parse and comes out unchanged.
    const soap::StreamedElement failing{Tns, QStringLiteral("Render2Response"), QStringLiteral("Result"),
                                        [](QByteArrayView) { throw std::runtime_error("disk full"); }};
    soap::ResponseReader r(&failing);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, r.feed(xml));
}

void TestSoapEnvelope::streamedTextReadsAsTheParserReadsIt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("plain") << QByteArray("QUJD REVG\tx\ny");
    QTest::newRow("predefined entities") << QByteArray("a&amp;b&lt;c&gt;d&apos;e&quot;f");
    QTest::newRow("character references") << QByteArray("&#65;&#x42;&#x0043;&#1046;&#x1F600;&#9;");
    // CR LF and a lone CR become LF while &#13; stays CR; a CR at the end of a piece cannot be
    // settled until the next byte arrives, which the cuts below exercise.
    QTest::newRow("line ends") << QByteArray("a\r\nb\rc\n\r\r\nd&#13;e\r");
    QTest::newRow("utf-8") << QByteArray("Отчёт ✓ 😀 é");
    // "]]>" in plain text is an error, so these rows test near misses and the exact sequence,
    // whole and split.
    QTest::newRow("brackets") << QByteArray("]]x]>]] ]>");
    QTest::newRow("ends in brackets") << QByteArray("x]]");
    QTest::newRow("comment") << QByteArray("QU<!-- a <b> & -->JD");
    QTest::newRow("cdata") << QByteArray("Q<![CDATA[&lt;<x>]]>D");
    QTest::newRow("cdata end in text") << QByteArray("a]]>b");
    QTest::newRow("split cdata end") << QByteArray("]]]>");
    // The rows from here on are rejected by the parser, so the streaming reader must reject them
    // too, wherever they are cut.
    QTest::newRow("unknown entity") << QByteArray("&nbsp;");
    QTest::newRow("nul reference") << QByteArray("&#0;");
    QTest::newRow("surrogate reference") << QByteArray("&#xD800;");
    QTest::newRow("too large reference") << QByteArray("&#x110000;");
    QTest::newRow("uppercase X") << QByteArray("&#X41;");
    QTest::newRow("empty reference") << QByteArray("&#;");
    QTest::newRow("unended reference") << QByteArray("&amp");
    QTest::newRow("bare ampersand") << QByteArray("a & b");
    QTest::newRow("control character") << QByteArray("a\x01"
                                                     "b");
    QTest::newRow("overlong utf-8") << QByteArray("\xC0\x80");
    QTest::newRow("utf-8 surrogate") << QByteArray("\xED\xA0\x80");
    QTest::newRow("U+FFFE") << QByteArray("\xEF\xBF\xBE");
    QTest::newRow("cut utf-8") << QByteArray("\xD0");
    QTest::newRow("stray continuation") << QByteArray("\x80");
}

void TestSoapEnvelope::streamedTextReadsAsTheParserReadsIt()
{
    QFETCH(QByteArray, text);
    // Enough text ahead for libxml2 to take in all it is given, so the rest is read by the scanner.
    const QByteArray lead(600, 'Q');
    const QByteArray doc = envelope("<Render2Response xmlns=\"urn:test\"><Result>" + lead + text +
                                    "</Result><Extension>csv</Extension></Render2Response>");
    // Offset of the row's first byte in doc.
    const qsizetype textAt = doc.indexOf(lead) + lead.size();

    // libxml2 alone is the measure: the same document read without streaming.
    std::optional<QByteArray> expected;
    try {
        const Node root = soap::parseDocument(doc);
        // Dropping the 600 leading Q's leaves the row's text as libxml2 read it; a rejected
        // document leaves expected empty.
        expected = soap::textOf(&soap::answerWrapper(root, 200), Tns, u"Result").toUtf8().sliced(lead.size());
    } catch (const soap::TransportError&) {
    }

    // Every split of the row's text into two feeds, ends included; "x]]" of three bytes gives four
    // cuts.
    for (qsizetype cut = textAt; cut <= textAt + text.size(); ++cut) {
        QByteArray received;
        const soap::StreamedElement streamed{Tns, QStringLiteral("Render2Response"), QStringLiteral("Result"),
                                             [&](QByteArrayView t) { received.append(t); }};
        soap::ResponseReader reader(&streamed);
        std::optional<Node> root;
        try {
            reader.feed(QByteArrayView(doc).first(textAt));
            reader.feed(QByteArrayView(doc).sliced(textAt, cut - textAt));
            reader.feed(QByteArrayView(doc).sliced(cut));
            root = reader.finish();
        } catch (const soap::TransportError&) {
        }
        // The streaming reader must accept exactly when the plain parse does.
        QVERIFY2(root.has_value() == expected.has_value(), qPrintable(QStringLiteral("cut at %1").arg(cut - textAt)));
        if (!expected)
            continue;
        // The sink also received the lead, so it is dropped before comparing.
        QCOMPARE(received.sliced(lead.size()), *expected);
        // Reading carries on correctly after the streamed element ends.
        QCOMPARE(soap::textOf(&soap::answerWrapper(*root, 200), Tns, u"Extension"), QStringLiteral("csv"));
    }
}

void TestSoapEnvelope::limitsKeptAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");
    // Each declaration element is 1019 bytes, so 100 of them come to about 100 KB, well over the
    // 64 KB cap.
    const QByteArray uri = "urn:" + QByteArray(1000, 'n');
    const QByteArray value(1000, 'v');
    QByteArray declarations;
    QByteArray attributes;
    for (int i = 0; i < 100; ++i) {
        declarations += "<D xmlns:p=\"" + uri + "\"/>";
        attributes += "<A a=\"" + value + "\"/>";
    }
    // 70000 bytes of text exceed the 65536 allowed.
    QTest::newRow("text") << QByteArray(70000, 'x') << false;
    // Each element small and dropped again by the parser, but every declaration is kept with its node.
    QTest::newRow("namespace declarations") << declarations << false;
    QTest::newRow("attribute values") << attributes << false;
    // A quarter is 25 declarations, about 25 KB, inside the cap.
    QTest::newRow("within the cap") << declarations.left(declarations.size() / 4) << true;
}

void TestSoapEnvelope::limitsKeptAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, accepted);
    // No streamed element, and a cap of 64 KB on what the answer may keep.
    soap::ResponseReader reader(nullptr, 64 * 1024);
    try {
        reader.feed(envelope("<R xmlns=\"urn:test\">" + body + "</R>"));
        reader.finish();
        QVERIFY2(accepted, "accepted");
    } catch (const soap::TransportError& e) {
        QVERIFY2(!accepted, e.what());
        QCOMPARE(e.kind(), invalidKind());
        // The message says the answer is too large, in Russian.
        QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("слишком велик")));
    }
}

void TestSoapEnvelope::startTagLimits_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");
    const auto withAttributes = [](int n, const QByteArray& name) {
        QByteArray tag = "<T";
        for (int i = 0; i < n; ++i)
            tag += ' ' + name + QByteArray::number(i) + "='1'";
        return tag + "/>";
    };
    // The limit is 1000 attributes per start tag; namespace declarations count toward it like
    // attributes.
    QTest::newRow("1000 attributes") << withAttributes(1000, "a") << true;
    QTest::newRow("1001 attributes") << withAttributes(1001, "a") << false;
    QTest::newRow("1001 namespace declarations") << withAttributes(1001, "xmlns:p") << false;
    // A 65 KB attribute value makes the tag alone exceed 64 KB, while the 100 KB of text in the
    // next row is accepted because only tags are measured.
    QTest::newRow("tag over 64 KB") << "<T a=\"" + QByteArray(65 * 1024, 'v') + "\"/>" << false;
    QTest::newRow("long text is no tag") << "<T>" + QByteArray(100 * 1024, 'v') + "</T>" << true;
    // "=" and ">" inside quotes, comments and CDATA belong to no attribute and end no tag.
    QByteArray equals;
    // 1100 "=" signs, more than the attribute limit if any of them were counted.
    for (int i = 0; i < 1100; ++i)
        equals += "x=>'";
    // The second value is in single quotes, with its quotes swapped to double, so each quote kind
    // is tested inside the other.
    QTest::newRow("quoted > and =") << "<T a=\"" + equals + "\" b='\"" + equals.left(2000).replace('\'', '"') + "'/>" << true;
    QTest::newRow("comment") << "<!-- <T " + equals + " -->" + withAttributes(3, "a") << true;
    QTest::newRow("CDATA") << "<T><![CDATA[<T " + equals + "]]></T>" << true;
    // "- ->" does not end the comment; counting must resume only after "-->" and still reject the
    // 1001 attributes that follow.
    QTest::newRow("after a comment") << "<!-- - -> --><T " + withAttributes(1001, "a").mid(3) << false;
}

void TestSoapEnvelope::startTagLimits()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, accepted);
    const QByteArray xml = envelope("<R xmlns=\"urn:test\">" + body + "</R>");
    // Whole and in pieces the network might cut: the scan carries its state across them.
    for (const qsizetype piece : {xml.size(), qsizetype(1), qsizetype(7), qsizetype(4096)}) {
        // No streamed element and the default limits.
        soap::ResponseReader reader;
        try {
            for (qsizetype at = 0; at < xml.size(); at += piece)
                reader.feed(QByteArrayView(xml).sliced(at, std::min(piece, xml.size() - at)));
            reader.finish();
            QVERIFY2(accepted, qPrintable(QStringLiteral("accepted in pieces of %1").arg(piece)));
        } catch (const soap::TransportError& e) {
            QVERIFY2(!accepted, e.what());
            QCOMPARE(e.kind(), invalidKind());
        }
    }
}

void TestSoapEnvelope::base64Stream_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("one padded") << QByteArray("QQ==") << QByteArray("A");
    QTest::newRow("two padded") << QByteArray("QUI=") << QByteArray("AB");
    QTest::newRow("groups") << QByteArray("QUJDREVG") << QByteArray("ABCDEF");
    QTest::newRow("white space") << QByteArray(" QU\r\nJD\tRE VG \n") << QByteArray("ABCDEF");
    QByteArray binary;
    for (int i = 0; i < 1000; ++i)
        binary.append(char(i * 7 + i / 256));
    QTest::newRow("binary") << binary.toBase64() << binary;
}

void TestSoapEnvelope::base64Stream()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    // Every way of cutting the text in two gives the same bytes.
    for (qsizetype cut = 0; cut <= text.size(); cut += (text.size() > 64 ? 37 : 1)) {
        QByteArray out;
        soap::Base64Stream s([&](QByteArrayView b) { out.append(b); });
        s.feed(QByteArrayView(text).first(cut));
        s.feed(QByteArrayView(text).sliced(cut));
        s.finish();
        QCOMPARE(out, bytes);
        // decodedBytes counts every byte handed to the callback.
        QCOMPARE(s.decodedBytes(), bytes.size());
    }
}

// A large text in uneven pieces, groups cut across them: the buffer starts small and grows, and the
// bytes still go out in whole blocks (less at most the two a group may leave) and the rest.
void TestSoapEnvelope::base64StreamGrowsToBlocks()
{
    // 3 MiB plus one byte leaves one byte over after the whole groups, so the text ends in "==".
    QByteArray binary(3 * 1024 * 1024 + 1, Qt::Uninitialized);
    for (qsizetype i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 31 + i / 251);
    const QByteArray text = binary.toBase64();
    QByteArray out;
    QList<qsizetype> blocks;
    soap::Base64Stream s([&](QByteArrayView b) {
        out.append(b);
        blocks.append(b.size());
    });
    // Piece sizes that do not divide by four, so groups are cut across feeds.
    const qsizetype pieces[] = {1, 5001, 7, 70003, 3, 300001, 2};
    for (qsizetype at = 0, i = 0; at < text.size(); ++i) {
        const qsizetype n = std::min(pieces[i % std::size(pieces)], text.size() - at);
        s.feed(QByteArrayView(text).sliced(at, n));
        at += n;
    }
    s.finish();
    QCOMPARE(out, binary);
    // More than one call shows the output is handed out in several blocks.
    QVERIFY(blocks.size() >= 2);
    for (qsizetype i = 0; i + 1 < blocks.size(); ++i)
        QVERIFY2(blocks[i] >= soap::Base64Stream::BlockSize - 2, qPrintable(QString::number(blocks[i])));
}

void TestSoapEnvelope::base64StreamErrors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("bad character") << QByteArray("QU*D");
    QTest::newRow("data after padding") << QByteArray("QQ==QUJD");
    // The padding is split by a newline and followed by data; the check must survive the line
    // break.
    QTest::newRow("split padding then data") << QByteArray("QQ=\n=Q");
    // Six characters are not a whole group; this can only be caught at finish.
    QTest::newRow("incomplete group") << QByteArray("QUJDRE");
    QTest::newRow("padding inside") << QByteArray("Q=JD");
}

void TestSoapEnvelope::base64StreamErrors()
{
    QFETCH(QByteArray, text);
    soap::Base64Stream s([](QByteArrayView) {});
    try {
        // One byte per feed, so each error has to be found across calls.
        for (char c : text)
            s.feed(QByteArrayView(&c, 1));
        s.finish();
        QFAIL("accepted");
    } catch (const soap::TransportError& e) {
        QCOMPARE(e.kind(), invalidKind());
    }
}

QTEST_GUILESS_MAIN(TestSoapEnvelope)
#include "tst_SoapEnvelope.moc"
