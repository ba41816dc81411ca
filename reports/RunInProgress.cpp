// Whether a template's run is going on now, for "/status".
//
// The run history cannot tell: a run writes its one line when it ends, never when it starts. Until a
// run holds a lock of its own template while it runs, nothing here can see one in progress, and a
// run in progress shows as the state of the template's last finished run.
//
// Wiring it to a per-template run lock: test the lock without taking it for longer than the test
// and without creating anything (open an existing lock file read-only and ask for the lock without
// waiting; a missing file means no run). "/status" writes nothing.
#include "reports/RunStatus.h"

namespace reports {

bool runInProgress(const QString& templateName, const QString& programFolder)
{
    Q_UNUSED(templateName);
    Q_UNUSED(programFolder);
    return false;
}

} // namespace reports
