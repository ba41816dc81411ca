#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "acs/LNetworkService.h"

namespace reports {

class Connection;

// What filling the catalogue shows in the window.
class CatalogueView
{
public:
    virtual ~CatalogueView() = default;
    // Empties the list; groups of an earlier filling show nothing afterwards.
    virtual void clearCatalogue() = 0;
    // One group: the report's name as the server spells it, its presets' names in answer order.
    virtual void addReportGroup(const QString& header, const QStringList& presets) = 0;
    virtual void log(const QString& line) = 0;
    // A failure just logged, with its cause.
    virtual void reportFailure(const QString& line, const QString& cause) { (void)line, (void)cause; }
    virtual void letEventsRun() = 0;
};

// Fills the catalogue with the supported reports of "/Telvarix" and their presets. True when the
// catalogue request succeeded; a report whose presets cannot be read is left out without a word.
// currentReportInfos holds the presets of the last report asked.
bool LoadReportsTree(Connection& link, bool isConnected, CatalogueView& view, QList<acs::ReportSlimInfo>& currentReportInfos);

} // namespace reports
