/*
 * Speaks the catalogue endpoint's SOAP operations FindItems and GetProperties. Each request is
 * built as an OutElement tree in the catalogue namespace and sent through the shared
 * HttpConnection, with an action made of that namespace plus "/" and the operation name. Its
 * answer is read from the response wrapper. The readers in answers take a parsed wrapper node, so
 * they work apart from any call; readProperties and readCatalogItem do the per-element work for
 * them.
 */
#include "reports/ReportService2010.h"

#include "reports/AnswerReaders.h"
#include "soap/Errors.h"
#include "soap/HttpConnection.h"

namespace reports {
namespace {

using soap::Node;
using soap::OutElement;

// The namespace as a QString, used for every element built and for the action of each call.
const QString CatalogUri = CatalogNs.toString();

OutElement property(const Property& p)
{
    OutElement e{CatalogUri, QStringLiteral("Property")};
    e.addText(CatalogUri, QStringLiteral("Name"), p.Name);
    // A null Value drops the element, while an empty one is sent as an empty Value, so a request
    // naming properties only passes null values.
    if (!p.Value.isNull())
        e.addText(CatalogUri, QStringLiteral("Value"), p.Value);
    return e;
}

OutElement properties(const QString& name, const QList<Property>& list)
{
    OutElement e{CatalogUri, name};
    for (const Property& p : list)
        e.add(property(p));
    return e;
}

QList<Property> readProperties(const Node* list)
{
    QList<Property> result;
    // A missing or nil list reads as no properties, and nil items inside it are skipped.
    if (!list || list->nil)
        return result;
    for (const Node* item : list->childrenNamed(CatalogNs, u"Property"))
        if (!item->nil)
            result.append({soap::textOf(item, CatalogNs, u"Name"), soap::textOf(item, CatalogNs, u"Value")});
    return result;
}

CatalogItem readCatalogItem(const Node* n)
{
    const QStringView ns = CatalogNs;
    CatalogItem c;
    c.ID = soap::textOf(n, ns, u"ID");
    c.Name = soap::textOf(n, ns, u"Name");
    c.Path = soap::textOf(n, ns, u"Path");
    c.VirtualPath = soap::textOf(n, ns, u"VirtualPath");
    c.TypeName = soap::textOf(n, ns, u"TypeName");
    c.Size = soap::intOf(n, ns, u"Size");
    c.Description = soap::textOf(n, ns, u"Description");
    c.Hidden = soap::boolOf(n, ns, u"Hidden");
    c.CreationDate = soap::textOf(n, ns, u"CreationDate");
    c.ModifiedDate = soap::textOf(n, ns, u"ModifiedDate");
    c.CreatedBy = soap::textOf(n, ns, u"CreatedBy");
    c.ModifiedBy = soap::textOf(n, ns, u"ModifiedBy");
    return c;
}

} // namespace

QList<CatalogItem> answers::readFindItems(const Node& wrapper)
{
    QList<CatalogItem> items;
    if (const Node* list = soap::presentChild(&wrapper, CatalogNs, u"Items"))
        for (const Node* item : list->childrenNamed(CatalogNs, u"CatalogItem"))
            if (!item->nil)
                items.append(readCatalogItem(item));
    return items;
}

QList<Property> answers::readGetProperties(const Node& wrapper)
{
    return readProperties(soap::presentChild(&wrapper, CatalogNs, u"Values"));
}

QList<CatalogItem> ReportingService2010Soap::FindItems(const QString& Folder, const QString& BooleanOperator,
                                                       const QList<Property>& SearchOptions,
                                                       const QList<SearchCondition>& SearchConditions)
{
    OutElement request{CatalogUri, QStringLiteral("FindItems")};
    // A null Folder leaves its element out, while BooleanOperator is always sent and the two lists
    // only when they have entries.
    if (!Folder.isNull())
        request.addText(CatalogUri, QStringLiteral("Folder"), Folder);
    request.addText(CatalogUri, QStringLiteral("BooleanOperator"), BooleanOperator);
    if (!SearchOptions.isEmpty())
        request.add(properties(QStringLiteral("SearchOptions"), SearchOptions));
    if (!SearchConditions.isEmpty()) {
        // add returns a reference to the child it stored, which the loop then fills in place.
        OutElement& conditions = request.add({CatalogUri, QStringLiteral("SearchConditions")});
        for (const SearchCondition& sc : SearchConditions) {
            // The schema's order: Condition, Values, Name.
            OutElement& c = conditions.add({CatalogUri, QStringLiteral("SearchCondition")});
            c.addText(CatalogUri, QStringLiteral("Condition"), sc.Condition);
            OutElement& values = c.add({CatalogUri, QStringLiteral("Values")});
            for (const QString& v : sc.Values)
                values.addText(CatalogUri, QStringLiteral("Value"), v);
            c.addText(CatalogUri, QStringLiteral("Name"), sc.Name);
        }
    }
    const soap::Answer answer = m_rio.call(CatalogUri + QStringLiteral("/FindItems"), request);
    return answers::readFindItems(answer.responseWrapper(CatalogNs, QStringLiteral("FindItems")));
}

QList<Property> ReportingService2010Soap::GetProperties(const QString& ItemPath, const QList<Property>& Properties)
{
    OutElement request{CatalogUri, QStringLiteral("GetProperties")};
    request.addText(CatalogUri, QStringLiteral("ItemPath"), ItemPath);
    // Properties is sent even when the list is empty.
    request.add(properties(QStringLiteral("Properties"), Properties));
    const soap::Answer answer = m_rio.call(CatalogUri + QStringLiteral("/GetProperties"), request);
    return answers::readGetProperties(answer.responseWrapper(CatalogNs, QStringLiteral("GetProperties")));
}

std::unique_ptr<ReportingService2010Soap> GetReportingService2010Soap(const QString& address, soap::HttpConnection& rio)
{
    // The handle holds a reference to rio and only changes its address, so rio must outlive the
    // handle, and a later call re-points every handle that shares that connection.
    rio.setUrl(address);
    return std::make_unique<ReportingService2010Soap>(rio);
}

} // namespace reports
