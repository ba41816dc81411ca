#pragma once

#include <QByteArray>
#include <QString>

namespace settings {

// The 8-bit code page of every file the program writes (settings, log, stored lists).
// Windows: the system's ANSI code page; elsewhere windows-1251 unless TELVARIX_CODEPAGE names another.
QString ansiCodePageName();

// Characters the code page lacks become '?'.
QByteArray toAnsi(QStringView text);
QString fromAnsi(QByteArrayView bytes);

// Name of the platform's default code page; one backend per platform.
QString platformCodePageName();

} // namespace settings
