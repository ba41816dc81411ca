// Whether a template's run is going on now, for "/status": a run holds its template's lock while it
// runs. Asked without creating anything, as "/status" writes nothing.
#include "reports/RunStatus.h"
#include "reports/TemplateRunLock.h"

namespace reports {

bool runInProgress(const QString& templateName, const QString& programFolder)
{
    return isTemplateRunning(programFolder, templateName);
}

} // namespace reports
