#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

class QTemporaryFile;

namespace soap {
class HttpConnection;
}

namespace reports {

inline constexpr QStringView ExecutionNs = u"http://schemas.microsoft.com/sqlserver/2005/06/30/reporting/reportingservices";

struct ExecutionHeader
{
    QString ExecutionID;
};

struct ReportParameter
{
    QString Name;
    QString Type;
    bool Nullable = false;
    bool AllowBlank = false;
    bool MultiValue = false;
    QString Prompt;
    QStringList DefaultValues;
};

struct ExecutionInfo2
{
    bool HasSnapshot = false;
    bool NeedsProcessing = false;
    bool ParametersRequired = false;
    QString ExpirationDateTime;
    QString ExecutionDateTime;
    int NumPages = 0;
    QList<ReportParameter> Parameters;
    QString ExecutionID;
    QString ReportPath;
    QString HistoryID;
    QString PageCountMode;
};

// One value of a report parameter; a multi-value parameter is several with the same Name.
// A null Value or Label is left out of the request (the server then takes null).
struct ParameterValue
{
    QString Name;
    QString Value;
    QString Label;
};

// The bytes of one rendered report in a temporary file beside its final place. The file is removed
// when this object goes away unless moveTo() has given it its name.
class RenderedReport
{
public:
    RenderedReport(std::unique_ptr<QTemporaryFile> file, qint64 size);
    RenderedReport(RenderedReport&&) noexcept;
    RenderedReport& operator=(RenderedReport&&) noexcept;
    ~RenderedReport();

    QString Extension;
    QString MimeType;
    QString Encoding;
    bool hasResult = false; // the answer held a Result element

    qint64 size() const { return m_size; }
    QString temporaryPath() const;
    // Gives the file its name, replacing a file of that name; throws settings::WriteError.
    void moveTo(const QString& path);

private:
    std::unique_ptr<QTemporaryFile> m_file;
    qint64 m_size = 0;
};

// The execution endpoint (ReportExecution2005.asmx). The calls after LoadReport2 carry an
// ExecutionHeader, queued for that one request.
class ReportExecutionServiceSoap
{
public:
    explicit ReportExecutionServiceSoap(soap::HttpConnection& rio)
        : m_rio(rio)
    {
    }

    // A null HistoryID is left out (the live report).
    ExecutionInfo2 LoadReport2(const QString& Report, const QString& HistoryID = QString());
    ExecutionInfo2 SetExecutionParameters2(const ExecutionHeader& header, const QList<ParameterValue>& Parameters,
                                           const QString& ParameterLanguage);
    // Streams the rendered bytes into a temporary file in targetDir as they arrive; on any failure
    // the file is gone before the error leaves.
    RenderedReport Render2(const ExecutionHeader& header, const QString& Format, const QString& DeviceInfo,
                           const QString& targetDir);

    soap::HttpConnection& rio() const { return m_rio; }

private:
    soap::HttpConnection& m_rio;
};

std::unique_ptr<ReportExecutionServiceSoap> GetReportExecutionServiceSoap(const QString& address, soap::HttpConnection& rio);

} // namespace reports
