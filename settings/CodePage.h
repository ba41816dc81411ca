#pragma once

#include <array>

#include <QByteArray>
#include <QString>

namespace settings {

// The 8-bit code page of every file the program writes (settings, log, stored lists).
// Windows: the system's ANSI code page; elsewhere windows-1251 unless TELVARIX_CODEPAGE names another.
QString ansiCodePageName();

// Why the code page cannot serve (a name Qt does not know, or a code page of more than one byte a
// character, which would turn every Cyrillic letter into '?'); empty when it can. toAnsi and
// fromAnsi throw std::runtime_error with this text when it is not empty.
QString codePageProblem();
// The same for any code page name; source says where the name came from.
QString codePageProblem(const QString& name, const QString& source);

// Characters the code page lacks become '?'.
QByteArray toAnsi(QStringView text);
QString fromAnsi(QByteArrayView bytes);

// Why the system's code page was not used (it cannot hold Cyrillic, or is not single-byte), so the
// files are in windows-1251 instead; empty when it was, or when TELVARIX_CODEPAGE names one.
QString codePageWarning();

// Name of the platform's default code page; one backend per platform.
QString platformCodePageName();

// The characters of a code page's 256 bytes, as the platform converts them; one backend per platform.
struct CodePageTable
{
    enum Kind { Unknown, MultiByte, SingleByte } kind = Unknown;
    std::array<char16_t, 256> chars{}; // SingleByte only; 0 where a byte stands for no character
};
CodePageTable platformCodePageTable(const QString& name);

} // namespace settings
