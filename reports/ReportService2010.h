#pragma once

#include <memory>

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace soap {
class HttpConnection;
}

namespace reports {

inline constexpr QStringView CatalogNs = u"http://schemas.microsoft.com/sqlserver/reporting/2010/03/01/ReportServer";

struct CatalogItem
{
    QString ID;
    QString Name;
    QString Path;
    QString VirtualPath;
    QString TypeName;
    int Size = 0;
    QString Description;
    bool Hidden = false;
    QString CreationDate;
    QString ModifiedDate;
    QString CreatedBy;
    QString ModifiedBy;
};

// A null Value is left out of a request.
struct Property
{
    QString Name;
    QString Value;
};

struct SearchCondition
{
    QString Condition; // Contains, Equals, In, Between
    QStringList Values;
    QString Name;
};

// The catalogue endpoint (ReportService2010.asmx).
class ReportingService2010Soap
{
public:
    explicit ReportingService2010Soap(soap::HttpConnection& rio)
        : m_rio(rio)
    {
    }

    QList<CatalogItem> FindItems(const QString& Folder, const QString& BooleanOperator, const QList<Property>& SearchOptions,
                                 const QList<SearchCondition>& SearchConditions);
    QList<Property> GetProperties(const QString& ItemPath, const QList<Property>& Properties);

    soap::HttpConnection& rio() const { return m_rio; }

private:
    soap::HttpConnection& m_rio;
};

// Binding: sets the connection's address and gives a handle on it.
std::unique_ptr<ReportingService2010Soap> GetReportingService2010Soap(const QString& address, soap::HttpConnection& rio);

} // namespace reports
