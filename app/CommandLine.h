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

} // namespace app
