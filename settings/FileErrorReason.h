#pragma once

#include <QString>

class QFileDevice;

namespace settings {

// The file system's own reason for a failed file operation ("No space left on device"): Qt's text
// when it has one, else the system's words for the errno the failed call left (the caller clears
// errno before it). Qt's "Unknown error" never stands where the system knew better.
QString fileErrorReason(const QFileDevice& file, int savedErrno);

} // namespace settings
