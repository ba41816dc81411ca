#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace app {

// "/status [/Name] [--folder DIR] [--max-age HOURS] [--last N] [--json]": the options are arguments
// of their own (or "--folder=DIR", "--max-age=HOURS", "--last=N"), anywhere on the line; what remains
// is joined and cut at "/" as for "/check". An empty HOURS is no limit, so a monitoring definition can
// pass an empty macro.
struct StatusArguments
{
    bool requested = false; // the first token of what remains is "status"
    QString templateName;
    QString folder; // the program folder named on the command line; empty: the usual one
    std::optional<double> maxAgeHours;
    int lastRuns = 10;
    bool json = false;
    QString problem; // a usage error: the answer is UNKNOWN
};

StatusArguments parseStatusArguments(const QStringList& arguments);

// Reads the template list and the run history and prints the answer; no window, no display, nothing
// written. A settings file that is missing or cannot be read, like a history that cannot, is UNKNOWN. Gives the monitoring-plugin
// status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN.
int runStatusCommand(int& argc, char** argv, const StatusArguments& arguments);

} // namespace app
