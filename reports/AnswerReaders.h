#pragma once

// Internal to reports (and its fuzz target): the readers of the Reporting Services answers, apart
// from the calls that fetch them. Include only from .cpp files.

#include <functional>

#include <QByteArrayView>
#include <QList>

#include "reports/ReportExecution2005.h"
#include "reports/ReportService2010.h"
#include "soap/Envelope.h"
#include "soap/Xml.h"

namespace reports::answers {

// Each takes the answer's wrapper element and throws soap::Error for what it cannot take.
QList<CatalogItem> readFindItems(const soap::Node& wrapper);
QList<Property> readGetProperties(const soap::Node& wrapper);
ExecutionInfo2 readExecutionInfo(const soap::Node& wrapper); // LoadReport2 and SetExecutionParameters2
void readRender2(const soap::Node& wrapper, RenderedReport& rendered);

// The Render2 answer's Result, handed to sink as it arrives instead of being kept.
soap::StreamedElement render2Result(std::function<void(QByteArrayView)> sink);

} // namespace reports::answers
