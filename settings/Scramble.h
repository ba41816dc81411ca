#pragma once

#include <QString>

namespace settings {

// Stored passwords are XORed with this byte so the file does not show them at a glance; it must
// stay fixed to read files written elsewhere. The real protection is the owner-only file.
// Between 1 and 31, so every byte stays within its group of 32 codes.
inline constexpr unsigned char ScrambleKey = 0x11;
// A password is taken as at most this many bytes of the ANSI code page.
inline constexpr int ScrambleMaxBytes = 255;

// Both turn every byte of the text's ANSI form; each undoes the other, and neither can fail.
QString encode(QStringView st);
QString Decode(QStringView st);

} // namespace settings
