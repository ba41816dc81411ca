// Arbitrary bytes as a unit file of the user's unit folder and as the output of "systemctl show",
// both read back when the task list is built. The first byte chooses which. A crash or a sanitizer
// report is a finding, and so is a timestamp read into a date and time that cannot exist (trap).
#include <cstddef>
#include <cstdint>

#include "scheduler/SystemdUnitText.h"

namespace {

void checkTime(const scheduler::LocalTime& t)
{
    if (t.isNull())
        return;
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
        t.second < 0 || t.second > 60)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (data[0] & 1) {
        const scheduler::UnitKeys keys = scheduler::parseUnitKeys(bytes);
        // The name and description are single lines: a reader that lets a line break through would
        // show two tasks' worth of text in one row.
        if (keys.name.contains(u'\n') || keys.description.contains(u'\n'))
            __builtin_trap();
        return 0;
    }
    for (const auto& [unit, properties] : scheduler::parseShowOutput(bytes)) {
        for (const auto& [key, value] : properties)
            checkTime(scheduler::parseLocalTime(value));
    }
    return 0;
}
