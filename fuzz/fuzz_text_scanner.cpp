// Arbitrary bytes as the text of Render2's streamed Result element, read twice: once by the push
// reader, whose scanner takes over the text from libxml2, and once by libxml2 alone. Both must
// accept or refuse alike and give the same text; a difference is a finding (trap), as is a crash.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "soap/Envelope.h"
#include "soap/Errors.h"
#include "soap/TextScanner.h"

namespace {

const QString Tns = QStringLiteral("urn:test");

QByteArray document(QByteArrayView lead, QByteArrayView text)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<e:Body><Render2Response xmlns=\"urn:test\"><Result>" +
           lead.toByteArray() + text.toByteArray() +
           "</Result><Extension>csv</Extension></Render2Response></e:Body></e:Envelope>";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // Enough text ahead that libxml2 takes in the whole first piece and hands over to the scanner.
    const QByteArray lead(600, 'Q');
    const QByteArray doc = document(lead, text);
    const qsizetype textAt = doc.indexOf(lead) + lead.size();
    const qsizetype cut = textAt + (text.isEmpty() ? 0 : data[0] % (text.size() + 1));

    std::optional<QByteArray> expected;
    try {
        const soap::Node root = soap::parseDocument(doc);
        expected = soap::textOf(&soap::answerWrapper(root, 200), Tns, u"Result").toUtf8().sliced(lead.size());
    } catch (const soap::Error&) {
    }

    QByteArray received;
    const soap::StreamedElement streamed{Tns, QStringLiteral("Render2Response"), QStringLiteral("Result"),
                                         [&](QByteArrayView t) { received.append(t); }};
    std::optional<QByteArray> got;
    try {
        soap::ResponseReader reader(&streamed);
        reader.feed(QByteArrayView(doc).first(textAt));
        reader.feed(QByteArrayView(doc).sliced(textAt, cut - textAt));
        reader.feed(QByteArrayView(doc).sliced(cut));
        reader.finish();
        got = received.sliced(lead.size());
    } catch (const soap::Error&) {
    }
    // A child element is refused only in the streamed element, so that difference is expected.
    if (expected && !got && text.contains('<'))
        return 0;
    if (expected.has_value() != got.has_value() || (expected && *expected != *got))
        __builtin_trap();

    // The scanner on its own, fed in two pieces.
    try {
        soap::TextScanner scanner;
        const soap::TextScanner::Sink sink = [](QByteArrayView) {};
        const qsizetype half = text.size() / 2;
        if (scanner.scan(text.first(half), sink) < 0)
            scanner.scan(text.sliced(half), sink);
    } catch (const soap::Error&) {
    }
    return 0;
}
