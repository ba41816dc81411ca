#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace app {

// "---------- <short date> <long time> -------------", regional formats without a time-zone
// suffix; the time is left out at exactly midnight.
QString separatorLine(const QDateTime& when, const QLocale& locale = QLocale::system());

// Writes (or appends to) path every line followed by CR LF, in the ANSI code page.
// Throws settings::WriteError when the file cannot be written.
void writeLogFile(const QString& path, const QStringList& lines);

} // namespace app
