// Arbitrary text as a hex list value of a template (recipients, report entries): decoded, and the
// decoded list encoded and decoded again must give the same list. A crash, a sanitizer report or a
// different list (trap) is a finding.
#include <cstddef>
#include <cstdint>

#include "templates/ListCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The value as the settings file gives it: Latin-1 stands for the code page's bytes here, and
    // UTF-16 units from pairs of bytes reach the characters beyond (a hand-edited file).
    const QString value = size % 2 == 1 ? QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size))
                                        : QString(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    const QStringList items = templates::decodeList(value);
    const QStringList again = templates::decodeList(templates::encodeList(items));
    if (again != items)
        __builtin_trap();
    return 0;
}
