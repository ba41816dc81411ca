/*
 * Linux backend of the console helpers: arguments and output go through the locale's 8-bit
 * encoding, and there is no console to release.
 */
#include "app/Console.h"

#include <cstdio>

namespace app {

QStringList programArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

bool writeConsole(ConsoleStream stream, QStringView text)
{
    FILE* file = stream == ConsoleStream::Out ? stdout : stderr;
    const QByteArray bytes = text.toLocal8Bit();
    // Success needs every byte written and a successful flush; the flush runs even after a short
    // write.
    const bool written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file) == size_t(bytes.size());
    return std::fflush(file) == 0 && written;
}

void releaseOwnConsole() {}

UsagePlatform usagePlatform()
{
    return {QStringLiteral("~/.local/share/Telvarix/TelvarixReportSend"), QStringLiteral("windows-1251"),
            QStringLiteral("Manual page: man TelvarixReportSend")};
}

} // namespace app
