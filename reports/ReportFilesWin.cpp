#include "reports/ReportFiles.h"

namespace reports {

// Files inherit the folder's access list on Windows; nothing to widen.
void applySharedFileMode(const QString&) {}

} // namespace reports
