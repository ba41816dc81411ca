// Differential check of the file-name safety test against rules written down here from the file
// systems' side: a name it accepts, joined to a folder, must name an entry of that folder on Linux
// and on Windows (which drops trailing dots and blanks of a name), and must not be one of Windows'
// device names. An accepted name that breaks either rule is a finding (trap).
#include <cstddef>
#include <cstdint>

#include <QDir>

#include "reports/ReportFiles.h"

namespace {

// What Windows makes of the last part of a path: trailing dots and blanks are dropped.
QString windowsEntryName(const QString& name)
{
    QString n = name;
    while (!n.isEmpty() && (n.back() == u'.' || n.back() == u' '))
        n.chop(1);
    return n;
}

bool isWindowsDeviceName(const QString& name)
{
    // The part before the first dot, without trailing blanks, in any letter case.
    QString base = name.section(u'.', 0, 0);
    while (!base.isEmpty() && base.back() == u' ')
        base.chop(1);
    base = base.toUpper();
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                      QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (fixed.contains(base))
        return true;
    if (base.size() == 4 && (base.startsWith(u"COM") || base.startsWith(u"LPT")))
        return QStringView(u"0123456789\u00b9\u00b2\u00b3").contains(base.at(3));
    return false;
}

bool staysInside(const QString& folder, const QString& name)
{
    const QString joined = QDir::cleanPath(folder + u'/' + name);
    if (!joined.startsWith(folder + u'/') || joined.mid(folder.size() + 1).contains(u'/'))
        return false;
    const QString onWindows = windowsEntryName(name);
    return !onWindows.isEmpty() && !onWindows.contains(u'\\') && !onWindows.contains(u'/') && !onWindows.contains(u':');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Odd sizes: UTF-8 as a server sends it; even sizes: UTF-16 units, to reach any character.
    const QString name = size % 2 == 1 ? QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size))
                                       : QString(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    if (!reports::isSafeFileName(name))
        return 0;
    if (!staysInside(QStringLiteral("/srv/Reports"), name) || isWindowsDeviceName(name))
        __builtin_trap();
    return 0;
}
