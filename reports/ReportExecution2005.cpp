/*
 * Builds the SOAP requests for the report execution endpoint and reads its answers into plain
 * structs. A report runs as LoadReport2, whose answer holds the ExecutionID, then
 * SetExecutionParameters2 and Render2. Each of those two queues an ExecutionHeader carrying that
 * ID on the shared HttpConnection just before its call. Render2 streams the Base64 text of the
 * Result element through a decoder straight into a QTemporaryFile instead of holding it in the
 * answer tree. RenderedReport then owns that file until moveTo renames it to its final path.
 */
#include "reports/ReportExecution2005.h"

#include <cerrno>

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include "reports/AnswerReaders.h"
#include "settings/FileErrorReason.h"
#include "settings/WriteError.h"
#include "soap/Base64Stream.h"
#include "soap/Errors.h"
#include "soap/HttpConnection.h"

namespace reports {
namespace {

using soap::Node;
using soap::OutElement;

// A QString copy of the namespace, because the request builders take QString.
const QString Ns = ExecutionNs.toString();

OutElement executionHeader(const ExecutionHeader& header)
{
    OutElement e{Ns, QStringLiteral("ExecutionHeader")};
    e.addText(Ns, QStringLiteral("ExecutionID"), header.ExecutionID);
    return e;
}

QStringList stringItems(const Node* list, QStringView item)
{
    QStringList values;
    // An absent or nil list gives no values, and nil items inside it are skipped, so a nil default
    // value never appears as an empty string.
    if (!list || list->nil)
        return values;
    for (const Node* n : list->childrenNamed(ExecutionNs, item))
        if (!n->nil)
            values.append(n->text);
    return values;
}

ExecutionInfo2 readExecutionInfoOf(const Node* n)
{
    const QStringView ns = ExecutionNs;
    ExecutionInfo2 info;
    // An absent or nil executionInfo yields the defaults: false flags, zero pages, empty strings
    // and no parameters.
    if (!n || n->nil)
        return info;
    info.HasSnapshot = soap::boolOf(n, ns, u"HasSnapshot");
    info.NeedsProcessing = soap::boolOf(n, ns, u"NeedsProcessing");
    info.ParametersRequired = soap::boolOf(n, ns, u"ParametersRequired");
    info.ExpirationDateTime = soap::textOf(n, ns, u"ExpirationDateTime");
    info.ExecutionDateTime = soap::textOf(n, ns, u"ExecutionDateTime");
    info.NumPages = soap::intOf(n, ns, u"NumPages");
    // Parameters is read only when present, and nil entries in it are skipped.
    if (const Node* params = soap::presentChild(n, ns, u"Parameters")) {
        for (const Node* p : params->childrenNamed(ns, u"ReportParameter")) {
            if (p->nil)
                continue;
            ReportParameter rp;
            rp.Name = soap::textOf(p, ns, u"Name");
            rp.Type = soap::textOf(p, ns, u"Type");
            rp.Nullable = soap::boolOf(p, ns, u"Nullable");
            rp.AllowBlank = soap::boolOf(p, ns, u"AllowBlank");
            rp.MultiValue = soap::boolOf(p, ns, u"MultiValue");
            rp.Prompt = soap::textOf(p, ns, u"Prompt");
            rp.DefaultValues = stringItems(soap::presentChild(p, ns, u"DefaultValues"), u"Value");
            info.Parameters.append(rp);
        }
    }
    info.ExecutionID = soap::textOf(n, ns, u"ExecutionID");
    info.ReportPath = soap::textOf(n, ns, u"ReportPath");
    info.HistoryID = soap::textOf(n, ns, u"HistoryID");
    info.PageCountMode = soap::textOf(n, ns, u"PageCountMode");
    return info;
}

} // namespace

ExecutionInfo2 answers::readExecutionInfo(const Node& wrapper)
{
    // executionInfo may be missing; readExecutionInfoOf turns a null or nil node into an empty
    // ExecutionInfo2.
    return readExecutionInfoOf(soap::presentChild(&wrapper, ExecutionNs, u"executionInfo"));
}

void answers::readRender2(const Node& wrapper, RenderedReport& rendered)
{
    const Node* result = wrapper.child(ExecutionNs, u"Result");
    // hasResult only records that a non-nil Result element was there; its content comes through
    // the streamed sink instead.
    rendered.hasResult = result && !result->nil;
    rendered.Extension = soap::textOf(&wrapper, ExecutionNs, u"Extension");
    rendered.MimeType = soap::textOf(&wrapper, ExecutionNs, u"MimeType");
    rendered.Encoding = soap::textOf(&wrapper, ExecutionNs, u"Encoding");
}

soap::StreamedElement answers::render2Result(std::function<void(QByteArrayView)> sink)
{
    // Names the Result child of Render2Response, whose text is handed to sink piece by piece as it
    // is read.
    return {Ns, QStringLiteral("Render2Response"), QStringLiteral("Result"), std::move(sink)};
}

// ---------------------------------------------------------------------------------------------

RenderedReport::RenderedReport(std::unique_ptr<QTemporaryFile> file, qint64 size)
    : m_file(std::move(file))
    , m_size(size)
{
}

RenderedReport::RenderedReport(RenderedReport&&) noexcept = default;
RenderedReport& RenderedReport::operator=(RenderedReport&&) noexcept = default;
RenderedReport::~RenderedReport() = default; // QTemporaryFile removes the file unless it was moved

QString RenderedReport::temporaryPath() const
{
    // Empty after moveTo, which lets go of the file.
    return m_file ? m_file->fileName() : QString();
}

void RenderedReport::moveTo(const QString& path)
{
    if (!m_file)
        throw settings::WriteError(path);
    // QTemporaryFile::close() keeps its handle open, and Windows renames no open file: only the
    // object's end lets go of it. From here on the temporary file is ours to remove.
    const QString temporary = m_file->fileName();
    // Auto-removal is turned off before the object is destroyed; otherwise releasing the handle
    // would delete the rendered file.
    m_file->setAutoRemove(false);
    m_file.reset();
    std::error_code ec;
    // std::filesystem::rename replaces an existing file in one step on every platform.
    std::filesystem::rename(QFileInfo(temporary).filesystemFilePath(), QFileInfo(path).filesystemFilePath(), ec);
    if (ec) {
        // After a failed rename nothing else removes the temporary file, so it is removed here
        // before the error leaves.
        QFile::remove(temporary);
        throw settings::WriteError(path, QString::fromLocal8Bit(ec.message()));
    }
}

// ---------------------------------------------------------------------------------------------

ExecutionInfo2 ReportExecutionServiceSoap::LoadReport2(const QString& Report, const QString& HistoryID)
{
    OutElement request{Ns, QStringLiteral("LoadReport2")};
    request.addText(Ns, QStringLiteral("Report"), Report);
    if (!HistoryID.isNull())
        request.addText(Ns, QStringLiteral("HistoryID"), HistoryID);
    const soap::Answer answer = m_rio.call(Ns + QStringLiteral("/LoadReport2"), request);
    return answers::readExecutionInfo(answer.responseWrapper(ExecutionNs, QStringLiteral("LoadReport2")));
}

ExecutionInfo2 ReportExecutionServiceSoap::SetExecutionParameters2(const ExecutionHeader& header,
                                                                   const QList<ParameterValue>& Parameters,
                                                                   const QString& ParameterLanguage)
{
    OutElement request{Ns, QStringLiteral("SetExecutionParameters2")};
    // The Parameters element is sent even when the list is empty.
    OutElement& list = request.add({Ns, QStringLiteral("Parameters")});
    for (const ParameterValue& p : Parameters) {
        OutElement& v = list.add({Ns, QStringLiteral("ParameterValue")});
        v.addText(Ns, QStringLiteral("Name"), p.Name);
        if (!p.Value.isNull())
            v.addText(Ns, QStringLiteral("Value"), p.Value);
        if (!p.Label.isNull())
            v.addText(Ns, QStringLiteral("Label"), p.Label);
    }
    request.addText(Ns, QStringLiteral("ParameterLanguage"), ParameterLanguage);
    // Queued for this call only; the header carries the ExecutionID from the earlier LoadReport2.
    m_rio.queueHeader(executionHeader(header));
    const soap::Answer answer = m_rio.call(Ns + QStringLiteral("/SetExecutionParameters2"), request);
    return answers::readExecutionInfo(answer.responseWrapper(ExecutionNs, QStringLiteral("SetExecutionParameters2")));
}

RenderedReport ReportExecutionServiceSoap::Render2(const ExecutionHeader& header, const QString& Format,
                                                   const QString& DeviceInfo, const QString& targetDir)
{
    OutElement request{Ns, QStringLiteral("Render2")};
    request.addText(Ns, QStringLiteral("Format"), Format);
    request.addText(Ns, QStringLiteral("DeviceInfo"), DeviceInfo); // XML as text: the writer escapes it
    // Actual pagination is always requested.
    request.addText(Ns, QStringLiteral("PaginationMode"), QStringLiteral("Actual"));

    // Created in targetDir, with a random name in place of XXXXXX. Until it is moved into the
    // result, any throw destroys the object with auto-removal on, which deletes the partial file.
    auto file = std::make_unique<QTemporaryFile>(QDir(targetDir).filePath(QStringLiteral("~render-XXXXXX.tmp")));
    // errno is read at once after each failed call: Qt's own text is often only "Unknown error".
    errno = 0;
    if (!file->open())
        throw settings::WriteError(targetDir, settings::fileErrorReason(*file, errno));
    // The decoder hands each run of decoded bytes to this lambda, which appends them to the file
    // in the order they arrive.
    soap::Base64Stream decoder([&file](QByteArrayView bytes) {
        // A short write is no error yet: writing the rest brings the system's reason (a full disk).
        while (!bytes.isEmpty()) {
            errno = 0;
            const qint64 written = file->write(bytes.data(), bytes.size());
            if (written <= 0)
                throw settings::WriteError(file->fileName(), settings::fileErrorReason(*file, errno));
            // Drops the bytes already written and retries the rest; for example, 4096 bytes with
            // 1000 written leaves 3096 for the next write.
            bytes = bytes.sliced(written);
        }
    });
    // The Base64 text of Result goes to the decoder as it arrives instead of into the answer tree.
    const soap::StreamedElement streamed = answers::render2Result([&decoder](QByteArrayView text) { decoder.feed(text); });

    m_rio.queueHeader(executionHeader(header));
    const soap::Answer answer = m_rio.call(Ns + QStringLiteral("/Render2"), request, streamed);
    const Node& wrapper = answer.responseWrapper(ExecutionNs, QStringLiteral("Render2"));
    // Called only after the whole answer has been read, so the decoder's last bytes reach the file
    // before the flush.
    decoder.finish();
    errno = 0;
    if (!file->flush())
        throw settings::WriteError(file->fileName(), settings::fileErrorReason(*file, errno));
    // The size is the count of decoded bytes, so the file is never read back.
    RenderedReport rendered(std::move(file), decoder.decodedBytes());
    answers::readRender2(wrapper, rendered);
    return rendered;
}

std::unique_ptr<ReportExecutionServiceSoap> GetReportExecutionServiceSoap(const QString& address, soap::HttpConnection& rio)
{
    // The connection is held by reference, so the address set here stays in force for every later
    // call made through it.
    rio.setUrl(address);
    return std::make_unique<ReportExecutionServiceSoap>(rio);
}

} // namespace reports
