#pragma once

#include <QString>
#include <QStringList>

namespace app {

// Splits the program's arguments (without the program name) into tokens: "/" and line breaks end a
// token, a quote opens a stretch to the same quote or the end, leading blanks are skipped, empty
// tokens are dropped. Token 1 selects the mode, token 2 names the template.
QStringList splitCommandLine(const QStringList& arguments);

// First token, trimmed, is exactly "a".
bool isAutomaticMode(const QStringList& tokens);

// Second token, trimmed; empty when there is none.
QString requestedTemplate(const QStringList& tokens);

// What the command line asks besides a run: "--help", "-h" or "/?" alone asks for the usage text,
// "--version" alone for the version. Anything else, these beside other arguments too, is no such
// request: the mode is chosen as ever.
enum class InfoRequest { None, Help, Version };
InfoRequest infoRequest(const QStringList& arguments);

// The usage text: modes, program folder, environment, exit statuses, the manual page.
QString usageText();
// "TelvarixReportSend <version>".
QString versionText();

} // namespace app
