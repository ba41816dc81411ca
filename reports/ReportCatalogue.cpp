/*
 * Fills the report list from the reporting server in two steps: one search for folders and reports
 * under "/Telvarix", then one preset request for each supported report found. The view is cleared
 * only after the connection check passes, so a missing connection leaves the earlier list shown. A
 * failed search leaves the list empty. letEventsRun is called after each server answer, so the
 * window's events run between requests.
 */
#include "reports/ReportCatalogue.h"

#include "reports/Causes.h"
#include "reports/Connection.h"
#include "reports/ReportNames.h"
#include "soap/Errors.h"

namespace reports {
namespace {

bool cancelled(const soap::TransportError& e)
{
    return e.kind() == soap::TransportError::Kind::Cancelled;
}

} // namespace

bool LoadReportsTree(Connection& link, bool isConnected, CatalogueView& view, QList<acs::ReportSlimInfo>& currentReportInfos)
{
    if (!isConnected || !link.reportingService || !link.networkService) {
        view.log(QStringLiteral("Нет подключения к серверу TLX и RS"));
        view.reportFailure(QStringLiteral("Нет подключения к серверу TLX и RS"), QString());
        return false;
    }
    view.clearCatalogue();
    QList<CatalogItem> items;
    try {
        const SearchCondition byType{
            QStringLiteral("In"), {QStringLiteral("Folder"), QStringLiteral("Report")}, QStringLiteral("Type")};
        items = link.reportingService->FindItems(QStringLiteral("/Telvarix"), QStringLiteral("Or"), {}, {byType});
        view.letEventsRun();
    } catch (const std::exception& e) {
        const QString line = QStringLiteral("Ошибка получения списка отчетов с RS");
        view.log(line);
        view.reportFailure(line, causeOf(e));
        return false;
    }
    for (const CatalogItem& item : std::as_const(items)) {
        // Folders are skipped, and so are reports the program cannot parameterise; the name test
        // ignores letter case.
        if (item.TypeName != u"Report" || !isSupportedReport(item.Name))
            continue;
        try {
            // When this request throws, currentReportInfos keeps the presets of the previous
            // report.
            currentReportInfos = link.networkService->GetReports(QStringLiteral("/Telvarix/") + item.Name);
            view.letEventsRun();
        } catch (const soap::TransportError& e) {
            // A cancelled request returns false, but the groups already added stay in the view.
            if (cancelled(e))
                return false; // the window is closing: the filling ends here
            continue;
        } catch (const std::exception&) {
            continue; // this report simply stays out of the list
        }
        // A report that has no presets gets no group.
        if (currentReportInfos.isEmpty())
            continue;
        QStringList presets;
        for (const acs::ReportSlimInfo& info : std::as_const(currentReportInfos))
            presets.append(info.Name);
        view.addReportGroup(item.Name, presets);
    }
    return true;
}

} // namespace reports
