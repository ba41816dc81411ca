/*
 * Maps code page names to Windows code page numbers and asks the system about them. UTF-16 and
 * UTF-32 names are MultiByte outright, since GetCPInfoExW cannot describe them. A name with no
 * number, or a number the system rejects, leaves the table Unknown, and a MaxCharSize above one
 * makes it MultiByte. A single-byte page gets each of its 256 bytes converted alone.
 */
#include "settings/CodePage.h"

#include <QStringList>

#include <windows.h>

namespace settings {
namespace {

// Qt without ICU knows no legacy code page, so names are turned into Windows code page numbers.
UINT codePageNumber(const QString& name)
{
    // Letter case and surrounding blanks are ignored, so " Windows-1251" and "windows-1251" give
    // the same number.
    const QString n = name.trimmed().toLower();
    static const struct
    {
        const char16_t* name;
        UINT number;
    } known[] = {{u"koi8-r", 20866}, {u"koi8-u", 21866}, {u"ibm866", 866},    {u"x-mac-cyrillic", 10007},
                 {u"utf-8", 65001},  {u"utf8", 65001},   {u"gbk", 936},       {u"shift_jis", 932},
                 {u"big5", 950},     {u"euc-kr", 949},   {u"us-ascii", 20127}};
    for (const auto& k : known) {
        if (n == QStringView(k.name))
            return k.number;
    }
    // The first matching prefix decides: "cp1251" gives 1251, while "windows-abc" returns 0 at
    // once instead of trying the other prefixes.
    for (const QStringView prefix : {u"windows-", u"cp", u"ibm", u"iso-8859-"}) {
        if (!n.startsWith(prefix))
            continue;
        bool ok = false;
        const uint number = QStringView(n).mid(prefix.size()).toUInt(&ok);
        if (!ok || number == 0)
            return 0;
        // ISO parts map onto the 2859x range, e.g. "iso-8859-5" gives 28590 + 5 = 28595; a part
        // above 16 gives 0.
        return prefix == u"iso-8859-" ? (number <= 16 ? 28590 + number : 0) : number;
    }
    return 0;
}

} // namespace

QString platformCodePageName()
{
    return QStringLiteral("windows-%1").arg(GetACP());
}

CodePageTable platformCodePageTable(const QString& name)
{
    CodePageTable table;
    // Wider than a byte and outside GetCPInfoEx's reach (only .NET serves them on Windows).
    static const QStringList wide{QStringLiteral("utf-16"), QStringLiteral("utf-16le"), QStringLiteral("utf-16be"),
                                  QStringLiteral("utf-32"), QStringLiteral("utf-32le"), QStringLiteral("utf-32be"),
                                  QStringLiteral("ucs-2")};
    if (wide.contains(name.trimmed().toLower())) {
        table.kind = CodePageTable::MultiByte;
        return table;
    }
    CPINFOEXW info{};
    const UINT number = codePageNumber(name);
    // "utf-8" passes here as 65001, and its MaxCharSize above one then makes it MultiByte.
    if (number == 0 || !GetCPInfoExW(number, 0, &info))
        return table;
    if (info.MaxCharSize != 1) {
        table.kind = CodePageTable::MultiByte;
        return table;
    }
    table.kind = CodePageTable::SingleByte;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        wchar_t c = 0;
        // With MB_ERR_INVALID_CHARS a byte the page leaves undefined fails to convert, so its
        // entry stays 0.
        if (MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, &byte, 1, &c, 1) == 1)
            table.chars[size_t(b)] = char16_t(c);
    }
    return table;
}

} // namespace settings
