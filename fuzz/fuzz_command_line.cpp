// Arbitrary bytes as the program's arguments (NUL bytes separate them, as argv cannot hold one):
// split into tokens and read for the mode and the template. Tokens are never empty, and together
// they are never longer than the line they were cut from. A crash, a sanitizer report or a broken
// property (trap) is a finding.
#include <cstddef>
#include <cstdint>

#include "app/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QStringList arguments;
    for (const QByteArray& arg : QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0'))
        arguments << QString::fromUtf8(arg);
    const QStringList tokens = app::splitCommandLine(arguments);
    qsizetype total = 0;
    for (const QString& token : tokens) {
        if (token.isEmpty())
            __builtin_trap();
        total += token.size();
    }
    if (total > arguments.join(u' ').size())
        __builtin_trap();
    app::isAutomaticMode(tokens);
    app::requestedTemplate(tokens);
    return 0;
}
