// Arbitrary bytes as a server's answer: fed in pieces to the push reader with Render2's streamed
// Result element going through the base64 decoder, then read by every record and answer reader,
// each on its own; the start-tag scan must judge the bytes alike however they are cut. Errors of the answer's form are expected;
// anything else (a crash, a sanitizer report, another exception) is a finding.
#include <cstddef>
#include <cstdint>

#include <QTemporaryFile>

#include "acs/LNetworkService.h"
#include "reports/AnswerReaders.h"
#include "soap/Base64Stream.h"
#include "soap/Envelope.h"
#include "soap/Errors.h"
#include "soap/StartTagScan.h"

namespace {

// A reader that refuses the node (a malformed number, say) must not keep the others from it.
template <typename Read> void tolerate(Read read)
{
    try {
        read();
    } catch (const soap::Error&) {
    }
}

void readEverything(const soap::Node& node, int depth)
{
    const soap::Node* n = &node;
    tolerate([n] { acs::readVariableInfo(n); });
    tolerate([n] { acs::readReportingServicesData(n); });
    tolerate([n] { acs::readReportSlimInfo(n); });
    tolerate([n] { acs::readAcsEmployeeGroup(n); });
    tolerate([n] { acs::readArrayOfReportSlimInfo(n); });
    tolerate([n] { acs::readArrayOfAcsEmployeeGroup(n); });
    tolerate([n] { acs::readArrayOfguid(n); });
    tolerate([n] {
        for (const acs::LogMsgSubType& s : acs::readArrayOfLogMsgSubType(n))
            acs::subTypeNumber(acs::LogMsgSubTypeName(s));
    });
    tolerate([n] { reports::answers::readFindItems(*n); });
    tolerate([n] { reports::answers::readGetProperties(*n); });
    tolerate([n] { reports::answers::readExecutionInfo(*n); });
    tolerate([n] {
        reports::RenderedReport rendered(std::unique_ptr<QTemporaryFile>(), 0);
        reports::answers::readRender2(*n, rendered);
    });
    if (depth < 4)
        for (const soap::Node& child : node.children)
            readEverything(child, depth + 1);
}

bool tagScanAccepts(QByteArrayView bytes, qsizetype piece)
{
    soap::StartTagScan scan;
    try {
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            scan.scan(bytes.sliced(at, std::min(piece, bytes.size() - at)));
        return true;
    } catch (const soap::TransportError&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses how the answer is cut, as the network would cut it.
    const qsizetype piece = 1 + data[0] % 97;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    qint64 decoded = 0;
    soap::Base64Stream decoder([&decoded](QByteArrayView b) { decoded += b.size(); });
    const soap::StreamedElement streamed =
        reports::answers::render2Result([&decoder](QByteArrayView text) { decoder.feed(text); });
    try {
        soap::ResponseReader reader(&streamed, 1 << 20);
        for (qsizetype at = 0; at < bytes.size(); at += piece)
            reader.feed(bytes.sliced(at, std::min(piece, bytes.size() - at)));
        const soap::Node root = reader.finish();
        decoder.finish();
        soap::isFault(root);
        soap::answerHeader(root);
        readEverything(soap::answerWrapper(root, 200), 0);
    } catch (const soap::Error&) {
        // a refused answer: expected
    }

    // The start-tag scan alone: its verdict may not depend on where the network cut the bytes.
    if (tagScanAccepts(bytes, bytes.size()) != tagScanAccepts(bytes, piece))
        __builtin_trap();

    // The decoder alone, on the raw bytes.
    try {
        soap::Base64Stream raw([](QByteArrayView) {});
        raw.feed(bytes);
        raw.finish();
    } catch (const soap::Error&) {
    }
    return 0;
}
